/*
 * Fills the archive panel's table from the filter fields and acts on either the selected test or
 * the whole list. A refill turns the search, batch and date fields into one archive query, writes
 * a row per header found, then keeps those headers in Listed, from which the statistics, the batch
 * report and the CSV files are made. The table's row tag is the test's id, so the single-test
 * buttons read the selection back as an id and ask the archive for that test. Seal results are
 * cached by id until the panel is opened again from the menu, which spares a new check on every
 * filter change. Functions that refuse or fail write their reason on the message line or in a
 * popup, and the callbacks then return 0.
 */
#include "measure/ArchivePanelCallbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Strandline.h"
#include "archive/Archive.h"
#include "archive/Statistics.h"
#include "archive/TestSeal.h"
#include "measure/Audit.h"
#include "measure/BatchOutputs.h"
#include "measure/LabArchive.h"
#include "measure/TestArchive.h"
#include "measure/TestPlotFeed.h"
#include "measure/TestReport.h"
#include "platform/Utility.h"
#include "records/Globals.h"
#include "setup/Help.h"

namespace ar = rudu::archive;

namespace {

const char kTitle[] = "Test Archive";

// Overlays drawn since a test was last opened on the plot. PlotSelected raises it after an overlay
// succeeded and sets it back to 0 after an open, so a refused overlay does not use up one of the
// ARCHIVE_MAX_OVERLAYS places.
int OverlaysGiven = 0;

// The tests the table lists, for the statistics, the batch report and the CSV files.
std::vector<ar::TestHeader> Listed;
// Each listed test's seal as last checked, by id: checked again when the panel is opened.
std::map<std::string, std::string> SealTexts;

// The line holds one text, and a later call replaces the earlier one. A caller that refills the
// table must therefore write its own message after FillArchiveTable, which ends by writing the
// count.
void ArchiveMessage(const char* text) {
  SetCtrlVal(archivepanel, ARCHIVEPANEL_MESSAGE, text);
}

// "YYYY-MM-DD" with a month and a day that can be.
int IsDate(const char* text) {
  int year = 0, month = 0, day = 0;
  char rest = 0;
  // The length is tested first, so the fixed positions 4 and 7 are read inside the string.
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return 0;
  // sscanf's %d skips blanks and takes signs, so "2024- 5- 1" would pass the scan below with the
  // right length. Demanding digits here keeps the text form strict, which matters because dates
  // are later compared as text.
  for (int i = 0; i < 10; i++)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return 0;
  if (std::sscanf(text, "%4d-%2d-%2d%c", &year, &month, &day, &rest) != 3) return 0;
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Reads a date field: 0 with the date in out ("" when the field is empty), or -1 (said).
int ReadDateField(int control, const char* name, std::string* out) {
  char text[64] = "";
  GetCtrlVal(archivepanel, control, text);
  // Cleared before any return, so a refused field leaves an empty date in out and not an older
  // one.
  out->clear();
  if (text[0] == '\0') return 0;
  if (!IsDate(text)) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "The %s date \"%.20s\" is not a date: write it as "
                  "YYYY-MM-DD.",
                  name, text);
    ArchiveMessage(message);
    return -1;
  }
  *out = text;
  return 0;
}

// The selected test's id, or "".
std::string SelectedTest(void) {
  // The value of the table control is the tag of the selected row, which AddRow sets to the test's
  // id. A negative result is taken as no selection.
  char id[128] = "";
  if (GetCtrlVal(archivepanel, ARCHIVEPANEL_TESTS, id) < 0) return {};
  return id;
}

// The buttons work on the selected test.
void DimTestButtons(void) {
  // Reads the selection at the moment of the call, so it has to run after the table was refilled
  // and its selection restored, and again whenever the user picks another row.
  const int none = SelectedTest().empty() || !TestArchive();
  for (int control : {ARCHIVEPANEL_OPEN, ARCHIVEPANEL_OVERLAY, ARCHIVEPANEL_EXPORT,
                      ARCHIVEPANEL_REPORT, ARCHIVEPANEL_DELETE})
    SetCtrlAttribute(archivepanel, control, ATTR_DIMMED, none);
}

// How the archive came by the test.
const char* StateText(ar::TestState state) {
  switch (state) {
    case ar::TestState::Recording:
      return "Recording";
    case ar::TestState::Stopped:
      return "Recorded";
    case ar::TestState::Recovered:
      return "Recovered";
    case ar::TestState::Imported:
      return "Imported";
  }
  return "";
}

