/*
 * Lists the archive's audit entries in a table and exports them. The archive query narrows by
 * dates and search text; action, operator and object are then matched here as substrings without
 * regard to case. FillAuditTable keeps what passes in Listed, and the export writes Listed without
 * asking the archive again, so edits to the filter fields count only once the table has been
 * filled anew. The panel must be loaded before a fill, since fields, table and message line are
 * all reached through its handle.
 */
#include "measure/AuditPanel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Strandline.h"
#include "measure/TestArchive.h"
#include "platform/Files.h"
#include "platform/Utility.h"

namespace ar = rudu::archive;

int auditpanel = 0;

namespace {

const char kTitle[] = "Audit Trail";

// The entries last listed (what Export CSV writes).
std::vector<ar::AuditEntry> Listed;

void AuditMessage(const std::string& text) {
  SetCtrlVal(auditpanel, AUDITPANEL_MESSAGE, text.c_str());
}

std::string Field(int control) {
  char text[256] = "";
  GetCtrlVal(auditpanel, control, text);
  return text;
}

std::string Lower(std::string text) {
  // The cast comes first because tolower is undefined for negative values, which bytes above 127
  // are where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  // An empty filter field matches every entry, so the operator fills in only the fields that
  // matter.
  return part.empty() || Lower(text).find(Lower(part)) != std::string::npos;
}

// A date field as the start of that day in UTC (the trail's times): "" for an empty field, false
// for a field that is not a date (said).
bool DayField(int control, const char* name, std::string* out) {
  const std::string text = Field(control);
  out->clear();
  if (text.empty()) return true;
  int y = 0, m = 0, d = 0, used = 0;
  // The width is checked twice: used is what the pattern consumed, size() the whole text.
  // "2024-1-5" yields three numbers but used is 8, and "2024-01-05x" has 11 characters, so both
  // are refused. Fixed width matters because the bounds are built from this text and compared as
  // text.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) != 3 || used != 10 ||
      text.size() != 10 || m < 1 || m > 12 || d < 1 || d > 31) {
    AuditMessage("The " + std::string(name) + " date \"" + text.substr(0, 20) +
                 "\" is not a date: write it as YYYY-MM-DD.");
    return false;
  }
  *out = text + "T00:00:00Z";
  return true;
}

