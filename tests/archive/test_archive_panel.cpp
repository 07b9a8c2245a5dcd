// Test > Test Archive... on the headless front end: the table lists what the archive holds,
// filtered by text and dates and sorted by a heading; Export writes the file Save would; Delete
// asks first; Open and Overlay give the test to the Test Plot, at most eight overlays.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveTestSupport.h"
#include "Strandline.h"
#include "archive/AuditTrail.h"
#include "archive/ExportFile.h"
#include "measure/ArchivePanelCallbacks.h"
#include "measure/Audit.h"
#include "measure/AuditPanel.h"
#include "measure/Specimen.h"
#include "measure/TestArchive.h"
#include "measure/TestPlotFeed.h"
#include "measure/TestReport.h"
#include "platform/Backend.h"
#include "platform/BatchReport.h"
#include "platform/CriticalSection.h"
#include "platform/Headless.h"
#include "platform/Settings.h"
#include "platform/TestPlot.h"
#include "platform/TestReport.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"

namespace ar = rudu::archive;
namespace headless = rudu::headless;
using ar::test::SampleTest;

namespace {

class ArchivePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("STRANDLINE_HOME", home_.path().c_str(), 1);
    headless::Reset();
    RegisterStrandlineCallbacks();
    for (auto [handle, resource] : {std::pair{&mainpanel, MAINPANEL},
                                    {&helppanel, HELPPANEL},
                                    {&archivepanel, ARCHIVEPANEL},
                                    {&reportpanel, REPORTPANEL}}) {
      *handle = LoadPanel(0, "Strandline.uir", resource);
      ASSERT_GT(*handle, 0) << GetUILoadError();
    }
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    ASSERT_GT(menubar, 0) << GetUILoadError();
    InitializeCriticalSection(&Varnox_GUI_COMMS_Datalock);
    std::string error;
    ASSERT_EQ(OpenTestArchive(&error), 0) << error;

    // Three tests: two of unit RUDU1 in March, one of RUDU2 in May with another sensor.
    tests_ = {SampleTest(30, "03-04-2026"), SampleTest(10, "03-20-2026"),
              SampleTest(20, "05-02-2026")};
    tests_[1].header.peak = 99.5;
    tests_[2].header.unitName = "RUDU2";
    tests_[2].header.sensorSerial = "LC009999";
    tests_[2].header.state = ar::TestState::Recovered;
    for (const ar::ArchivedTest& t : tests_) ASSERT_TRUE(TestArchive()->store(t));
  }
  void TearDown() override {
    CloseTestArchive();
    headless::Reset();
    mainpanel = helppanel = archivepanel = reportpanel = menubar = auditpanel = 0;
    rudu::report::SetReportWriter(nullptr, nullptr);
    ::unsetenv("STRANDLINE_HOME");
  }

  void OpenPanel() {
    ASSERT_EQ(headless::ChooseMenuItem(menubar, MENUBAR_TEST_ARCHIVE), 0);
    int visible = 0;
    GetPanelAttribute(archivepanel, ATTR_VISIBLE, &visible);
    ASSERT_EQ(visible, 1);
  }
  static std::vector<std::string> Column(int column) {
    int n = 0;
    GetNumTableRows(archivepanel, ARCHIVEPANEL_TESTS, &n);
    std::vector<std::string> out;
    for (int row = 0; row < n; ++row) {
      char text[128] = "";
      GetTableCellText(archivepanel, ARCHIVEPANEL_TESTS, row, column, text, sizeof text);
      out.push_back(text);
    }
    return out;
  }
  static std::string Message() {
    char text[512] = "";
    GetCtrlVal(archivepanel, ARCHIVEPANEL_MESSAGE, text);
    return text;
  }
  static int Dimmed(int control) {
    int dimmed = -1;
    GetCtrlAttribute(archivepanel, control, ATTR_DIMMED, &dimmed);
    return dimmed;
  }
  // Selects the row of a test by a click.
  void Select(const ar::ArchivedTest& t) {
    const int row = GetTableRowOfTag(archivepanel, ARCHIVEPANEL_TESTS, t.header.id.c_str());
    ASSERT_GE(row, 0);
    ASSERT_EQ(headless::SelectRow(archivepanel, ARCHIVEPANEL_TESTS, row), 0);
  }

  ar::test::TempDir home_;
  std::vector<ar::ArchivedTest> tests_;
};