// "Verified", "Altered" or "Unsigned" (checked once per opening of the panel); "" for a test
// still recording.
std::string SealText(const ar::TestHeader& h) {
  if (h.state == ar::TestState::Recording || !TestArchive()) return {};
  // A cached text is returned without touching the archive. Entries leave the map when the panel
  // is opened from the menu and when the deletion of their test was tried.
  const auto known = SealTexts.find(h.id);
  if (known != SealTexts.end()) return known->second;
  ar::SealCheck check;
  // A check that could not be carried out gives an empty cell and is not cached, so the next
  // refill tries it again.
  if (!ar::VerifyArchivedTest(*TestArchive(), h.id, BenchPublicKeyOfDataHome(), check)) return {};
  // Indexed by the numeric value of the seal state: the order of these names must follow the order
  // of the enum.
  static const char* const names[] = {"Verified", "Altered", "Unsigned"};
  return SealTexts[h.id] = names[static_cast<int>(check.state)];
}

// A test to be opened, exported or reported that was changed after it was signed: the user is
// warned (it is still shown, so that it can be looked into).
void WarnIfAltered(const ar::ArchivedTest& test) {
  // Checks the loaded test itself and does not use the cached text of the table, which may date
  // from when the panel was opened. An unsigned test, or a check that fails to run, brings no
  // popup.
  ar::SealCheck check;
  if (CheckArchivedTestSeal(TestArchive(), test, &check, nullptr) != 0 ||
      check.state != ar::SealState::Altered)
    return;
  const std::string text = "This test does not match its seal: " + check.what +
                           ".\nIt is not the test as it was recorded.";
  MessagePopup(kTitle, text.c_str());
}

void AddRow(const ar::TestHeader& h) {
  char peak[32], valley[32], duration[32], rows[32], unit[96];
  std::snprintf(peak, sizeof peak, "%.3f", h.peak);
  std::snprintf(valley, sizeof valley, "%.3f", h.valley);
  // The duration is worked out from the header alone, without reading the rows: a step of 0.5 and
  // 120 rows give "60.00".
  std::snprintf(duration, sizeof duration, "%.2f", h.step * static_cast<double>(h.rows));
  std::snprintf(rows, sizeof rows, "%lld", h.rows);
  // A unit without a name is shown by its serial number, so the cell still tells units apart.
  if (h.unitName.empty())
    std::snprintf(unit, sizeof unit, "%lld", h.unitSerial);
  else
    std::snprintf(unit, sizeof unit, "%.80s", h.unitName.c_str());
  // The cells are borrowed pointers into h and the local buffers, so these must live until
  // InsertTableRow has been called. Columns are addressed by their enum names, and one left unset
  // stays null.
  const char* cells[ARCHIVE_COLUMNS] = {};
  cells[ARCHIVE_COL_DATE] = h.startedAt.c_str();
  cells[ARCHIVE_COL_UNIT] = unit;
  cells[ARCHIVE_COL_SENSOR_SERIAL] = h.sensorSerial.c_str();
  cells[ARCHIVE_COL_UNIT_LABEL] = h.unitLabel.c_str();
  cells[ARCHIVE_COL_PEAK] = peak;
  cells[ARCHIVE_COL_VALLEY] = valley;
  cells[ARCHIVE_COL_DURATION] = duration;
  cells[ARCHIVE_COL_ROWS] = rows;
  cells[ARCHIVE_COL_STATE] = StateText(h.state);
  cells[ARCHIVE_COL_SPECIMEN] = h.specimenId.c_str();
  cells[ARCHIVE_COL_BATCH] = h.batch.c_str();
  cells[ARCHIVE_COL_VERDICT] = ar::VerdictName(h.verdict);
  // SealText returns a temporary; holding it in a named string keeps the pointer taken on the next
  // line valid for the insertion.
  const std::string seal = SealText(h);
  cells[ARCHIVE_COL_SEAL] = seal.c_str();
  InsertTableRow(archivepanel, ARCHIVEPANEL_TESTS, -1, h.id.c_str(), cells, ARCHIVE_COLUMNS);
}