// Every field is quoted, so commas and line breaks stay inside it, and an inner quote is doubled:
// a"b becomes "a""b".
std::string CsvField(std::string text) {
  if (!text.empty() && std::strchr("=+-@", text.front())) text.insert(0, "'");
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string AuditCsv(const std::vector<ar::AuditEntry>& entries) {
  std::string out =
      "seq,time_utc,time_local,bench,operator,action,object,old,new,reason,prev_hash,hash\n";
  for (const ar::AuditEntry& e : entries) {
    out += std::to_string(e.seq);
    // These eleven texts follow seq in the order of the twelve headings above; a column added to
    // one must be added at the same place in the other.
    for (const std::string& text :
         {e.at, ar::AuditLocalTime(e.at), e.bench, e.operatorName, e.action, e.object, e.oldValue,
          e.newValue, e.reason, e.prevHash, e.hash})
      out += "," + CsvField(text);
    out += "\n";
  }
  return out;
}

int FillAuditTable(void) {
  ar::Archive* archive = TestArchive();
  if (!archive || !archive->auditTrail()) {
    ClearTableRows(auditpanel, AUDITPANEL_ENTRIES);
    AuditMessage("The test archive is not open: it keeps the audit trail.");
    return -1;
  }
  ar::AuditFilter filter;
  std::string until;
  // A refused From date stops here before the To field is read, and the table and Listed stay as
  // they were.
  if (!DayField(AUDITPANEL_SINCE, "From", &filter.since) ||
      !DayField(AUDITPANEL_UNTIL, "To", &until))
    return -1;
  // The To day itself is included: every time of it sorts before hour 24.
  if (!until.empty()) filter.until = until.substr(0, 10) + "T24";
  filter.text = Field(AUDITPANEL_SEARCH);
  std::vector<ar::AuditEntry> entries;
  if (ar::Result r = archive->auditTrail()->entries(filter, entries); !r) {
    AuditMessage(r.error);
    return -1;
  }
  const std::string action = Field(AUDITPANEL_ACTION), who = Field(AUDITPANEL_OPERATOR),
                    object = Field(AUDITPANEL_OBJECT);
  // Listed is emptied only now, after the query has succeeded, so a failed read does not lose the
  // former list.
  Listed.clear();
  for (ar::AuditEntry& e : entries)
    if (Contains(e.action, action) && Contains(e.operatorName, who) && Contains(e.object, object))
      Listed.push_back(std::move(e));
  ClearTableRows(auditpanel, AUDITPANEL_ENTRIES);
  for (const ar::AuditEntry& e : Listed) {
    // The cells are bare pointers, so both strings need names that live until the row is inserted;
    // temporaries would be gone by then.
    const std::string local = ar::AuditLocalTime(e.at), tag = std::to_string(e.seq);
    const char* cells[AUDIT_COLUMNS] = {};
    cells[AUDIT_COL_TIME] = local.c_str();
    cells[AUDIT_COL_OPERATOR] = e.operatorName.c_str();
    cells[AUDIT_COL_ACTION] = e.action.c_str();
    cells[AUDIT_COL_OBJECT] = e.object.c_str();
    cells[AUDIT_COL_OLD] = e.oldValue.c_str();
    cells[AUDIT_COL_NEW] = e.newValue.c_str();
    cells[AUDIT_COL_REASON] = e.reason.c_str();
    InsertTableRow(auditpanel, AUDITPANEL_ENTRIES, -1, tag.c_str(), cells, AUDIT_COLUMNS);
  }
  AuditMessage(std::to_string(Listed.size()) + (Listed.size() == 1 ? " entry" : " entries") +
               " listed.");
  return static_cast<int>(Listed.size());
}

void CVICALLBACK MenuAuditTrailCB(int, int, void*, int) {
  // LoadPanel returns a negative code on failure, so a failed load is tried again the next time
  // the menu item is picked.
  if (auditpanel <= 0) auditpanel = LoadPanel(0, "Strandline.uir", AUDITPANEL);
  if (auditpanel <= 0) return;
  FillAuditTable();
  DisplayPanel(auditpanel);
}

int CVICALLBACK AuditFilterCB(int, int, int event, void*, int, int) {
  if (event == EVENT_COMMIT) FillAuditTable();
  return 0;
}

int CVICALLBACK AuditExportCB(int, int, int event, void*, int, int) {
  if (event != EVENT_COMMIT) return 0;
  char directory[MAX_PATHNAME_LEN] = "";
  GetProjectDir(directory);
  char path[MAX_PATHNAME_LEN] = "";
  const int picked = FileSelectPopup(directory, "AuditTrail.csv", "*.csv", "Export Audit Trail",
                                     VAL_OK_BUTTON, VAL_SELECT_TO_SAVE, 0, 0, 1, 1, path);
  // Zero is a cancelled dialog and a negative value an error; both end without a message.
  if (picked <= 0) return 0;
  std::string reason;
  if (rudu::WriteOutputFile(path, AuditCsv(Listed), &reason) != 0) {
    const std::string text = "Cannot write " + std::string(path) + ": " + reason + ".";
    MessagePopup(kTitle, text.c_str());
    return 0;
  }
  AuditMessage(std::to_string(Listed.size()) + " entries exported to " + path);
  return 0;
}

int CVICALLBACK AuditCloseCB(int panel, int, int event, void*, int, int) {
  // Only hidden, not discarded: the handle stays valid, and the filter fields keep their text for
  // the next showing.
  if (event == EVENT_COMMIT) HidePanel(panel);
  return 0;
}