TEST_F(ArchivePanelTest, ListsFiltersAndSortsTheArchivedTests) {
  OpenPanel();
  // Newest first, every column filled.
  EXPECT_EQ(Column(ARCHIVE_COL_DATE),
            (std::vector<std::string>{"2026-05-02 10:11:12", "2026-03-20 10:11:12",
                                      "2026-03-04 10:11:12"}));
  EXPECT_EQ(Column(ARCHIVE_COL_UNIT), (std::vector<std::string>{"RUDU2", "RUDU1", "RUDU1"}));
  EXPECT_EQ(Column(ARCHIVE_COL_SENSOR_SERIAL),
            (std::vector<std::string>{"LC009999", "LC001234", "LC001234"}));
  EXPECT_EQ(Column(ARCHIVE_COL_UNIT_LABEL), (std::vector<std::string>{"Lbs", "Lbs", "Lbs"}));
  EXPECT_EQ(Column(ARCHIVE_COL_PEAK), (std::vector<std::string>{"14.750", "99.500", "17.250"}));
  EXPECT_EQ(Column(ARCHIVE_COL_ROWS), (std::vector<std::string>{"20", "10", "30"}));
  EXPECT_EQ(Column(ARCHIVE_COL_DURATION), (std::vector<std::string>{"0.33", "0.17", "0.50"}));
  EXPECT_EQ(Column(ARCHIVE_COL_STATE),
            (std::vector<std::string>{"Recovered", "Recorded", "Recorded"}));
  EXPECT_EQ(Message(), "3 tests listed.");
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_OPEN), 1);  // nothing selected yet

  // A heading click sorts by its column, numbers as numbers; again the other way.
  ASSERT_EQ(headless::ClickHeader(archivepanel, ARCHIVEPANEL_TESTS, ARCHIVE_COL_PEAK), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_PEAK), (std::vector<std::string>{"14.750", "17.250", "99.500"}));
  ASSERT_EQ(headless::ClickHeader(archivepanel, ARCHIVEPANEL_TESTS, ARCHIVE_COL_PEAK), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_PEAK), (std::vector<std::string>{"99.500", "17.250", "14.750"}));

  // The search text: a unit name, a sensor serial; the sort and the selection stay.
  Select(tests_[0]);
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_OPEN), 0);
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("rudu1")), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_PEAK), (std::vector<std::string>{"99.500", "17.250"}));
  char id[64] = "";
  GetCtrlVal(archivepanel, ARCHIVEPANEL_TESTS, id);
  EXPECT_EQ(id, tests_[0].header.id);
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("LC0099")), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_UNIT), (std::vector<std::string>{"RUDU2"}));
  GetCtrlVal(archivepanel, ARCHIVEPANEL_TESTS, id);
  EXPECT_STREQ(id, "");  // the selected test is no longer listed
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_DELETE), 1);
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("")), 0);

  // Date ranges: both days included; a field that is no date is refused and lists nothing new.
  struct Case {
    const char* since;
    const char* until;
    std::vector<std::string> dates;
  };
  const Case cases[] = {
      {"2026-03-20", "", {"2026-05-02 10:11:12", "2026-03-20 10:11:12"}},
      {"", "2026-03-20", {"2026-03-20 10:11:12", "2026-03-04 10:11:12"}},
      {"2026-03-05", "2026-05-01", {"2026-03-20 10:11:12"}},
      {"2026-06-01", "", {}},
  };
  ASSERT_EQ(headless::ClickHeader(archivepanel, ARCHIVEPANEL_TESTS, ARCHIVE_COL_DATE), 0);
  ASSERT_EQ(headless::ClickHeader(archivepanel, ARCHIVEPANEL_TESTS, ARCHIVE_COL_DATE), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.since) + " .. " + c.until);
    SetCtrlVal(archivepanel, ARCHIVEPANEL_UNTIL, c.until);
    ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SINCE, std::string(c.since)), 0);
    EXPECT_EQ(Column(ARCHIVE_COL_DATE), c.dates);
  }
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SINCE, std::string("2026-13-01")), 0);
  EXPECT_NE(Message().find("\"2026-13-01\" is not a date"), std::string::npos) << Message();
  EXPECT_TRUE(Column(ARCHIVE_COL_DATE).empty());  // the last listing stays

  // A From day after the To day is said, and the listing before it stays.
  SetCtrlVal(archivepanel, ARCHIVEPANEL_UNTIL, "");
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SINCE, std::string("2026-05-01")), 0);
  ASSERT_EQ(Column(ARCHIVE_COL_DATE), (std::vector<std::string>{"2026-05-02 10:11:12"}));
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_UNTIL, std::string("2026-04-30")), 0);
  EXPECT_EQ(Message(), "The From date is after the To date: no test can be listed.");
  EXPECT_EQ(Column(ARCHIVE_COL_DATE), (std::vector<std::string>{"2026-05-02 10:11:12"}));
}