// Peak and Valley name their unit when every listed test shares one; else the Unit Label
// column tells each test's.
void NameValueUnit(const std::vector<ar::TestHeader>& tests) {
  // Starts from the first test's label and empties it at the first one that differs. Three tests
  // in "lbf" give "Peak (lbf)"; with one in "N" among them the heading falls back to plain "Peak".
  // Once emptied, the label stays empty for the rest of the loop.
  std::string unit = tests.empty() ? "" : tests.front().unitLabel;
  for (const ar::TestHeader& h : tests)
    if (h.unitLabel != unit) unit.clear();
  const struct {
    int column;
    const char* name;
  } headings[] = {{ARCHIVE_COL_PEAK, "Peak"}, {ARCHIVE_COL_VALLEY, "Valley"}};
  for (const auto& heading : headings) {
    char label[64];
    if (unit.empty())
      std::snprintf(label, sizeof label, "%s", heading.name);
    else
      std::snprintf(label, sizeof label, "%s (%.20s)", heading.name, unit.c_str());
    SetTableColumnLabel(archivepanel, ARCHIVEPANEL_TESTS, heading.column, label);
  }
}

// Loads the selected test: 0, or -1 (said).
int LoadSelected(ar::ArchivedTest* test) {
  // With nothing selected or no open archive this returns -1 without writing a message; a failed
  // load puts the archive's own error on the message line. The seal is checked after the load, and
  // a mismatch warns but still returns 0.
  const std::string id = SelectedTest();
  if (id.empty() || !TestArchive()) return -1;
  ar::Result r = TestArchive()->load(id, *test);
  if (!r) {
    ArchiveMessage(r.error.c_str());
    return -1;
  }
  WarnIfAltered(*test);
  return 0;
}

// Gives the selected test to the plot, in place of what it shows or as an overlay.
int PlotSelected(int overlay) {
  // The limit is tested before the load, so a refused overlay costs no read of the archive and
  // raises no seal warning.
  if (overlay && OverlaysGiven >= ARCHIVE_MAX_OVERLAYS) {
    char message[128];
    std::snprintf(message, sizeof message,
                  "The Test Plot overlays at most %d tests: open a test to start again.",
                  ARCHIVE_MAX_OVERLAYS);
    ArchiveMessage(message);
    return -1;
  }
  ar::ArchivedTest test;
  if (LoadSelected(&test) < 0) return -1;
  // The plot takes its own row and marker types, so the readings and events are copied across
  // field by field. Reserving the full count avoids repeated growth on a long test.
  std::vector<PlotRow> rows;
  rows.reserve(test.rows.size());
  for (const ar::Row& row : test.rows) rows.push_back({row.time, row.value});
  std::vector<PlotMarker> markers;
  for (const ar::Event& e : test.events) markers.push_back({e.time, e.kind, e.relay});
  const ar::TestHeader& h = test.header;
  char title[PLOT_TITLE_SIZE];
  std::snprintf(title, sizeof title, "%s  %.80s  %.40s", h.startedAt.c_str(), h.unitName.c_str(),
                h.sensorSerial.c_str());
  // The view holds pointers into title, rows, markers and the loaded test. All of them are locals
  // of this function and stay alive past the plot call below, so the view must not be kept beyond
  // it.
  PlotTestView view = {title,          h.unitLabel.c_str(),
                       rows.data(),    static_cast<long long>(rows.size()),
                       markers.data(), static_cast<int>(markers.size()),
                       h.id.c_str()};
  // Opening a test replaces what the plot shows, so the overlays of the previous one are removed
  // first.
  if (!overlay) ClearPlotOverlays();
  const int rc = overlay ? PlotOverlayFinishedTest(&view) : PlotShowFinishedTest(&view);
  if (rc < 0) {
    ArchiveMessage("The Test Plot cannot show this test.");
    return -1;
  }
  // Updated before the message is composed, so the first overlay reads "1 of 8" and not "0 of 8".
  OverlaysGiven = overlay ? OverlaysGiven + 1 : 0;
  char message[PLOT_TITLE_SIZE + 64];
  if (overlay)
    std::snprintf(message, sizeof message, "Overlaid on the Test Plot (%d of %d): %s",
                  OverlaysGiven, ARCHIVE_MAX_OVERLAYS, title);
  else
    std::snprintf(message, sizeof message, "Opened on the Test Plot: %s", title);
  ArchiveMessage(message);
  return 0;
}

