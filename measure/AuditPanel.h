// Maintenance > Audit Trail...: the entries of the test archive's audit trail, filtered by dates,
// action, operator, object and text, and exported as CSV. Looking writes nothing to the trail.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "archive/AuditTrail.h"
#include "platform/UserInterface.h"

// The columns of the table of entries, as the resource gives them.
enum {
  AUDIT_COL_TIME = 0,
  AUDIT_COL_OPERATOR,
  AUDIT_COL_ACTION,
  AUDIT_COL_OBJECT,
  AUDIT_COL_OLD,
  AUDIT_COL_NEW,
  AUDIT_COL_REASON,
  AUDIT_COLUMNS
};

// The panel (0 until it is first shown).
extern int auditpanel;

// Lists the entries the filter fields select: the number listed, or -1 when a field is refused
// or the trail cannot be read (said on the panel's Message line).
int FillAuditTable(void);

// The entries as CSV, one line each after a heading; a field that a spreadsheet would take for a
// formula (=, +, -, @ first) is given a leading apostrophe.
std::string AuditCsv(const std::vector<rudu::archive::AuditEntry>& entries);

void CVICALLBACK MenuAuditTrailCB(int menuBar, int menuItem, void* callbackData, int panel);
int CVICALLBACK AuditFilterCB(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);
int CVICALLBACK AuditExportCB(int panel, int control, int event, void* callbackData, int eventData1,
                              int eventData2);
int CVICALLBACK AuditCloseCB(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