// The specimen's ID, batch and verdict are columns; the Batch field lists one batch's tests (its
// whole name) and the search finds a specimen's texts.
TEST_F(ArchivePanelTest, ShowsTheSpecimenAndFiltersByBatch) {
  ar::ArchivedTest a = ar::test::SpecimenTest(5, "B12-004", "B12", "06-01-2026");
  ar::ArchivedTest b = ar::test::SpecimenTest(5, "B12-005", "B12", "06-02-2026");
  b.header.verdict = ar::Verdict::Fail;
  ar::ArchivedTest c = ar::test::SpecimenTest(5, "X-1", "B1", "06-03-2026");
  for (const ar::ArchivedTest* t : {&a, &b, &c}) ASSERT_TRUE(TestArchive()->store(*t));
  OpenPanel();
  EXPECT_EQ(Column(ARCHIVE_COL_SPECIMEN),
            (std::vector<std::string>{"X-1", "B12-005", "B12-004", "", "", ""}));
  EXPECT_EQ(Column(ARCHIVE_COL_BATCH), (std::vector<std::string>{"B1", "B12", "B12", "", "", ""}));
  EXPECT_EQ(Column(ARCHIVE_COL_VERDICT),
            (std::vector<std::string>{"PASS", "FAIL", "PASS", "", "", ""}));

  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_BATCH, std::string("B1")), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_SPECIMEN), (std::vector<std::string>{"X-1"}));
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_BATCH, std::string("B12")), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_SPECIMEN), (std::vector<std::string>{"B12-005", "B12-004"}));
  EXPECT_EQ(Message(), "2 tests listed.");
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("b12-004")), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_SPECIMEN), (std::vector<std::string>{"B12-004"}));
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_BATCH, std::string("")), 0);
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("")), 0);
  EXPECT_EQ(Column(ARCHIVE_COL_SPECIMEN).size(), 6u);
}

// A test being recorded is journaled with the specimen and its batch's limits but no verdict
// yet: one left unfinished by a program that died is judged on nothing.
TEST_F(ArchivePanelTest, ATestBeingRecordedHasTheSpecimenButNoVerdictYet) {
  Specimen = {"B12-004", "B12", "", "", "mk", ""};
  BatchLimits = {LIMITS_ON_PEAK, 1, 100, 0, 0};  // a peak of 0 so far would fail
  ArchiveTestStarted();
  std::vector<ar::TestHeader> open;
  ASSERT_TRUE(TestArchive()->unfinished(open));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].specimenId, "B12-004");
  EXPECT_EQ(open[0].limitLower, 100.0);
  EXPECT_EQ(open[0].verdict, ar::Verdict::None);
  EXPECT_FALSE(open[0].peakStress);
  EXPECT_EQ(Specimen.Id, "B12-004");  // it steps on when the test is kept
}

TEST_F(ArchivePanelTest, PeakAndValleyHeadingsNameTheUnitTheListedTestsShare) {
  ar::ArchivedTest kg = SampleTest(40, "06-01-2026");
  kg.header.unitName = "RUDU3";
  kg.header.unitLabel = "Kg";
  ASSERT_TRUE(TestArchive()->store(kg));
  auto heading = [](int column) {
    char text[64] = "";
    GetTableColumnLabel(archivepanel, ARCHIVEPANEL_TESTS, column, text, sizeof text);
    return std::string(text);
  };
  struct Case {
    const char* search;
    const char* peak;
    const char* valley;
  };
  const Case cases[] = {
      {"", "Peak", "Valley"},  // Lbs and Kg: the Unit Label column tells
      {"rudu1", "Peak (Lbs)", "Valley (Lbs)"},
      {"rudu3", "Peak (Kg)", "Valley (Kg)"},
      {"no such test", "Peak", "Valley"},
  };
  OpenPanel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string(c.search)), 0);
    EXPECT_EQ(heading(ARCHIVE_COL_PEAK), c.peak);
    EXPECT_EQ(heading(ARCHIVE_COL_VALLEY), c.valley);
  }
}

// The Seal column shows each test verified; a test changed behind the program's back shows
// altered when the panel is opened again, opening it warns, and its report says so with the
// start of its digest and the bench that signed it.
TEST_F(ArchivePanelTest, ATestChangedBehindTheProgramsBackShowsAlteredAndItsReportSaysSo) {
  OpenPanel();
  EXPECT_EQ(Column(ARCHIVE_COL_SEAL),
            (std::vector<std::string>{"Verified", "Verified", "Verified"}));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(TestArchivePath().c_str(), &db), SQLITE_OK);
  const std::string sql = "UPDATE tests SET peak = 12.5 WHERE id = '" + tests_[1].header.id + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  OpenPanel();
  EXPECT_EQ(Column(ARCHIVE_COL_SEAL),
            (std::vector<std::string>{"Verified", "Altered", "Verified"}));
  headless::ClearPopupLog();
  Select(tests_[1]);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_OPEN), 0);
  const auto popups = headless::PopupLog();
  ASSERT_FALSE(popups.empty());
  EXPECT_NE(popups.front().text.find(
                "This test does not match its seal: its header changed after it was signed"),
            std::string::npos)
      << popups.front().text;

  for (const ar::ArchivedTest* t : {&tests_[0], &tests_[1]}) {
    ar::ArchivedTest loaded;
    ASSERT_TRUE(TestArchive()->load(t->header.id, loaded));
    const ReportSeal seal = SealForReport(TestArchive(), loaded);
    EXPECT_EQ(seal.digest.size(), 16u);
    EXPECT_EQ(seal.bench, "bench1");
    EXPECT_EQ(seal.state, t == &tests_[0] ? "verified"
                                          : "WARNING: altered: its header changed after it was "
                                            "signed");
  }
}