// Whether the archive still journals the test: it is being recorded now.
int IsRecording(const std::string& id) {
  // The state is asked from the archive again, not taken from Listed, because a test may have been
  // stopped since the table was filled. The text filter narrows the list, and the loop then
  // insists on the exact id, since a text search can return other tests too.
  ar::ListFilter filter;
  filter.text = id;
  std::vector<ar::TestHeader> found;
  if (!TestArchive()->list(filter, found)) return 0;
  for (const ar::TestHeader& h : found)
    if (h.id == id) return h.state == ar::TestState::Recording;
  return 0;
}

// The statistics of the listed tests, from the headers listed (no test is read again).
void ShowStatistics(void) {
  // Works on Listed, so it has to be called after Listed was replaced. With five tests listed and
  // one of them still recording, the figures cover four.
  std::vector<ar::TestResults> results;
  results.reserve(Listed.size());
  // A test still recording has no results yet.
  for (const ar::TestHeader& h : Listed)
    if (h.state != ar::TestState::Recording) results.push_back(ar::ResultsOfTest(h));
  const ar::BatchStatistics stats = ar::SummarizeResults(results);
  ClearTableRows(archivepanel, ARCHIVEPANEL_STATS);
  int row = 0;
  for (const std::vector<std::string>& cells : StatisticsRows(stats)) {
    // The table has seven columns here: a shorter row leaves its last cells null and a longer one
    // is cut, so neither reads past the end of cells.
    const char* texts[7] = {};
    for (std::size_t i = 0; i < 7 && i < cells.size(); i++) texts[i] = cells[i].c_str();
    // The running number serves as a tag that differs from row to row.
    const std::string tag = std::to_string(row++);
    InsertTableRow(archivepanel, ARCHIVEPANEL_STATS, -1, tag.c_str(), texts, 7);
  }
  SetCtrlVal(archivepanel, ARCHIVEPANEL_VERDICTS,
             Listed.empty() ? "" : (VerdictCounts(stats) + ".").c_str());
  // These two buttons depend on the list and not on the selection. They stay enabled when the one
  // listed test is still recording; the callbacks then answer with a message.
  for (int control : {ARCHIVEPANEL_BATCHREPORT, ARCHIVEPANEL_EXPORTCSV})
    SetCtrlAttribute(archivepanel, control, ATTR_DIMMED, Listed.empty() || !TestArchive());
}

// The batch the listed tests share ("" when they are of several or of none).
std::string ListedBatch(void) {
  // An empty result has two meanings, no common batch or tests without a batch name, and callers
  // treat both alike: FileNameOf turns it into plain "Batch".
  std::string batch = Listed.empty() ? "" : Listed.front().batch;
  for (const ar::TestHeader& h : Listed)
    if (h.batch != batch) return {};
  return batch;
}

// A file name made of a batch's name: only letters, digits and - _ . kept, and never hidden.
std::string FileNameOf(const std::string& batch, const char* extension) {
  // Replaced characters become underscores, one for one: "Lot 7/A" with ".pdf" gives "Batch
  // Lot_7_A.pdf". A dot at the start is replaced as well, and the kept name stops at 60
  // characters, before the prefix and the extension are added.
  std::string name;
  for (const char c : batch) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || (c == '.' && !name.empty());
    name += kept ? c : '_';
    if (name.size() >= 60) break;
  }
  return (name.empty() ? std::string("Batch") : "Batch " + name) + extension;
}

// A folder of the data home, made when missing ("" when there is no data home).
std::string DataFolder(const char* name) {
  char directory[MAX_PATHNAME_LEN] = "";
  // The 2 stands for the slash and the terminating zero, so both strcat calls below fit in the
  // buffer.
  if (GetProjectDir(directory) != 0 ||
      std::strlen(directory) + std::strlen(name) + 2 >= sizeof directory)
    return {};
  std::strcat(directory, "/");
  std::strcat(directory, name);
  // The result of MakeDir is not looked at: the path is returned whether the folder was there
  // before or not.
  MakeDir(directory);
  return directory;
}

