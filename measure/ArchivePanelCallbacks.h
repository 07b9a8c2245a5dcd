// Test > Test Archive...: the table of archived tests (filtered by text and dates, sorted by any
// column), the statistics of the listed tests, their batch report and CSV files, and what can be
// done with the selected test: draw it on the Test Plot, overlay it
// there beside others, export it to a file, write its one-page report, delete it.
//
// User-interface thread only.
#pragma once

#include "platform/UserInterface.h"

// Tests the plot can show beside the opened one.
#define ARCHIVE_MAX_OVERLAYS 8

// The columns of the table of tests, as the resource gives them.
enum {
  ARCHIVE_COL_DATE = 0,
  ARCHIVE_COL_UNIT,
  ARCHIVE_COL_SENSOR_SERIAL,
  ARCHIVE_COL_UNIT_LABEL,
  ARCHIVE_COL_PEAK,
  ARCHIVE_COL_VALLEY,
  ARCHIVE_COL_DURATION,
  ARCHIVE_COL_ROWS,
  ARCHIVE_COL_STATE,
  ARCHIVE_COL_SPECIMEN,
  ARCHIVE_COL_BATCH,
  ARCHIVE_COL_VERDICT,
  ARCHIVE_COL_SEAL,  // verified, altered or unsigned
  ARCHIVE_COLUMNS
};

// Lists the tests the search, date and batch fields select into the table, sorted as the table was;
// the selection is kept when its test is still listed. Returns the number listed, or -1 when
// a field is refused or the archive cannot list (said on the panel's Message line).
int FillArchiveTable(void);

// Overlays given since the last Open (the plot takes at most ARCHIVE_MAX_OVERLAYS).
int ArchiveOverlayCount(void);

void CVICALLBACK MenuTestArchiveCB(int menuBar, int menuItem, void* callbackData, int panel);

int CVICALLBACK ArchiveFilterCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK ArchiveTableCB(int panel, int control, int event, void* callbackData,
                               int eventData1, int eventData2);
int CVICALLBACK ArchiveOpenCB(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);
int CVICALLBACK ArchiveOverlayCB(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int CVICALLBACK ArchiveExportCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK ArchiveReportCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
int CVICALLBACK ArchiveDeleteCB(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
// The listed tests' batch report and CSV files (see measure/BatchOutputs.h).
int CVICALLBACK ArchiveBatchReportCB(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int CVICALLBACK ArchiveExportCsvCB(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int CVICALLBACK ArchiveCloseCB(int panel, int control, int event, void* callbackData,
                               int eventData1, int eventData2);