// Maintenance > Audit Trail... lists the trail's entries, filters them by action, operator,
// object and text, and exports what it lists as CSV (a field a spreadsheet would take for a
// formula made text); looking and exporting write nothing to the trail.
TEST_F(ArchivePanelTest, TheAuditTrailViewerListsFiltersAndExportsAndWritesNothing) {
  ASSERT_EQ(AuditRecord("tare", "sensor 1 of unit 100200", "", "tared"), 0);
  ASSERT_EQ(AuditRecord("calibration sent", "sensor 1 of unit 100200", "2 Pt", "=2+3"), 0);
  ASSERT_EQ(AuditRecord("report settings changed", "report settings", "lab \"\"",
                        "lab \"Acme, \"North\"\""),
            0);
  auditpanel = 0;
  ASSERT_EQ(headless::ChooseMenuItem(menubar, MENUBAR_MAINTENANCE_AUDITTRAIL), 0);
  ASSERT_GT(auditpanel, 0);
  auto rows = [] {
    int n = -1;
    GetNumTableRows(auditpanel, AUDITPANEL_ENTRIES, &n);
    return n;
  };
  EXPECT_EQ(rows(), 3);
  struct Case {
    int control;
    const char* text;
    int listed;
  };
  const Case cases[] = {{AUDITPANEL_ACTION, "CALIB", 1},
                        {AUDITPANEL_ACTION, "", 3},
                        {AUDITPANEL_OBJECT, "unit 100200", 2},
                        {AUDITPANEL_SEARCH, "acme", 0},  // with the object filter still set
                        {AUDITPANEL_OBJECT, "", 1},
                        {AUDITPANEL_OPERATOR, "nobody", 0},
                        {AUDITPANEL_OPERATOR, "", 1},
                        {AUDITPANEL_SINCE, "2999-01-01", 0},
                        {AUDITPANEL_SINCE, "not a date", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(headless::CommitValue(auditpanel, c.control, std::string(c.text)), 0);
    if (std::string(c.text) != "not a date") {
      EXPECT_EQ(rows(), c.listed);
    }
  }
  char message[256] = "";
  GetCtrlVal(auditpanel, AUDITPANEL_MESSAGE, message);
  EXPECT_STREQ(message, "The From date \"not a date\" is not a date: write it as YYYY-MM-DD.");
  ASSERT_EQ(headless::CommitValue(auditpanel, AUDITPANEL_SINCE, std::string("")), 0);
  ASSERT_EQ(headless::CommitValue(auditpanel, AUDITPANEL_SEARCH, std::string("")), 0);
  EXPECT_EQ(rows(), 3);

  const std::string csv = (home_.path() / "trail.csv").string();
  headless::QueueFile(csv);
  ASSERT_EQ(headless::Commit(auditpanel, AUDITPANEL_EXPORT), 0);
  const std::string written = ar::test::ReadBytes(csv);
  EXPECT_EQ(written.rfind("seq,time_utc,time_local,bench,operator,action,object,old,new,", 0), 0u);
  EXPECT_NE(written.find(",\"calibration sent\",\"sensor 1 of unit 100200\",\"2 Pt\",\"'=2+3\","),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"lab \"\"Acme, \"\"North\"\"\"\"\""), std::string::npos) << written;

  std::vector<ar::AuditEntry> trail;
  ASSERT_TRUE(TestArchive()->auditTrail()->entries({}, trail));
  EXPECT_EQ(trail.size(), 3u);
}

TEST_F(ArchivePanelTest, ExportWritesTheFileSaveWouldAndDeleteAsksFirst) {
  OpenPanel();
  Select(tests_[1]);
  const std::string path = (home_.path() / "exported.txt").string();
  headless::QueueFile(path);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_EXPORT), 0);
  EXPECT_EQ(Message(), "Exported to " + path);
  EXPECT_EQ(ar::test::ReadBytes(path), ar::RenderExport(tests_[1].header, tests_[1].rows, path));
  headless::QueueFile("");  // cancelled: nothing said
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_EXPORT), 0);
  EXPECT_EQ(Message(), "Exported to " + path);

  // Delete: "no" keeps the test, "yes" asks the reason and removes it from the archive and the
  // table; the reason goes into the audit trail with the deletion.
  headless::ClearPopupLog();
  headless::QueueAnswer(0);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_DELETE), 0);
  EXPECT_EQ(Message(), "Nothing was deleted.");
  EXPECT_EQ(Column(ARCHIVE_COL_ROWS).size(), 3u);
  headless::QueueAnswer(1);
  headless::QueueText("wrong specimen");
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_DELETE), 0);
  const auto popups = headless::PopupLog();
  ASSERT_EQ(popups.size(), 3u);
  EXPECT_EQ(popups[2].kind, "text");
  std::vector<ar::AuditEntry> trail;
  ASSERT_TRUE(TestArchive()->auditTrail()->entries({}, trail));
  ASSERT_FALSE(trail.empty());
  EXPECT_EQ(trail.back().action, "test deleted");
  EXPECT_EQ(trail.back().object, "test " + tests_[1].header.id);
  EXPECT_EQ(trail.back().reason, "wrong specimen");
  EXPECT_EQ(popups[0].kind, "confirm");
  EXPECT_EQ(popups[0].title, "Test Archive");
  EXPECT_NE(popups[0].text.find("2026-03-20 10:11:12 on RUDU1 (10 readings)"), std::string::npos)
      << popups[0].text;
  EXPECT_EQ(popups[1].answer, "yes");
  EXPECT_EQ(Message(), "The test was deleted from the test archive.");
  EXPECT_EQ(Column(ARCHIVE_COL_ROWS), (std::vector<std::string>{"20", "30"}));
  ar::ArchivedTest gone;
  EXPECT_FALSE(TestArchive()->load(tests_[1].header.id, gone));
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_DELETE), 1);

  // The test being recorded is not deleted under its journal.
  ar::ArchivedTest running = SampleTest(5, "06-01-2026");
  running.header.state = ar::TestState::Recording;
  ASSERT_TRUE(TestArchive()->store(running));
  ASSERT_EQ(FillArchiveTable(), 3);
  Select(running);
  headless::ClearPopupLog();
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_DELETE), 0);
  EXPECT_TRUE(headless::PopupLog().empty());
  EXPECT_EQ(Message(), "This test is still being recorded: stop it before deleting it.");
  EXPECT_TRUE(TestArchive()->load(running.header.id, gone));
}