// Asks for the file to write: 0 with its path, 1 when cancelled, -1 on a failure.
int AskForFile(const char* folder, const std::string& name, const char* pattern, const char* title,
               std::string* path) {
  const std::string directory = DataFolder(folder);
  char chosen[MAX_PATHNAME_LEN] = "";
  // The popup's 0 means cancelled and a negative value means failure. They are mapped to 1 and -1
  // so that callers can stay silent after a cancel and report a failure.
  const int picked = FileSelectPopup(directory.c_str(), name.c_str(), pattern, title, VAL_OK_BUTTON,
                                     VAL_SELECT_TO_SAVE, 0, 0, 1, 1, chosen);
  if (picked == 0) return 1;
  if (picked < 0) return -1;
  *path = chosen;
  return 0;
}

// The listed tests oldest first, as the batch's outputs show them; a test still recording is not
// yet one of them.
std::vector<ar::TestHeader> ListedOldestFirst(void) {
  // Works on a copy, so Listed and the table keep their order.
  std::vector<ar::TestHeader> tests = Listed;
  std::erase_if(tests, [](const ar::TestHeader& h) { return h.state == ar::TestState::Recording; });
  // The start times are compared as text, and the stable sort leaves tests with equal times in the
  // order in which the archive listed them.
  std::stable_sort(
      tests.begin(), tests.end(),
      [](const ar::TestHeader& a, const ar::TestHeader& b) { return a.startedAt < b.startedAt; });
  return tests;
}

}  // namespace

int ArchiveOverlayCount(void) {
  return OverlaysGiven;
}

int FillArchiveTable(void) {
  // Without an archive the table, the list and the statistics are emptied together, so no button
  // can act on tests that are no longer reachable.
  if (!TestArchive()) {
    ClearTableRows(archivepanel, ARCHIVEPANEL_TESTS);
    Listed.clear();
    ShowStatistics();
    DimTestButtons();
    ArchiveMessage("The test archive is not open.");
    return -1;
  }
  // Until the archive has answered, nothing shown is changed: a refused date, a reversed range or
  // a failed query returns -1 with the table, Listed and the statistics still matching one
  // another.
  ar::ListFilter filter;
  char text[256] = "";
  GetCtrlVal(archivepanel, ARCHIVEPANEL_SEARCH, text);
  filter.text = text;
  std::string batch;  // the whole name, as the Specimen panel keeps it
  GetCtrlVal(archivepanel, ARCHIVEPANEL_BATCH, &batch);
  filter.batch = batch;
  std::string until;
  if (ReadDateField(ARCHIVEPANEL_SINCE, "From", &filter.since) < 0 ||
      ReadDateField(ARCHIVEPANEL_UNTIL, "To", &until) < 0)
    return -1;
  // Dates written as YYYY-MM-DD compare as text. The list shown stays as it is.
  if (!filter.since.empty() && !until.empty() && filter.since > until) {
    ArchiveMessage("The From date is after the To date: no test can be listed.");
    return -1;
  }
  // The To day itself is included: every time of it sorts before hour 24.
  if (!until.empty()) filter.until = until + " 24";
  std::vector<ar::TestHeader> tests;
  ar::Result r = TestArchive()->list(filter, tests);
  if (!r) {
    ArchiveMessage(r.error.c_str());
    return -1;
  }
  // The selection and the sort order have to be read before the rows are cleared, since both
  // belong to the table as the user left it.
  const std::string selected = SelectedTest();
  int sortColumn = -1, descending = 0;
  GetCtrlAttribute(archivepanel, ARCHIVEPANEL_TESTS, ATTR_SORT_COLUMN, &sortColumn);
  GetCtrlAttribute(archivepanel, ARCHIVEPANEL_TESTS, ATTR_SORT_DESCENDING, &descending);
  ClearTableRows(archivepanel, ARCHIVEPANEL_TESTS);
  for (const ar::TestHeader& h : tests) AddRow(h);
  NameValueUnit(tests);
  // The move empties tests, so the rows and the headings are made before it, while ShowStatistics,
  // which reads Listed, comes after it.
  Listed = std::move(tests);
  ShowStatistics();
  // Newest first until the user sorts by another column.
  if (sortColumn < 0) {
    sortColumn = ARCHIVE_COL_DATE;
    descending = 1;
  }
  // The rows went in as the archive listed them, so the sort is applied again after each refill.
  // The column numbers are those of the ARCHIVE_COL enum.
  SortTableRows(archivepanel, ARCHIVEPANEL_TESTS, sortColumn, descending);
  if (!selected.empty()) SetCtrlVal(archivepanel, ARCHIVEPANEL_TESTS, selected.c_str());
  // Comes after the selection was put back, because the buttons follow what is selected now.
  DimTestButtons();
  char message[96];
  std::snprintf(message, sizeof message, "%zu test%s listed.", Listed.size(),
                Listed.size() == 1 ? "" : "s");
  ArchiveMessage(message);
  return static_cast<int>(Listed.size());
}

