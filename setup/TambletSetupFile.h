// Unit setup files (*.cst) in the MorvaneSetups folder of the data home: the file dialogs of the
// unit setup panel around the record-file module, which reads, checks and writes the file.
#pragma once

#include "records/Records.h"

// Results of SaveCellSetup.
enum {
  SAVE_CELL_SETUP_OK = 0,
  SAVE_CELL_SETUP_DIALOG_FAILED = -1,
  SAVE_CELL_SETUP_WRITE_FAILED = -2,
  SAVE_CELL_SETUP_CANCELLED = -3,
};

// Results of LoadCellSetup.
enum {
  LOAD_CELL_SETUP_OK = 0,
  LOAD_CELL_SETUP_NO_FOLDER = -1,
  LOAD_CELL_SETUP_DIALOG_FAILED = -2,
  LOAD_CELL_SETUP_CANCELLED = -3,
  LOAD_CELL_SETUP_READ_FAILED = -4,
};

// Asks for a file name in the folder (made when missing) and writes setup to it. The popups of a
// failed save or load name the file and the reason (WithFileFailure: the message line's summary).
int SaveCellSetup(const CellSetup* setup);
// Asks for a file and reads it into setup; a file that is refused leaves setup as it was.
int LoadCellSetup(CellSetup* setup);

// One file: 0, or -1 when it could not be written (an older file stays whole) or read. Reading
// refuses, besides what the file format checks (size, header, ranges, finite numbers), what the
// unit setup panel would not take (CellSetupRefusal); a refused file leaves setup untouched and
// its reason in *reason (when reason is not null). The header's number and word (200, "b") go to
// headerNumber and headerWord (room for 2 characters) when they are not null.
int WriteCellSetupToFile(const char* path, const CellSetup* setup);
int ReadCellSetupFromFile(const char* path, CellSetup* setup, int* headerNumber, char* headerWord,
                          const char** reason);