TEST_F(ArchivePanelTest, OpenAndOverlayGiveTheTestToThePlotAtMostEightOverlays) {
  OpenPanel();
  const int before = TestPlotRequests();
  const int row = GetTableRowOfTag(archivepanel, ARCHIVEPANEL_TESTS, tests_[2].header.id.c_str());
  ASSERT_EQ(headless::DoubleClickRow(archivepanel, ARCHIVEPANEL_TESTS, row), 0);
  EXPECT_EQ(TestPlotRequests(), before + 1);
  EXPECT_EQ(Message(), "Opened on the Test Plot: 2026-05-02 10:11:12  RUDU2  LC009999");
  Select(tests_[0]);
  for (int i = 1; i <= ARCHIVE_MAX_OVERLAYS; i++) {
    ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_OVERLAY), 0);
    EXPECT_EQ(ArchiveOverlayCount(), i);
  }
  EXPECT_EQ(TestPlotRequests(), before + 1 + ARCHIVE_MAX_OVERLAYS);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_OVERLAY), 0);
  EXPECT_EQ(TestPlotRequests(), before + 1 + ARCHIVE_MAX_OVERLAYS);  // refused
  EXPECT_NE(Message().find("at most 8 tests"), std::string::npos) << Message();
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_OPEN), 0);  // starts again
  EXPECT_EQ(ArchiveOverlayCount(), 0);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_OVERLAY), 0);
  EXPECT_EQ(ArchiveOverlayCount(), 1);
}

// A stand-in for the PDF writer: keeps the report it was given and writes a small file, or
// refuses; the logo check takes files ending in .png.
rudu::report::TestReport Written;
int StubWriter(const rudu::report::TestReport& report, const std::string& path,
               std::string* error) {
  if (path.find("refused") != std::string::npos) {
    *error = "the disk is full";
    return -1;
  }
  Written = report;
  ar::test::WriteBytes(path, "%PDF-stub");
  return 0;
}
int StubLogoCheck(const std::string& path, std::string* error) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) return 0;
  *error = "it is not a PNG or SVG image";
  return -1;
}

TEST_F(ArchivePanelTest, ReportWritesTheSelectedTestOrSaysWhyNot) {
  OpenPanel();
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_REPORT), 1);  // nothing selected
  Select(tests_[1]);
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_REPORT), 0);

  // A build without a writer says so in a popup; nothing is written.
  const std::string path = (home_.path() / "report.pdf").string();
  headless::ClearPopupLog();
  headless::QueueFile(path);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_REPORT), 0);
  EXPECT_EQ(Message(), "The report was not written.");
  auto popups = headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[0].kind, "file");
  EXPECT_EQ(popups[0].title, "Save Test Report");
  EXPECT_NE(popups[1].text.find("This build cannot write reports."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));

  rudu::report::SetReportWriter(StubWriter, StubLogoCheck);
  ASSERT_EQ(RuduSetSetting(REPORT_LAB_SETTING, "Acme Test Lab"), 0);
  headless::QueueFile(path);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_REPORT), 0);
  EXPECT_EQ(Message(), "Report written to " + path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Written.labName, "Acme Test Lab");
  EXPECT_DOUBLE_EQ(Written.peak, 99.5);
  EXPECT_EQ(Written.rows.size(), 10u);

  // The writer's refusal is named in a popup; a cancelled file popup says nothing.
  headless::ClearPopupLog();
  headless::QueueFile((home_.path() / "refused.pdf").string());
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_REPORT), 0);
  EXPECT_EQ(Message(), "The report was not written.");
  popups = headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].text, "The report could not be written:\nthe disk is full");
  headless::QueueFile("");
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_REPORT), 0);
  EXPECT_EQ(Message(), "The report was not written.");
}