void CVICALLBACK MenuTestArchiveCB(int, int, void*, int) {
  if (!TestArchive()) {
    MessagePopup(kTitle,
                 "The test archive is not open: the program started without it (the reason "
                 "was shown at start-up).");
    return;
  }
  // Clearing the cache before the refill makes this opening check the seals afresh. The panel is
  // shown even when the refill refuses a filter field, so the user can read why and correct it.
  SealTexts.clear();
  FillArchiveTable();
  DisplayPanel(archivepanel);
}

int CVICALLBACK ArchiveFilterCB(int panel, int control, int event, void*, int, int) {
  // Each commit of a filter control runs the whole query again.
  if (event == EVENT_COMMIT) FillArchiveTable();
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

int CVICALLBACK ArchiveTableCB(int panel, int control, int event, void*, int, int) {
  switch (event) {
    case EVENT_COMMIT:
      DimTestButtons();
      break;
    case EVENT_LEFT_DOUBLE_CLICK:
      // The buttons are brought in line with the row under the double click before the test is
      // loaded, so they are right even when the plot refuses it.
      DimTestButtons();
      PlotSelected(0);
      break;
    case EVENT_RIGHT_CLICK:
      Help(panel, control);
      break;
    default:
      break;
  }
  return 0;
}

int CVICALLBACK ArchiveOpenCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) PlotSelected(0);
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

int CVICALLBACK ArchiveOverlayCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_COMMIT) PlotSelected(1);
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

int CVICALLBACK ArchiveExportCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  const std::string id = SelectedTest();
  if (id.empty()) return 0;
  std::string path;
  // Three outcomes: 0 is reported with the path, a negative value as a failure, and a positive one
  // leaves the message line as it was.
  const int rc = ExportArchivedTest(id, &path);
  if (rc == 0) {
    char message[MAX_PATHNAME_LEN + 32];
    std::snprintf(message, sizeof message, "Exported to %s", path.c_str());
    ArchiveMessage(message);
  } else if (rc < 0) {
    ArchiveMessage("The test was not exported.");
  }
  return 0;
}

int CVICALLBACK ArchiveReportCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  ar::ArchivedTest test;
  // LoadSelected has already dealt with a failure, so there is nothing to add here. The report is
  // made from the loaded test, after any warning about its seal.
  if (LoadSelected(&test) < 0) return 0;
  std::string path;
  const int rc = SaveReportOfTest(test, &path);
  if (rc == 0) {
    char message[MAX_PATHNAME_LEN + 32];
    std::snprintf(message, sizeof message, "Report written to %s", path.c_str());
    ArchiveMessage(message);
  } else if (rc < 0) {
    ArchiveMessage("The report was not written.");
  }
  return 0;
}