// The Test Plot's Report... on a test opened from the archive: the request is taken at once and
// the report made later by the event loop, where the file popup may show.
TEST_F(ArchivePanelTest, ThePlotsRequestIsMadeOnTheUserInterfaceThread) {
  rudu::report::SetReportWriter(StubWriter, StubLogoCheck);
  const TestPlotFeed* feed = TestPlotFeedOfProgram();
  ASSERT_NE(feed->RequestReport, nullptr);
  const std::string path = (home_.path() / "plot.pdf").string();
  headless::ClearPopupLog();
  headless::QueueFile(path);
  ASSERT_EQ(feed->RequestReport(PLOT_SOURCE_SHOWN, tests_[2].header.id.c_str()), 0);
  EXPECT_TRUE(headless::PopupLog().empty());  // nothing runs inside the request
  EXPECT_EQ(feed->RequestReport(PLOT_SOURCE_SHOWN, tests_[0].header.id.c_str()), -1);  // busy
  rudu::ui::DispatchPending();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Written.unitLabel, "Lbs");
  EXPECT_EQ(Written.rows.size(), 20u);

  // A test file opened on the plot is reported from the file; an unknown id says why.
  const std::string file = (home_.path() / "test.txt").string();
  ASSERT_TRUE(ar::test::WriteExport(file, tests_[0]));
  headless::QueueFile(path);
  ASSERT_EQ(feed->RequestReport(PLOT_SOURCE_SHOWN, file.c_str()), 0);
  rudu::ui::DispatchPending();
  EXPECT_EQ(Written.rows.size(), 30u);
  headless::ClearPopupLog();
  ASSERT_EQ(feed->RequestReport(PLOT_SOURCE_SHOWN, "0123abcd"), 0);
  rudu::ui::DispatchPending();
  const auto popups = headless::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_NE(popups[0].text.find("No report can be made of this test"), std::string::npos);
  EXPECT_EQ(feed->RequestReport(PLOT_SOURCE_LIVE, nullptr), -1);
  EXPECT_EQ(feed->RequestReport(PLOT_SOURCE_SHOWN, ""), -1);
}

TEST_F(ArchivePanelTest, ReportSettingsKeepTheLabAndACopyOfAnAcceptedLogo) {
  rudu::report::SetReportWriter(StubWriter, StubLogoCheck);
  ASSERT_EQ(headless::ChooseMenuItem(menubar, MENUBAR_FILE_REPORTSETTINGS), 0);
  const auto logoShown = [] {
    char text[512] = "";
    GetCtrlVal(reportpanel, REPORTPANEL_LOGO, text);
    return std::string(text);
  };
  EXPECT_EQ(logoShown(), "");

  // A file that is no image is refused with the check's reason; the panel keeps what it showed.
  const std::string notes = (home_.path() / "notes.txt").string();
  ar::test::WriteBytes(notes, "my notes\n");
  headless::ClearPopupLog();
  headless::QueueFile(notes);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_CHOOSELOGO), 0);
  auto popups = headless::PopupLog();
  ASSERT_EQ(popups.size(), 2u);
  EXPECT_EQ(popups[1].title, "Report Settings");
  EXPECT_EQ(popups[1].text, "The logo is refused: it is not a PNG or SVG image");
  EXPECT_EQ(logoShown(), "");

  const std::string logo = (home_.path() / "incoming" / "logo.png").string();
  std::filesystem::create_directories(home_.path() / "incoming");
  ar::test::WriteBytes(logo, "png bytes");
  headless::QueueFile(logo);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_CHOOSELOGO), 0);
  EXPECT_EQ(logoShown(), logo);
  ASSERT_EQ(headless::CommitValue(reportpanel, REPORTPANEL_LAB, std::string("Acme Test Lab")), 0);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_OK), 0);

  // The copy in the data home is what reports use: the original may go.
  const std::string kept = (home_.path() / "ReportLogo.png").string();
  EXPECT_EQ(RuduSetting(REPORT_LAB_SETTING).value_or(""), "Acme Test Lab");
  EXPECT_EQ(RuduSetting(REPORT_LOGO_SETTING).value_or(""), kept);
  EXPECT_EQ(ar::test::ReadBytes(kept), "png bytes");
  std::filesystem::remove_all(home_.path() / "incoming");
  EXPECT_EQ(CurrentReportExtras().logoPath, kept);

  // No Logo, then Cancel: nothing changes; No Logo, then OK: reports have none.
  ASSERT_EQ(headless::ChooseMenuItem(menubar, MENUBAR_FILE_REPORTSETTINGS), 0);
  EXPECT_EQ(logoShown(), kept);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_NOLOGO), 0);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_CANCEL), 0);
  EXPECT_EQ(RuduSetting(REPORT_LOGO_SETTING).value_or(""), kept);
  ASSERT_EQ(headless::ChooseMenuItem(menubar, MENUBAR_FILE_REPORTSETTINGS), 0);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_NOLOGO), 0);
  ASSERT_EQ(headless::Commit(reportpanel, REPORTPANEL_OK), 0);
  EXPECT_EQ(RuduSetting(REPORT_LOGO_SETTING).value_or("unset"), "");
}

// The program's own test, when the archive kept no copy of it: reported from the records.
TEST_F(ArchivePanelTest, TheProgramsTestIsReportedFromTheRecordsWithoutAnArchivedCopy) {
  ar::ArchivedTest test;
  std::string error;
  EXPECT_EQ(ProgramTestForReport(&test, &error), -1);
  EXPECT_EQ(error, "There is no test to report: run a test first.");
  {
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    ::Test.Units = UNIT_LBS;
    std::snprintf(::Test.TestDate, sizeof ::Test.TestDate, "12-15-2026");
    std::snprintf(::Test.TestTime, sizeof ::Test.TestTime, "21:45:00");
    ::Test.SampleCount = 3;
    for (int i = 0; i < 3; i++) {
      ::Test.Samples[SAMPLE_TIME][i] = 0.5 * i;
      ::Test.Samples[SAMPLE_CURRENT][i] = 10.0 * i;
    }
    ::Test.TestPeak = 20.0;
  }
  ASSERT_EQ(ProgramTestForReport(&test, &error), 0) << error;
  ASSERT_EQ(test.rows.size(), 3u);
  EXPECT_DOUBLE_EQ(test.rows[2].value, 20.0);
  EXPECT_EQ(test.header.startedAt, "2026-12-15 21:45:00");

  // Through the plot's request for its own test: written, and said on the main panel.
  rudu::report::SetReportWriter(StubWriter, StubLogoCheck);
  const std::string path = (home_.path() / "own.pdf").string();
  headless::ClearPopupLog();
  headless::QueueFile(path);
  ASSERT_EQ(TestPlotFeedOfProgram()->RequestReport(PLOT_SOURCE_TEST, nullptr), 0);
  rudu::ui::DispatchPending();
  const auto popups = headless::PopupLog();
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_NE(popups[0].text.find("Test 2026-12-15 214500.pdf"), std::string::npos)
      << popups[0].text;  // the default name
  EXPECT_DOUBLE_EQ(Written.peak, 20.0);
  char message[512] = "";
  GetCtrlVal(mainpanel, MAINPANEL_MESSAGE, message);
  EXPECT_EQ(std::string(message), "Report written to " + path);
  CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
  ::Test.SampleCount = 0;
}

// A test left unfinished is offered at the start as one choice that says how many readings it
// holds and how long it ran: Keep (and closing the question) keep it marked recovered, Export...
// writes its file as well (a cancelled file dialog asks again), Discard deletes it. Only the
// program holding the data home offers it.
TEST_F(ArchivePanelTest, AnUnfinishedTestIsKeptExportedOrDiscardedFromOneQuestion) {
  struct Case {
    const char* what;
    int offer;                         // the program holds the data home's lock
    std::vector<std::string> answers;  // "choose:LABEL" or "file:PATH" in order
    int asked;                         // choice popups shown
    bool exported;
    ar::TestState state;  // Recording: left as it was; Stopped here stands for deleted
  };
  const std::string file = (home_.path() / "unfinished.txt").string();
  const std::vector<Case> cases = {
      {"keep", 1, {"choose:Keep"}, 1, false, ar::TestState::Recovered},
      {"closed", 1, {}, 1, false, ar::TestState::Recovered},
      {"esc", 1, {"choose:cancel"}, 1, false, ar::TestState::Recovered},
      {"export", 1, {"choose:Export...", "file:" + file}, 1, true, ar::TestState::Recovered},
      {"export cancelled, then keep",
       1,
       {"choose:export", "file:", "choose:Keep"},
       2,
       false,
       ar::TestState::Recovered},
      {"discard", 1, {"choose:Discard"}, 1, false, ar::TestState::Stopped},
      {"another copy's test", 0, {"choose:Discard"}, 0, false, ar::TestState::Recording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    ar::ArchivedTest left = SampleTest(150, "06-01-2026");  // 2.5 s at 60 a second
    left.header.state = ar::TestState::Recording;
    ASSERT_TRUE(TestArchive()->store(left));
    CloseTestArchive();
    headless::ClearPopupLog();
    for (const std::string& a : c.answers) {
      if (a.rfind("choose:", 0) == 0) headless::QueueChoice(a.substr(7));
      if (a.rfind("file:", 0) == 0) headless::QueueFile(a.substr(5));
    }
    StartTestArchive(c.offer);
    ASSERT_NE(TestArchive(), nullptr);

    int asked = 0;
    for (const auto& p : headless::PopupLog()) {
      if (p.kind != "choice") continue;
      asked++;
      EXPECT_EQ(p.title, "Unfinished Test");
      EXPECT_NE(p.text.find("2026-06-01 10:11:12 on unit RUDU1 (100200) was not stopped"),
                std::string::npos)
          << p.text;
      EXPECT_NE(p.text.find("150 readings of it, 2.5 seconds of test"), std::string::npos)
          << p.text;
      EXPECT_NE(p.text.find("{Keep | Export... | Discard}"), std::string::npos) << p.text;
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(std::filesystem::exists(file), c.exported);
    if (c.exported) {
      ar::ArchivedTest kept;
      ASSERT_TRUE(TestArchive()->load(left.header.id, kept));
      EXPECT_EQ(kept.rows.size(), 150u);
      EXPECT_NE(ar::test::ReadBytes(file).find("\nData Points\t150\n"), std::string::npos);
    }
    ar::ArchivedTest now;
    const bool there = static_cast<bool>(TestArchive()->load(left.header.id, now));
    EXPECT_EQ(there, c.state != ar::TestState::Stopped);
    if (there) {
      EXPECT_EQ(now.header.state, c.state);
      ASSERT_TRUE(TestArchive()->remove(left.header.id));
    }
  }
}

}  // namespace

namespace {

rudu::report::BatchReport WrittenBatch;
int StubBatchWriter(const rudu::report::BatchReport& report, const std::string& path,
                    std::string*) {
  WrittenBatch = report;
  ar::test::WriteBytes(path, "%PDF-stub");
  return 0;
}

std::vector<std::vector<std::string>> StatsRows() {
  int n = 0;
  GetNumTableRows(archivepanel, ARCHIVEPANEL_STATS, &n);
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < n; ++row) {
    rows.emplace_back();
    for (int column = 0; column < 7; column++) {
      char text[128] = "";
      GetTableCellText(archivepanel, ARCHIVEPANEL_STATS, row, column, text, sizeof text);
      rows.back().push_back(text);
    }
  }
  return rows;
}

}  // namespace