int CVICALLBACK ArchiveDeleteCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  const std::string id = SelectedTest();
  if (id.empty() || !TestArchive()) return 0;
  // The journal of the running test would lose its rows.
  if (IsRecording(id)) {
    ArchiveMessage("This test is still being recorded: stop it before deleting it.");
    return 0;
  }
  // Looked up by id because sorting moves rows about. The question is then built from the texts in
  // the table, so the user confirms what is seen there.
  const int row = GetTableRowOfTag(archivepanel, ARCHIVEPANEL_TESTS, id.c_str());
  char date[64] = "", unit[96] = "", rows[32] = "";
  GetTableCellText(archivepanel, ARCHIVEPANEL_TESTS, row, ARCHIVE_COL_DATE, date, sizeof date);
  GetTableCellText(archivepanel, ARCHIVEPANEL_TESTS, row, ARCHIVE_COL_UNIT, unit, sizeof unit);
  GetTableCellText(archivepanel, ARCHIVEPANEL_TESTS, row, ARCHIVE_COL_ROWS, rows, sizeof rows);
  char question[400];
  // The lab archive is the lab's record: a test sent to it stays there.
  std::snprintf(
      question, sizeof question,
      "Delete the test started %s on %s (%s readings) from the test archive?\n"
      "It cannot be brought back%s",
      date, unit, rows,
      LabArchiveUrl().empty() ? "." : " here; once it was sent, the lab archive keeps its copy.");
  // Two answers are needed, the confirmation and then the reason, and anything but 1 from either
  // popup leaves the archive untouched.
  if (ConfirmPopup(kTitle, question) != 1) {
    ArchiveMessage("Nothing was deleted.");
    return 0;
  }
  // The reason goes with the deletion into the audit trail.
  char reason[256] = "";
  if (PromptPopup(kTitle, "Why is the test deleted? (kept in the audit trail)", reason,
                  sizeof reason - 1) != 1) {
    ArchiveMessage("Nothing was deleted.");
    return 0;
  }
  // The old and new values stay empty, since a deletion is described by its object and its reason.
  // The entry goes to the archive in the same call as the id, not as a separate AuditRecord
  // afterwards.
  ar::AuditEntry entry = AuditEntryOf("test deleted", AuditTestObject(id), "", "", reason);
  ar::Result r = TestArchive()->removeAudited(id, entry);
  // Dropped whether or not the deletion succeeded: a test that is still there simply has its seal
  // checked again at the next refill.
  SealTexts.erase(id);
  if (!r) {
    ArchiveMessage(r.error.c_str());
    return 0;
  }
  FillArchiveTable();
  ArchiveMessage("The test was deleted from the test archive.");
  return 0;
}

int CVICALLBACK ArchiveCloseCB(int panel, int control, int event, void*, int, int) {
  // The panel is hidden, not discarded, so the filter fields and the overlay count remain; the
  // table is filled again when the panel is next opened from the menu.
  if (event == EVENT_COMMIT) HidePanel(archivepanel);
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}

int CVICALLBACK ArchiveBatchReportCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT || Listed.empty() || !TestArchive()) return 0;
  const std::vector<ar::TestHeader> tests = ListedOldestFirst();
  if (tests.empty()) {
    ArchiveMessage("No kept test is listed: a test still recording has no results yet.");
    return 0;
  }
  // The cleaned form of the name goes into the suggested file name, while the report itself
  // receives the batch name as it was entered.
  const std::string batch = ListedBatch();
  std::string path;
  const int picked =
      AskForFile("Reports", FileNameOf(batch, ".pdf"), "*.pdf", "Save Batch Report", &path);
  if (picked != 0) {
    if (picked < 0) ArchiveMessage("The report was not written.");
    return 0;
  }
  std::string error, logoNote;
  if (WriteBatchReportOfTests(TestArchive(), tests, batch, path, &error, &logoNote) != 0) {
    MessagePopup(kTitle, ("The report could not be written:\n" + error).c_str());
    ArchiveMessage("The report was not written.");
    return 0;
  }
  // A note about the logo can come with a report that was written, so it is shown in addition to
  // the success message.
  if (!logoNote.empty()) MessagePopup(kTitle, logoNote.c_str());
  ArchiveMessage(
      ("Report of the " + std::to_string(tests.size()) + " listed tests written to " + path)
          .c_str());
  return 0;
}

int CVICALLBACK ArchiveExportCsvCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT || Listed.empty() || !TestArchive()) return 0;
  const std::vector<ar::TestHeader> tests = ListedOldestFirst();
  if (tests.empty()) {
    ArchiveMessage("No kept test is listed: a test still recording has no results yet.");
    return 0;
  }
  std::string path;
  const int picked =
      AskForFile("ExportFiles", FileNameOf(ListedBatch(), ".csv"), "*.csv", "Export CSV", &path);
  if (picked != 0) {
    if (picked < 0) ArchiveMessage("Nothing was exported.");
    return 0;
  }
  std::string error;
  // One call writes two files, the chosen path and the one ReadingsCsvPath derives from it. After
  // a failure one of them may be there or be incomplete, hence the wording of the message below.
  if (WriteBatchCsv(TestArchive(), tests, path, &error) != 0) {
    MessagePopup(kTitle, error.c_str());
    ArchiveMessage("The CSV files were not written whole.");
    return 0;
  }
  ArchiveMessage(("The " + std::to_string(tests.size()) + " listed tests exported to " + path +
                  " and " + ReadingsCsvPath(path))
                     .c_str());
  return 0;
}