// The statistics follow what is listed; Batch Report... and Export CSV... take the listed tests,
// named after their batch in a file name that cannot leave the folder.
TEST_F(ArchivePanelTest, TheListedBatchsStatisticsReportAndCsv) {
  const double peaks[] = {800, 812.5, 700};
  std::vector<ar::ArchivedTest> batch;
  for (int i = 0; i < 3; i++) {
    batch.push_back(ar::test::SpecimenTest(10 + i, "S-" + std::to_string(i + 1), "B7/..",
                                           "06-0" + std::to_string(i + 1) + "-2026"));
    batch.back().header.peak = peaks[i];
    batch.back().header.verdict = i == 2 ? ar::Verdict::Fail : ar::Verdict::Pass;
    ASSERT_TRUE(TestArchive()->store(batch.back()));
  }
  OpenPanel();
  ASSERT_EQ(StatsRows().size(), 4u);  // peak, valley, final, peak stress of the six tests
  EXPECT_EQ(StatsRows()[0][1], "6");

  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("b7/")), 0);
  const auto rows = StatsRows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Peak (Lbs)", "3", "770.833", "61.661", "8.00",
                                               "700.000", "812.500"}));
  EXPECT_EQ(rows[3][0], "Peak stress (Lbs/sq in)");
  char verdicts[128] = "";
  GetCtrlVal(archivepanel, ARCHIVEPANEL_VERDICTS, verdicts);
  EXPECT_STREQ(verdicts, "3 tests: 2 passed, 1 failed.");
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_BATCHREPORT), 0);
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_EXPORTCSV), 0);

  rudu::report::SetBatchReportWriter(StubBatchWriter);
  const std::string pdf = (home_.path() / "b7.pdf").string();
  headless::ClearPopupLog();
  headless::QueueFile(pdf);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_BATCHREPORT), 0);
  rudu::report::SetBatchReportWriter(nullptr);
  EXPECT_EQ(Message(), "Report of the 3 listed tests written to " + pdf);
  auto popups = headless::PopupLog();
  ASSERT_GE(popups.size(), 1u);
  EXPECT_NE(popups[0].text.find("Batch B7_...pdf"), std::string::npos) << popups[0].text;
  ASSERT_EQ(WrittenBatch.specimens.rows.size(), 3u);
  EXPECT_EQ(WrittenBatch.specimens.rows[0].front(), "S-1");  // oldest first
  EXPECT_EQ(WrittenBatch.specimens.rows[2].back(), "FAIL");
  EXPECT_EQ(WrittenBatch.curves.size(), 3u);
  EXPECT_EQ(WrittenBatch.about[0].value, "B7/..");

  const std::string csv = (home_.path() / "b7.csv").string();
  headless::QueueFile(csv);
  ASSERT_EQ(headless::Commit(archivepanel, ARCHIVEPANEL_EXPORTCSV), 0);
  EXPECT_NE(Message().find("The 3 listed tests exported to " + csv), std::string::npos)
      << Message();
  const std::string results = ar::test::ReadBytes(csv);
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 4);
  const std::string readings = ar::test::ReadBytes(home_.path() / "b7-readings.csv");
  EXPECT_EQ(std::count(readings.begin(), readings.end(), '\n'), 1 + 10 + 11 + 12);

  // Nothing listed: no statistics, nothing to report or export.
  ASSERT_EQ(headless::CommitValue(archivepanel, ARCHIVEPANEL_SEARCH, std::string("zzz")), 0);
  EXPECT_TRUE(StatsRows().empty());
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_BATCHREPORT), 1);
  EXPECT_EQ(Dimmed(ARCHIVEPANEL_EXPORTCSV), 1);
}
