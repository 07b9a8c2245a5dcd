// Test control end to end: the main panel's buttons on the headless front end, the services
// and the data receive timer against the unit simulator streaming 60 readings a second, and
// the exported file read back line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Strandline.h"
#include "app/Connect.h"
#include "app/Exit.h"
#include "archive/AuditTrail.h"
#include "archive/TestSeal.h"
#include "measure/ArchivePanelCallbacks.h"
#include "measure/AutoStartStop.h"
#include "measure/DisplayTimer.h"
#include "measure/ExportFunctions.h"
#include "measure/MainPanelFunctions.h"
#include "measure/TestArchive.h"
#include "measure/TestControl.h"
#include "measure/Timers.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "platform/Utility.h"
#include "protocol/Bcd.h"
#include "protocol/Commands.h"
#include "records/Globals.h"
#include "records/Init.h"
#include "services/StreamingServices.h"
#include "tests/support/ServiceWaits.h"
#include "tests/support/SimFixture.h"

namespace fs = std::filesystem;
namespace hl = rudu::headless;
using namespace std::chrono_literals;

namespace {

// Command codes as they stand in byte 2 of an 8-byte packet, which is where ReceivedPackets and
// SentPackets compare them. The tests read a command's first data byte from byte 4.
enum {
  CMD_STREAM_VALUE = 0x82,
  CMD_STREAM_VALUE_ALT = 0x8C,
  CMD_SET_OUTPUT_UNIT = 0x93,
  CMD_TARE = 0xB1,
  CMD_TEMP_COMP_READINGS = 0xBD
};

// Opened in binary, so a carriage return would stay in its line and show up in the comparisons. A
// final newline adds no empty last line, and a file that cannot be opened gives no lines at all.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads from mainpanel only; controls of the auto start/stop panel go through AutoTestValue. No
// size is passed to GetCtrlVal, so the control's text has to fit in 512 bytes with its terminator.
std::string Text(int control) {
  char text[512] = "";
  GetCtrlVal(mainpanel, control, text);
  return text;
}

// The -1 is there so that a read which stores nothing does not pass for the 0.0 that the tests
// expect of peak and valley.
double Number(int control) {
  double value = -1;
  GetCtrlVal(mainpanel, control, &value);
  return value;
}

// 1 when the control is dimmed and 0 when it can be operated. The -1 preset equals neither, so an
// attribute that was not read fails both kinds of check.
int Dimmed(int control) {
  int dimmed = -1;
  GetCtrlAttribute(mainpanel, control, ATTR_DIMMED, &dimmed);
  return dimmed;
}

// Both numbers are passed even when the format has one conversion: printf functions evaluate and
// ignore surplus arguments. The result is cut at 127 characters.
std::string Format(const char* format, double a, double b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Meant for failure messages: a button that did not do its work has often said why in a popup, so
// the whole log is streamed into the assertion, one popup to a line.
std::string Popups() {
  std::string text;
  for (const auto& p : hl::PopupLog()) text += p.kind + " \"" + p.title + "\": " + p.text + "\n";
  return text;
}

using rudu::test::Locked;

// Adds the panels and a connected unit's records to the SimFixture stack. A test usually sets the
// simulated load, calls StartStreaming, presses buttons, and then compares the program's globals,
// the controls and the simulator's packet log. Cell and Test are shared with the running data
// receive timer, so writes go through UnderDataLock, and values which that timer may still be
// changing are read through Locked.
class TestControlTest : public rudu::test::SimFixture {
 protected:
  rudu::test::SimStackOptions Options() override {
    rudu::test::SimStackOptions o;
    // units[0] exists because the default scenario holds one unit. The rate has to agree with
    // Cell.UnitSampleRate in SetUp and with the 1/60 s row spacing that the export checks expect.
    o.scenario.units[0].state().board.sampleRate = 60;
    return o;
  }

  // The order matters: the front end is reset and the callbacks are registered before the stack
  // starts, the panels are loaded next, and Cell is filled before the menus and labels that are
  // set from it.
  void SetUp() override {
    hl::Reset();
    RegisterStrandlineCallbacks();
    SimFixture::SetUp();
    // An ASSERT that fails in SimFixture::SetUp returns from that function only. Without this
    // check the panels would be loaded and Cell filled on top of a stack that did not start.
    if (HasFatalFailure()) return;
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();
    menubar = LoadMenuBar(mainpanel, "Strandline.uir", MENUBAR);
    DisplayPanel(mainpanel);
    autotest = LoadPanel(0, "Strandline.uir", AUTOTESTPANEL);
    ASSERT_GT(autotest, 0) << GetUILoadError();

    // What connecting to the default unit reads into Cell.
    rudu::test::UnderDataLock([] {
      // The stack has copied only the address and firmware version of the first unit into Cell, so
      // the rest is set here. The manual test finds these values again in the export header: 7.03,
      // 100200 and RUDU1, with ActiveSensor 0 written as sensor 1.
      Cell.ReportedVersion = 7.03;
      Cell.UnitSampleRate = 60;
      Cell.Setup.UnitSerialNumber = 100200;
      std::strcpy(Cell.Setup.UnitName, "RUDU1");
      Cell.Setup.ActiveSensor = 0;
      SensorRecord& s = Cell.Sensor[0];
      s.SetupLevel = 2;
      std::strcpy(s.SerialText, "LC001234");
      s.Calibration.SensorType = SENSOR_LOAD;
      s.Calibration.CalType = CAL_TWO_POINT;
      s.Calibration.RatedLoad = 1000.0;
      s.Calibration.CalUnit = UNIT_LBS;
      s.Setup.Units = UNIT_LBS;
      s.Setup.Filter = 1;
      ::Test.Units = UNIT_LBS;
    });
    SetTimerSampleRate();
    SetMainPanelUnitMenus(SENSOR_LOAD);
    SetUnitLabels(&UserPrefs, &Cell);
    // The data receive timer is already running at this point, so even this single field is
    // written under the lock.
    rudu::test::UnderDataLock([] { Cell.Status = STATUS_IDLE; });
    SetMainPanelAndMenus(STATUS_IDLE);
  }

  // The stack goes first: its destructor discards the data timer and shuts the comms library down,
  // and only then is the front end they report to reset.
  void TearDown() override {
    SimFixture::TearDown();
    hl::Reset();
  }

  // The Operation Mode switch to Test, as far as test control needs it.
  void StartStreaming() {
    // Status becomes STATUS_READY only after the unit has accepted the stream command. Start goes
    // by that status: with STATUS_IDLE it answers that data is not streaming.
    QuorvelOpMode = OPMODE_STREAMING;
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_StreamData(), 0);
    rudu::test::UnderDataLock([] { Cell.Status = STATUS_READY; });
    SetMainPanelAndMenus(STATUS_READY);
  }

  // Values the simulator streamed, in order, as the program decodes them.
  std::vector<double> StreamedValues() {
    // Bytes 4 to 7 form one big-endian word: 0x12, 0x34, 0x56, 0x78 become 0x12345678 before
    // decoding. The result goes through float and is then widened to double, which changes
    // nothing, so the tests can compare it with recorded rows by plain equality.
    std::vector<double> values;
    for (const auto& p : rudu::test::SentPackets(Sim())) {
      if (p[2] != CMD_STREAM_VALUE && p[2] != CMD_STREAM_VALUE_ALT) continue;
      std::uint32_t bcd = (std::uint32_t(p[4]) << 24) | (std::uint32_t(p[5]) << 16) |
                          (std::uint32_t(p[6]) << 8) | p[7];
      float value = 0;
      BCDtoFloat(bcd, &value);
      values.push_back(value);
    }
    return values;
  }

  // Builds the path only. The folder lies in the stack's temporary data home, so exported files
  // vanish with the stack and must be read before the test ends.
  fs::path ExportPath(const std::string& name) {
    return fs::path(Stack().home()) / "ExportFiles" / name;
  }

  // Checks only that the commit was not refused with a negative result. What the button achieved
  // is for the caller to check, since a callback may run and still decline.
  void Press(int control) { EXPECT_GE(hl::Commit(mainpanel, control), 0) << control; }

  // Presses a button that exchanges with the streaming unit: once is enough.
  void PressFor(int control, const std::string& done) {
    // The Message line is compared as soon as Press returns, without polling, so the button's
    // callback must have finished its exchange with the unit by then.
    Press(control);
    EXPECT_EQ(Text(MAINPANEL_MESSAGE), done) << Popups();
  }
};

// Follows one test from Start to the file. The rising load makes successive readings differ, which
// lets the check below tell a lost reading from a row out of order.
TEST_F(TestControlTest, ManualTestRecordedStoppedAndExported) {
  Sim().setProfile(1, sim::LoadProfile::ramp(10.0, 610.0, 60.0));
  // The relay section of the export is made from these fields: NormalSetting 0 reads Open,
  // ChangeItem 0 reads Load, ChangeCondition 1 reads > and AutoReset 0 reads Off. RelayState must
  // equal NormalSetting, because Start is refused while an enabled relay is off its normal
  // setting.
  rudu::test::UnderDataLock([] {
    LimitRecord& relay1 = Cell.Sensor[0].Limits[0];
    relay1.RelayEnabled = 1;
    relay1.NormalSetting = 0;
    relay1.RelayState = 0;
    relay1.ChangeItem = 0;
    relay1.ChangeCondition = 1;
    relay1.ChangeUnit = UNIT_LBS;
    relay1.ChangeValue = 800.0;
    relay1.AutoReset = 0;
  });
  StartStreaming();

  PressFor(MAINPANEL_START, "Test started manually.");
  EXPECT_EQ(Locked(Cell.Status), STATUS_RUNNING);
  // InitTestData cleared the current value before peak and valley were reset to it.
  EXPECT_EQ(Number(MAINPANEL_PEAK), 0.0);
  EXPECT_EQ(Number(MAINPANEL_VALLEY), 0.0);
  // The count serves as an index later on: the packet before it is the last one sent for the
  // start, and the packet at it is the first one sent for the stop.
  const size_t suspends = rudu::test::ReceivedPackets(Sim(), CMD_TEMP_COMP_READINGS).size();
  EXPECT_GE(suspends, 1u);

  // At 60 readings a second 90 rows take about 1.5 s, so the 5 s limit leaves room for a slow
  // machine.
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 90; }, 5s));
  Press(MAINPANEL_STOP);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test stopped manually. Click Save to save data.");
  EXPECT_EQ(Locked(Cell.Status), STATUS_STOPPED);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  EXPECT_EQ(::Test.StopSource, TEST_BY_HAND);
  const auto changes = rudu::test::ReceivedPackets(Sim(), CMD_TEMP_COMP_READINGS);
  // Has to be an ASSERT, since changes[suspends] is read next. With one packet at the start,
  // suspends is 1, and the lines below look at changes[0] and changes[1].
  ASSERT_GT(changes.size(), suspends);
  EXPECT_EQ(changes[suspends - 1][4], 1);  // suspended for the test
  EXPECT_EQ(changes[suspends][4], 0);      // and resumed after it
  const int rows = Locked(::Test.SampleCount);
  // About six more readings arrive in 100 ms, enough to show a recorder that kept running after
  // the stop.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Locked(::Test.SampleCount), rows) << "rows recorded after the stop";

  // The name is queued before the button is pressed, because the file popup opens and is answered
  // inside the Save callback.
  hl::QueueFile(ExportPath("manual.txt").string());
  Press(MAINPANEL_SAVE);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test Saved.");
  EXPECT_EQ(::Test.AutoTestState, TEST_SAVED);
  EXPECT_EQ(Locked(Cell.Status), STATUS_READY);

  const auto lines = ReadLines(ExportPath("manual.txt"));
  // Every row is a reading the unit streamed, in the order it sent them. (A reading can be
  // lost between the receive handler's one-slot buffer and the data receive timer when both
  // timers are late, so the rows need not be every reading of that stretch.)
  const std::vector<double> streamed = StreamedValues();
  // Copies the rows while the status is no longer running, so the array does not change
  // underneath. They are compared both with the simulator's log and with the file.
  std::vector<double> recorded(::Test.Samples[SAMPLE_CURRENT],
                               ::Test.Samples[SAMPLE_CURRENT] + rows);
  auto at = std::find(streamed.begin(), streamed.end(), recorded.front());
  ASSERT_NE(at, streamed.end());
  // Checks that the rows are a subsequence of the stream. Streamed 10, 11, 12, 13 with rows 11, 13
  // matches 11, passes over 12 and matches 13, giving 2 of 2. Rows 11, 13, 12 would stop at 2 of 3
  // and fail.
  size_t matched = 0;
  for (auto it = at; it != streamed.end() && matched < recorded.size(); ++it)
    if (*it == recorded[matched]) matched++;
  EXPECT_EQ(matched, recorded.size()) << "a row that is no streamed reading, or out of order";
  const double last = recorded.back();

  // The complete text before the data rows, in file order. The period is divided in float and then
  // widened, and 90 rows give a Total Test Time of 1.500000. Date and time are copied from Test,
  // so they show that the file agrees with the record, not that the clock was right.
  const std::vector<std::string> header = {
      "File\t" + ExportPath("manual.txt").string(),
      "Strandline RUDU Version\t200 b",
      "Morvane Firmware Version\t7.03",
      std::string("Test Date\t") + ::Test.TestDate,
      std::string("Start Time\t") + ::Test.TestTime,
      "Morvane Serial Number\t100200",
      "Morvane Name\tRUDU1",
      "Morvane Active Sensor\t1",
      "Morvane Sampling Rate\t60",
      "Morvane Temperature Compensation     Off",
      "Morvane Auto ID Status\tDisabled",
      "Morvane Auto ID Match\tNo",
      "Sensor Serial Number\tLC001234",
      "Sensor Calibration\t2 Pt",
      "Sensor Rating\t1000.00000 Lbs ",
      "Sensor Filter Points\t1 ",
      "Analog Out\tSensor",
      Format("Peak Lbs\t%lf", last),  // a rising load: the last row is the peak
      "Valley Lbs\t0.000000",         // readings above 0 keep the valley of the start
      "Data Points\t" + std::to_string(rows),
      Format("Total Test Time\t%lf\tSec.", static_cast<double>(1.0f / 60.0f) * rows),
      "StartMethod: \tManual",
      "StopMethod: \tManual",
      "Polynomial Data Filter: Off",
      "",
      "RELAY 1",
      "     Auto Control State: Enabled",
      "     Normal Setting: Open",
      "     Set Item: Load",
      "     Set Condition: >",
      "     Set Value: 800.000000",
      "     Set Unit: Lbs",
      "     Auto Reset: Off",
      "RELAY 2",
      "     Auto Control State: Disabled",
      "",
      "Time(Sec)\tLoad (Lbs)",
      "",
  };
  // The header is 38 lines, so 90 rows make a file of 128. The size must be asserted before the
  // loops, which index lines without any further check.
  ASSERT_EQ(lines.size(), header.size() + rows);
  for (size_t i = 0; i < header.size(); i++) EXPECT_EQ(lines[i], header[i]) << "line " << i + 1;
  // As the header took both texts from Test itself, their lengths are checked separately: ten
  // characters for the date and eight for the time.
  EXPECT_EQ(std::string(::Test.TestDate).size(), 10u);
  EXPECT_EQ(std::string(::Test.TestTime).size(), 8u);
  // The expected time is summed row by row from the same float period, not computed as i times
  // 1/60. Row 0 reads 0.000000, row 1 0.016667 and row 2 0.033333.
  double time = 0.0;
  for (int i = 0; i < rows; i++) {
    ASSERT_EQ(lines[header.size() + i], Format("%lf\t%lf", time, recorded[i])) << "row " << i;
    time += static_cast<double>(1.0f / 60.0f);
  }
}

// Each action of a test's life (and a tare) done through the panels against the simulator writes
// exactly one entry in the audit trail, naming its object and values; looking at the archive
// writes none.
// The test kept when it stopped is sealed with the bench's key made in the data home.
TEST_F(TestControlTest, EachActionOfATestsLifeWritesOneAuditEntry) {
  std::string error;
  ASSERT_EQ(OpenTestArchive(&error), 0) << error;
  // Cleans up on every way out, including a failed ASSERT, which returns from the test body. As a
  // local object it runs before TearDown, so the archive is closed while the data home still
  // exists and the panel is discarded before the front end is reset.
  struct Closer {
    ~Closer() {
      CloseTestArchive();
      if (archivepanel > 0) DiscardPanel(archivepanel);
      archivepanel = 0;
    }
  } closer;
  archivepanel = LoadPanel(0, "Strandline.uir", ARCHIVEPANEL);
  ASSERT_GT(archivepanel, 0) << GetUILoadError();
  Sim().setProfile(1, sim::LoadProfile::ramp(10.0, 610.0, 60.0));
  StartStreaming();
  // Reads the whole trail anew at each call. It uses EXPECT because gtest's ASSERT macros return
  // without a value and so cannot stand in a lambda that returns the entries.
  auto trail = [] {
    std::vector<rudu::archive::AuditEntry> entries;
    EXPECT_TRUE(TestArchive()->auditTrail()->entries({}, entries));
    return entries;
  };
  std::string id;  // the test's archive id, once it is kept
  const std::string saved = ExportPath("saved.txt").string(),
                    exported = ExportPath("exported.txt").string();
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* action;            // "" when nothing may be written
    std::string newValue;          // a part of the entry's new value
    const char* object = nullptr;  // the test's when not given
  };
  // The steps run in this order and build on each other: start fills in id, stop needs the running
  // test, and export and delete need the kept one. The table is built before id is known, so a
  // step on the test leaves object null and the loop puts the name together after the step has
  // run.
  const Step steps[] = {
      {"tare", [&] { PressFor(MAINPANEL_TARE, "Data tared."); }, "tare", "tared",
       "sensor 1 of unit 100200"},
      {"start",
       [&] {
         PressFor(MAINPANEL_START, "Test started manually.");
         std::vector<rudu::archive::TestHeader> recording;
         // A test that is still recording is already in the archive, listed as unfinished. Exactly
         // one is expected, and its id is the one that the stop, export and delete steps must meet
         // again.
         ASSERT_TRUE(TestArchive()->unfinished(recording));
         ASSERT_EQ(recording.size(), 1u);
         id = recording[0].id;
       },
       "test started", "RUDU1 (100200), sensor LC001234"},
      {"stop",
       [&] {
         ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 30; }, 5s));
         Press(MAINPANEL_STOP);
         // Stopping must keep the test under the id it was given at the start and not file it as a
         // second one.
         EXPECT_EQ(KeptIdOfProgramTest(), id);
       },
       "test stopped", " rows, peak "},
      {"save to a file",
       [&] {
         hl::QueueFile(saved);
         Press(MAINPANEL_SAVE);
       },
       "test saved to a file", saved},
      {"look at the archive",
       [&] {
         // Opens the archive panel and then reads the test in full, the two ways of looking that
         // must leave the trail alone. The delete step later relies on the table this fills.
         MenuTestArchiveCB(menubar, 0, nullptr, mainpanel);
         rudu::archive::ArchivedTest test;
         ASSERT_TRUE(TestArchive()->load(id, test));
       },
       "", ""},
      {"export from the archive",
       [&] {
         hl::QueueFile(exported);
         ASSERT_EQ(ExportArchivedTest(id, nullptr), 0);
       },
       "test exported", exported},
      {"delete from the archive with a reason",
       [&] {
         // The row is found by its tag, which is the test's id, so the step does not depend on how
         // the table is sorted.
         const int row = GetTableRowOfTag(archivepanel, ARCHIVEPANEL_TESTS, id.c_str());
         ASSERT_GE(row, 0);
         ASSERT_EQ(hl::SelectRow(archivepanel, ARCHIVEPANEL_TESTS, row), 0);
         // Both replies are queued ahead of the commit, because the confirmation and the question
         // for a reason come up inside the Delete callback. The reason is looked for in the audit
         // entry after the loop.
         hl::QueueAnswer(1);
         hl::QueueText("sensor slipped");
         ASSERT_EQ(hl::Commit(archivepanel, ARCHIVEPANEL_DELETE), 0);
       },
       "test deleted", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Only the growth during this step counts. An action that writes two entries fails just as one
    // that writes none, and entries left by earlier steps do not matter.
    const std::size_t before = trail().size();
    step.act();
    const auto entries = trail();
    if (!*step.action) {
      EXPECT_EQ(entries.size(), before);
      continue;
    }
    // Asserted rather than expected, because the lines below read entries.back(), which must be
    // the entry this step wrote.
    ASSERT_EQ(entries.size(), before + 1) << Popups();
    EXPECT_EQ(entries.back().action, step.action);
    EXPECT_EQ(entries.back().object, step.object ? step.object : "test " + id);
    EXPECT_NE(entries.back().newValue.find(step.newValue), std::string::npos)
        << entries.back().newValue;
    EXPECT_FALSE(entries.back().operatorName.empty());
    // The seal is checked right after the stop, when the test has just been kept and before the
    // delete step removes it. It is verified with the public key read from this stack's own data
    // home.
    if (std::string(step.action) == "test stopped") {
      rudu::archive::SealCheck check;
      ASSERT_TRUE(
          rudu::archive::VerifyArchivedTest(*TestArchive(), id, BenchPublicKeyOfDataHome(), check));
      EXPECT_EQ(check.state, rudu::archive::SealState::Verified) << check.what;
    }
  }
  const auto entries = trail();
  // The deletion was the last step, so back() is its entry. It must carry the typed reason, and an
  // old value whose first seven characters are "digest ".
  EXPECT_EQ(entries.back().reason, "sensor slipped");
  EXPECT_EQ(entries.back().oldValue.substr(0, 7), "digest ");
  // Checks the links between all entries at once, over the trail that the steps above have built
  // together.
  EXPECT_EQ(rudu::archive::AuditChainFault(entries), "");
}

// A test the archive cannot keep (deleted under the program while it recorded): Start, Reset and
// leaving the stream clear its readings only when the user says so, and the next test is kept
// whole under its own header.
TEST_F(TestControlTest, ReadingsTheArchiveCouldNotKeepAreClearedOnlyWhenTheUserSays) {
  std::string error;
  ASSERT_EQ(OpenTestArchive(&error), 0) << error;
  struct Closer {
    ~Closer() { CloseTestArchive(); }
  } closer;
  Sim().setProfile(1, sim::LoadProfile::ramp(10.0, 610.0, 60.0));
  StartStreaming();
  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 30; }, 5s));
  std::vector<rudu::archive::TestHeader> open;
  ASSERT_TRUE(TestArchive()->unfinished(open));
  ASSERT_EQ(open.size(), 1u);
  const std::string lostId = open[0].id;
  // Takes the test out of the archive while the program is still recording it, so the following
  // journal writes have no test to go to.
  ASSERT_TRUE(TestArchive()->remove(lostId));
  // The Message line says what failed, not a guess.
  ASSERT_TRUE(rudu::test::WaitFor(
      [] {
        // The journal check is called on each poll, so the failure is noticed without waiting for
        // the program's own tick. The comparison with 0 requires the message to begin with this
        // text; finding it further along is not enough.
        CheckTestArchiveJournal();
        return Text(MAINPANEL_MESSAGE)
                   .find(
                       "Test archive cannot be written: No test in the "
                       "archive has the id") == 0;
      },
      5s))
      << Text(MAINPANEL_MESSAGE);

  Press(MAINPANEL_STOP);
  EXPECT_NE(Popups().find("Its readings are still in memory"), std::string::npos) << Popups();
  const int rows = Locked(::Test.SampleCount);

  // No: nothing is cleared and nothing starts, whichever way the readings would go.
  hl::ClearPopupLog();
  hl::QueueAnswer(1);  // the unsaved test may be lost
  hl::QueueAnswer(0);  // not while the archive does not keep it
  Press(MAINPANEL_START);
  hl::QueueAnswer(1);
  hl::QueueAnswer(0);
  // The callback is called directly, so the result does not depend on whether the Reset button is
  // dimmed after this manual test.
  AutoResetCallback(mainpanel, MAINPANEL_RESET, EVENT_COMMIT, nullptr, 0, 0);
  hl::QueueAnswer(1);
  hl::QueueAnswer(0);
  EXPECT_EQ(SetModeSwitch(MODESWITCH_CONNECT), MODESWITCH_REFUSED);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_STREAMING);
  EXPECT_EQ(Locked(::Test.SampleCount), rows);
  EXPECT_EQ(Locked(Cell.Status), STATUS_STOPPED);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  // Adds 1 for each confirm popup with the question. The three come from Start, Reset and the mode
  // switch, so a path that cleared the readings without asking would leave the count at 2.
  size_t asked = 0;
  for (const auto& p : hl::PopupLog())
    asked += p.kind == "confirm" && p.text.find("Clear them anyway?") != std::string::npos;
  EXPECT_EQ(asked, 3u) << Popups();

  // Yes: the readings go, and the next test is journaled and kept whole, under its own header.
  hl::QueueAnswer(1);
  hl::QueueAnswer(1);
  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 20; }, 5s));
  Press(MAINPANEL_STOP);
  std::vector<rudu::archive::TestHeader> kept;
  ASSERT_TRUE(TestArchive()->list({}, kept));
  // The first test was removed and the refused attempts must not have opened another, so only the
  // new test may be listed.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].id, lostId);
  EXPECT_EQ(kept[0].state, rudu::archive::TestState::Stopped);
  // Rows and start time are compared with the program's own record, which shows that nothing of
  // the lost test was carried over into the new one.
  EXPECT_EQ(kept[0].rows, Locked(::Test.SampleCount));
  EXPECT_EQ(kept[0].testTime, std::string(::Test.TestTime));
}

// No stream is started in this test. Status READY is all that the check looks at, so each case can
// set up its obstacle directly in the records.
TEST_F(TestControlTest, StartIsRefusedUntilItMayGoAhead) {
  // setup is a plain function pointer, so its lambdas cannot capture anything. It is run inside
  // UnderDataLock and may therefore write Cell and Test directly.
  struct Case {
    const char* name;
    void (*setup)();
    std::vector<int> answers;  // queued confirm answers
    const char* title;         // "" when the test starts
    const char* text;
  };
  const Case cases[] = {
      {"not streaming",
       [] { Cell.Status = STATUS_IDLE; },
       {},
       "Start Test",
       "Data is not streaming. Please set mode switch to Test before starting a test."},
      {"unsaved test, answered no",
       [] { ::Test.AutoTestState = TEST_UNSAVED; },
       {0},
       "Start Test",
       "A Test was run and not saved.  Continuing will lose the data.  Do you want to continue?"},
      {"auto start enabled after a saved test",
       [] {
         ::Test.AutoTestState = TEST_SAVED;
         ::Test.AutoTest.AutoStartEnabled = 1;
       },
       {},
       "Start Test",
       "Auto Start is enabled.  You must click the Reset button before beginning another test."},
      {"relay 2 off its normal setting",
       [] {
         // Limits[1] is relay 2. It is enabled with state 1 against a normal setting of 0, and
         // that difference is what makes Start refuse.
         LimitRecord& r = Cell.Sensor[0].Limits[1];
         r.RelayEnabled = 1;
         r.NormalSetting = 0;
         r.RelayState = 1;
       },
       {},
       "Auto Relay Settings",
       "Auto Relay control for Relay 2 is enabled and Relay 2 is not at its normal setting. "
       "You must either set\nRelay 2 to its normal setting or reset the Auto Relay settings "
       "before beginning another test."},
      {"unsaved test, answered yes", [] { ::Test.AutoTestState = TEST_UNSAVED; }, {1}, "", ""},
  };
  // Every case begins from a cleared test, cleared relay limits and Status READY, so no obstacle
  // leaks into the next one. The case that does start a test is the last, because nothing here
  // stops it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitTestData(::Test, 1, 0, 0, 0, 1);
    rudu::test::UnderDataLock([&c] {
      ::Test.Units = UNIT_LBS;
      InitLimitsData(Cell.Sensor[0]);
      Cell.Status = STATUS_READY;
      c.setup();
    });
    // Taken after setup, since setup itself may change them. A refused start has to leave both
    // exactly as they are at this point.
    const int status = Cell.Status;
    const int state = ::Test.AutoTestState;
    for (int a : c.answers) hl::QueueAnswer(a);
    hl::ClearPopupLog();
    // Called as the button would be: the check holds even where the button is dimmed.
    StartTestCB(mainpanel, MAINPANEL_START, EVENT_COMMIT, nullptr, 0, 0);
    const auto log = hl::PopupLog();
    // Guards the back() calls below: a case that expects a popup must have logged one. The case
    // that starts may leave the log empty.
    ASSERT_FALSE(log.empty() && *c.title);
    if (*c.title) {
      EXPECT_EQ(log.back().title, c.title);
      EXPECT_EQ(log.back().text, c.text);
      EXPECT_EQ(Cell.Status, status);
      EXPECT_EQ(::Test.AutoTestState, state);
    } else {
      EXPECT_EQ(Locked(Cell.Status), STATUS_RUNNING);
      EXPECT_EQ(::Test.AutoTestState, TEST_RUNNING);
      EXPECT_EQ(::Test.StartSource, TEST_BY_HAND);
    }
  }
}

// A stopped test that the test archive kept is not lost by the next start or a reset: the
// question says it stays in the archive and is only not in a file, and so does the Exit question.
TEST_F(TestControlTest, TheUnsavedTestQuestionSaysTheArchiveKeepsTheTest) {
  std::string error;
  ASSERT_EQ(OpenTestArchive(&error), 0) << error;
  StartStreaming();
  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 30; }, 5s));
  Press(MAINPANEL_STOP);
  // The wording under test appears only for a test the archive holds, so this is made sure of
  // before any question is provoked.
  ASSERT_FALSE(KeptIdOfProgramTest().empty()) << Popups();

  const struct {
    int control;  // 0: File > Exit
    const char* title;
    const char* text;
  } cases[] = {
      {MAINPANEL_START, "Start Test",
       "The last test was not saved to a file. It stays in the test archive. Start a new test?"},
      {MAINPANEL_RESET, "Reset",
       "The last test was not saved to a file. It stays in the test archive. Reset the test?"},
      {0, "Exit Strandline RUDU",
       "The last test was not saved to a file. It stays in the test archive. Do you wish to "
       "continue to exit Strandline?"},
  };
  // Each question is answered no and must leave the test unsaved, which is also what lets the next
  // case begin from the same state.
  for (const auto& c : cases) {
    hl::ClearPopupLog();
    hl::QueueAnswer(0);
    if (c.control == 0) {
      EXPECT_EQ(ExitQuorvel(), 0);
      // A declined exit must not leave Quitting set, because every service wait gives up while it
      // is.
      EXPECT_EQ(Quitting, 0);
    } else {
      // Makes the button operable whatever state the stop left it in, as these cases are about the
      // question and not about the dimming.
      SetCtrlAttribute(mainpanel, c.control, ATTR_DIMMED, 0);
      Press(c.control);
    }
    const auto log = hl::PopupLog();
    // Exactly one popup: a test that stays in the archive must not bring up the further question
    // about readings that would be lost.
    ASSERT_EQ(log.size(), 1u) << Popups();
    EXPECT_EQ(log[0].title, c.title);
    EXPECT_EQ(log[0].text, c.text);
    EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED) << "answered no: nothing changed";
  }
  CloseTestArchive();
}

// Tries each way in which a save can fall through, from the button and from the menu.
// AutoTestState has to stay TEST_UNSAVED until a file has really been written.
TEST_F(TestControlTest, FailedSaveKeepsTheTestUnsavedUntilItIsSaved) {
  Sim().setLoad(1, 250.0);
  StartStreaming();
  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 10; }, 5s));
  Press(MAINPANEL_STOP);

  // Cancelling the file popup saves nothing, so the test stays unsaved.
  hl::QueueFile("");
  Press(MAINPANEL_SAVE);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  EXPECT_EQ(Dimmed(MAINPANEL_SAVE), 0);

  // The folder went away between choosing the file and writing it.
  hl::QueueFile((fs::path(Stack().home()) / "gone" / "run.txt").string());
  Press(MAINPANEL_SAVE);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Unable to open file, data not saved.");
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  EXPECT_EQ(Locked(Cell.Status), STATUS_STOPPED);
  EXPECT_EQ(Dimmed(MAINPANEL_SAVE), 0);

  // A new start now asks before the data are lost; the user declines and saves instead.
  hl::QueueAnswer(0);
  Press(MAINPANEL_START);
  // back() is the popup this press has just raised; the log may hold earlier ones, since it is not
  // cleared in this test.
  EXPECT_EQ(hl::PopupLog().back().kind, "confirm");
  EXPECT_EQ(Locked(Cell.Status), STATUS_STOPPED);

  // File > Save Test cancelled keeps it unsaved too; saved from the menu it is saved.
  hl::QueueFile("");
  hl::ChooseMenuItem(menubar, MENUBAR_FILE_SAVETEST);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  EXPECT_EQ(Locked(Cell.Status), STATUS_STOPPED);

  hl::QueueFile(ExportPath("run.txt").string());
  hl::ChooseMenuItem(menubar, MENUBAR_FILE_SAVETEST);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test Saved.");
  EXPECT_EQ(::Test.AutoTestState, TEST_SAVED);
  // Only the save that succeeded moves the status on from STOPPED to READY; the failed and
  // cancelled ones above left it at STOPPED.
  EXPECT_EQ(Locked(Cell.Status), STATUS_READY);
  EXPECT_TRUE(fs::exists(ExportPath("run.txt")));
}

TEST_F(TestControlTest, TareSucceedsAndAFailedTareLeavesTareOperable) {
  Sim().setLoad(1, 250.0);
  StartStreaming();
  PressFor(MAINPANEL_TARE, "Data tared.");
  EXPECT_GE(rudu::test::ReceivedPackets(Sim(), CMD_TARE).size(), 1u);
  // The load is still 250, so a current value within 1 of zero shows that the tare took effect. It
  // is polled because the first reading after the tare has yet to arrive.
  ASSERT_TRUE(rudu::test::WaitFor(
      [] { return DataReceived == 1 && std::abs(Locked(CurrentValue)) < 1.0; }, 2s));

  Sim().setLoad(1, 400.0);
  sim::Fault silent;
  silent.kind = sim::FaultKind::NoAnswer;
  silent.command = CMD_TARE;
  silent.count = -1;  // the link's own resend is not answered either
  Sim().addFault(silent);
  {
    // Skip most of the tare's 8200 waits once it is clearly unanswered.
    rudu::test::ServiceWaitWatcher fastForward(rudu::test::AfterWaits(50), 8190);
    Press(MAINPANEL_TARE);
  }
  const auto log = hl::PopupLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().title, "Communications");
  EXPECT_EQ(log.back().text,
            "The unit is not responding.  Please check all connections and try again.");
  // A tare that timed out must give back what it had locked: the Tare button and the mode switch
  // are operable again and TaringData is cleared, so the user can simply try once more.
  EXPECT_EQ(Dimmed(MAINPANEL_TARE), 0);
  EXPECT_EQ(Dimmed(MAINPANEL_MODESWITCH), 0);
  EXPECT_EQ(TaringData, 0);
  // The failure is told in the popup only; the Message line keeps the text from the beginning of
  // the tare.
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Taring data...");
}

TEST_F(TestControlTest, PsiStarOnTheLoadRingStreamsLbs) {
  // Begins in kilograms, so that finding UNIT_LBS in the record afterwards proves a change and not
  // a leftover from SetUp.
  rudu::test::UnderDataLock([] { Cell.Sensor[0].Setup.Units = UNIT_KG; });
  ASSERT_EQ(Dimmed(MAINPANEL_LOADUNITS), 0);
  ASSERT_GE(hl::CommitValue(mainpanel, MAINPANEL_LOADUNITS, UNIT_PSI_STAR), 0);
  const auto sent = rudu::test::ReceivedPackets(Sim(), CMD_SET_OUTPUT_UNIT);
  ASSERT_EQ(sent.size(), 1u);
  // The packet carries the wire code of Lbs, not of the unit picked on the ring. Cell then records
  // the unit that the device streams in, while Test.Units keeps PSI*, the unit the user chose.
  EXPECT_EQ(sent[0][4], VXMultiChanWireUnit(UNIT_LBS));
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_LBS);
  EXPECT_EQ(::Test.Units, UNIT_PSI_STAR);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Units set.");
  EXPECT_EQ(SettingUnits, 0);
  EXPECT_EQ(Dimmed(MAINPANEL_LOADUNITS), 0);
  EXPECT_EQ(Dimmed(MAINPANEL_MODESWITCH), 0);
  char label[64] = "";
  // The label of the start level on the other panel has to follow the chosen unit, because levels
  // are entered in PSI* and not in the streamed Lbs.
  GetCtrlAttribute(autotest, AUTOTESTPANEL_STARTVALUE, ATTR_LABEL_TEXT, label);
  EXPECT_STREQ(label, "PSI*");

  // A unit that does not confirm leaves the test unit as it was.
  sim::Fault silent;
  silent.kind = sim::FaultKind::NoAnswer;
  silent.command = CMD_SET_OUTPUT_UNIT;
  silent.count = -1;
  Sim().addFault(silent);
  {
    // Moves the counter from 50 to 4090, so the wait for a confirmation that never comes runs out
    // early. The scope joins the watcher before the results are looked at.
    rudu::test::ServiceWaitWatcher fastForward(rudu::test::AfterWaits(50), 4090);
    ASSERT_GE(hl::CommitValue(mainpanel, MAINPANEL_LOADUNITS, UNIT_KG), 0);
  }
  EXPECT_EQ(hl::PopupLog().back().title, "Test Unit");
  EXPECT_EQ(hl::PopupLog().back().text,
            "Unable to set the test units.\nPlease check all connections and try again.");
  EXPECT_EQ(::Test.Units, UNIT_PSI_STAR);
  EXPECT_EQ(Cell.Sensor[0].Setup.Units, UNIT_KG);
  EXPECT_EQ(Dimmed(MAINPANEL_LOADUNITS), 0);
  EXPECT_EQ(SettingUnits, 0);
}

TEST_F(TestControlTest, AutomaticStopOnTimeIsCarriedOutByTheDisplayTick) {
  Sim().setLoad(1, 120.0);
  // StopItem 3 selects time, so AutoStopTime is compared and the stop level plays no part. The
  // settings are written before Start, and the start itself stays manual.
  rudu::test::UnderDataLock([] {
    ::Test.AutoTest.AutoStopEnabled = 1;
    ::Test.AutoTest.StopItem = 3;
    ::Test.AutoTest.AutoStopCondition = 1;  // the panel forces "greater than" for time
    ::Test.AutoTest.AutoStopTime = 0.5;
  });
  StartStreaming();
  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(Cell.Status) == STATUS_STOPPED; }, 5s));
  // The data receive timer only ends the recording. The message, the buttons and the unsaved state
  // are the work of the display tick, which the test therefore calls itself once the status has
  // changed.
  UpdateGUI();
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test stopped automatically. Click Save to save data.");
  EXPECT_EQ(::Test.StopSource, TEST_AUTOMATICALLY);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  // The last row is the first whose time exceeds the stop time.
  const int rows = Locked(::Test.SampleCount);
  // Two rows are needed for the checks that follow, which read the last row and the one before it.
  ASSERT_GE(rows, 2);
  EXPECT_GT(::Test.Samples[SAMPLE_TIME][rows - 1], 0.5);
  EXPECT_LE(::Test.Samples[SAMPLE_TIME][rows - 2], 0.5);

  hl::QueueFile(ExportPath("auto.txt").string());
  Press(MAINPANEL_SAVE);
  const auto lines = ReadLines(ExportPath("auto.txt"));
  // The lines are searched for anywhere in the file, as the order of the header is already covered
  // by the manual test.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StopMethod: \tAutoStop"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\tTime >\t0.500000"), lines.end());
}

TEST_F(TestControlTest, StartOnTimeWaitsAndAfterwardsOnlyResetArmsStartAgain) {
  Sim().setLoad(1, 75.0);
  // Both halves use item 3, time: recording begins 0.4 s after the press and ends by itself once a
  // row's time is past 0.3 s.
  rudu::test::UnderDataLock([] {
    AutoTestSettings& at = ::Test.AutoTest;
    at.AutoStartEnabled = 1;
    at.StartItem = 3;
    at.AutoStartCondition = 1;
    at.AutoStartTime = 0.4;
    at.AutoStopEnabled = 1;
    at.StopItem = 3;
    at.AutoStopCondition = 1;
    at.AutoStopTime = 0.3;
  });
  StartStreaming();
  // Read before the press, because the Start callback itself sits out the start time. The
  // difference therefore covers the whole wait of at least 0.4 s.
  const double pressed = Timer();
  PressFor(MAINPANEL_START, "Test started automatically.");
  EXPECT_GE(Timer() - pressed, 0.4);  // the start time passed before the first row
  EXPECT_EQ(::Test.StartSource, TEST_AUTOMATICALLY);
  int frame = 0;
  GetCtrlAttribute(mainpanel, MAINPANEL_RESETFRAME, ATTR_VISIBLE, &frame);
  EXPECT_EQ(frame, 1);
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(Cell.Status) == STATUS_STOPPED; }, 5s));
  // Carries out the automatic stop on the display side, which is also what makes the Reset button
  // operable.
  UpdateGUI();
  EXPECT_EQ(Dimmed(MAINPANEL_RESET), 0);

  hl::QueueFile(ExportPath("timed.txt").string());
  Press(MAINPANEL_SAVE);
  const auto lines = ReadLines(ExportPath("timed.txt"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "StartMethod: \tAutoStart"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\tTime >\t0.400000"), lines.end());

  hl::ClearPopupLog();
  Press(MAINPANEL_START);
  // A single popup, the refusal: the test is already saved, so the question about losing data must
  // not come up as well.
  ASSERT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(
      hl::PopupLog()[0].text,
      "Auto Start is enabled.  You must click the Reset button before beginning another test.");

  Press(MAINPANEL_RESET);
  EXPECT_EQ(::Test.AutoTestState, TEST_NONE);
  // A start on time waits for the next press of Start, so nothing records right after Reset and
  // the zero count and READY status can be checked exactly. With a start on a level, a new test
  // might already be running.
  EXPECT_EQ(::Test.SampleCount, 0);
  EXPECT_EQ(Locked(Cell.Status), STATUS_READY);
  EXPECT_EQ(Dimmed(MAINPANEL_RESET), 1);
  EXPECT_EQ(Number(MAINPANEL_PEAK), 0.0);
  EXPECT_EQ(Number(MAINPANEL_VALLEY), 0.0);
  // Pressing Start once more shows that Reset really armed the automatic start again, and did not
  // just clear the old test.
  PressFor(MAINPANEL_START, "Test started automatically.");
}

TEST_F(TestControlTest, FullStoreStopsTheTestAndSaysSo) {
  Sim().setLoad(1, 42.0);
  StartStreaming();
  PressFor(MAINPANEL_START, "Test started manually.");
  // Waits for a first row, so that the recording is known to be under way before its counter is
  // moved.
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 1; }, 5s));
  // Jumps close to the end instead of recording the whole store. It is done under the lock because
  // the data receive timer advances the same counter.
  rudu::test::UnderDataLock([] { ::Test.SampleCount = MAX_TEST_SAMPLES - 4; });
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(Cell.Status) == STATUS_STOPPED; }, 5s));
  UpdateGUI();
  EXPECT_EQ(Text(MAINPANEL_MESSAGE),
            "Test stopped. No more space for data. Click Save to save data.");
  EXPECT_EQ(::Test.StopSource, TEST_STORE_FULL);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  // Starting from MAX_TEST_SAMPLES - 4, three more rows are taken before the stop, which leaves
  // the count one below the size of the store.
  EXPECT_EQ(Locked(::Test.SampleCount), MAX_TEST_SAMPLES - 1);
  EXPECT_EQ(Dimmed(MAINPANEL_SAVE), 0);
}

// The unit falls silent in the middle of a recorded test: the connection watch takes the
// program off line, and the rows received so far stay to be saved; nothing clears them unasked.
TEST_F(TestControlTest, TestRecordedWhenTheUnitIsLostCanStillBeSaved) {
  Sim().setProfile(1, sim::LoadProfile::ramp(10.0, 610.0, 60.0));
  StartStreaming();
  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 60; }, 5s));

  Sim().addFault(sim::Fault::parse("silence-after:0"));
  // The display refresh counts its ticks without a reading, then the watch reacts.
  for (int tick = 0; tick < 100 && GUILostConnection == 0; tick++) {
    UpdateGUI();
    Delay(0.05);
  }
  ASSERT_EQ(GUILostConnection.load(), 1);
  // The connection watch is called by hand in place of its timer. -1 is the result expected of it
  // when it has taken the program off line.
  EXPECT_EQ(GUICommsCheckTimerCB(mainpanel, MAINPANEL_COMMSTIMER, EVENT_TIMER_TICK, nullptr, 0, 0),
            -1);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_OFFLINE);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE),
            "Lost connection to Morvane Unit.  The recorded test can still be saved.");
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);
  const int rows = Locked(::Test.SampleCount);
  ASSERT_GE(rows, 60);
  // Off line a new test cannot be started, but Save must stay operable on the panel and in the
  // menu, since it is the only way left to keep the rows.
  EXPECT_EQ(Dimmed(MAINPANEL_SAVE), 0);
  EXPECT_EQ(Dimmed(MAINPANEL_START), 1);
  int menuDimmed = -1;
  GetMenuBarAttribute(menubar, MENUBAR_FILE_SAVETEST, ATTR_DIMMED, &menuDimmed);
  EXPECT_EQ(menuDimmed, 0);

  // Exit and Connect ask first; answered no, the test stays.
  hl::ClearPopupLog();
  // One answer is queued for each action and used up by it, so the two popups are logged in the
  // order Exit, then mode switch.
  hl::QueueAnswer(0);
  EXPECT_EQ(ExitQuorvel(), 0);
  hl::QueueAnswer(0);
  EXPECT_EQ(SetModeSwitch(MODESWITCH_CONNECT), MODESWITCH_REFUSED);
  const auto asked = hl::PopupLog();
  ASSERT_EQ(asked.size(), 2u) << Popups();
  EXPECT_EQ(asked[0].title, "Exit Strandline RUDU");
  EXPECT_EQ(asked[0].answer, "no");
  EXPECT_EQ(asked[1].title, "Mode Switch");
  EXPECT_EQ(
      asked[1].text,
      "A Test was run and not saved.  Continuing will lose the data.  Do you want to continue?");
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_OFFLINE);
  EXPECT_EQ(Locked(::Test.SampleCount), rows);
  EXPECT_EQ(::Test.AutoTestState, TEST_UNSAVED);

  // File > Save Test writes every row received, in order, with its time.
  hl::QueueFile(ExportPath("lost.txt").string());
  EXPECT_GE(hl::ChooseMenuItem(menubar, MENUBAR_FILE_SAVETEST), 0);
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test Saved.");
  EXPECT_EQ(::Test.AutoTestState, TEST_SAVED);
  EXPECT_EQ(Dimmed(MAINPANEL_SAVE), 1);
  // Saving on line moves the status to READY, but here there is no unit, so the program must still
  // be off line afterwards.
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_OFFLINE);

  const auto lines = ReadLines(ExportPath("lost.txt"));
  const auto heading = std::find(lines.begin(), lines.end(), "Time(Sec)\tLoad (Lbs)");
  ASSERT_NE(heading, lines.end());
  // With 60 rows the distance from the heading to the end is 62. It must be exact, because the
  // loop below reads heading[2 + i] for each row.
  ASSERT_EQ(lines.end() - heading, 2 + rows);  // the heading, a blank line, the rows
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Data Points\t" + std::to_string(rows)),
            lines.end());
  const std::vector<double> streamed = StreamedValues();
  auto at = std::find(streamed.begin(), streamed.end(), ::Test.Samples[SAMPLE_CURRENT][0]);
  ASSERT_NE(at, streamed.end());
  double time = 0.0;
  for (int i = 0; i < rows; i++) {
    const double value = ::Test.Samples[SAMPLE_CURRENT][i];
    // The search goes on from the previous match, and the step past it keeps one streamed reading
    // from serving two rows. Readings lost on the way are skipped, while a row out of order runs
    // to the end and fails.
    at = std::find(at, streamed.end(), value);
    ASSERT_NE(at, streamed.end()) << "row " << i << " is no streamed reading, or out of order";
    ++at;
    ASSERT_EQ(heading[2 + i], Format("%lf\t%lf", time, value)) << "row " << i;
    time += static_cast<double>(1.0f / 60.0f);
  }
}

// ---- automatic start and stop ------------------------------------------------------------------

struct AutoHalf {
  // The tests fill this in field order: {1, 0, 1, 100.0, 0.0} is a start when the reading goes
  // above 100, and {1, 3, 0, 0.0, 1.0} is a stop after 1 s. With item 3 the value is not entered,
  // and otherwise the time is not.
  int enabled;
  int item;       // 0 the reading, 3 time
  int condition;  // start only: the stop condition follows the two levels
  double value;
  double time;
};

int Visible(int control) {
  int visible = -1;
  GetCtrlAttribute(mainpanel, control, ATTR_VISIBLE, &visible);
  return visible;
}

// Asks for the panel itself, whereas Visible asks for a control of the main panel.
int PanelShown(int panel) {
  int visible = -1;
  GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
  return visible;
}

// Reads into an int, so it suits the enable switches and the condition. The levels and times on
// the panel are doubles and must not be read this way.
int AutoTestValue(int control) {
  int value = -1;
  GetCtrlVal(autotest, control, &value);
  return value;
}

// Test > Auto Start/Stop... from Connect, filled in as the user would, saved and closed. Returns
// what Save returned.
int SaveAutoTestSettings(const AutoHalf& start, const AutoHalf& stop) {
  // The mode is set directly, without connecting, because only the panel's behaviour matters here.
  // Choosing the menu item moves it on to CONFIG and closing the panel brings it back.
  QuorvelOpMode = OPMODE_CONNECTED;
  EXPECT_GE(hl::ChooseMenuItem(menubar, MENUBAR_TEST_AUTOSTARTSTOP), 0);
  EXPECT_EQ(PanelShown(autotest), 1);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONFIG) << "the panel is a setup panel";
  // Each half is switched on first, then its item is chosen, and only then the field that goes
  // with that item is filled in. A half that is off is left alone beyond its switch.
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_ENABLESTART, start.enabled), 0);
  if (start.enabled) {
    EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STARTITEMLOAD, start.item), 0);
    if (start.item == 3) {
      EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STARTTIME, start.time), 0);
    } else {
      EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STARTCONDITION, start.condition), 0);
      EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STARTVALUE, start.value), 0);
    }
  }
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_ENABLESTOP, stop.enabled), 0);
  if (stop.enabled) {
    EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STOPITEMLOAD, stop.item), 0);
    if (stop.item == 3)
      EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STOPTIME, stop.time), 0);
    else
      EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STOPVALUE, stop.value), 0);
  }
  // The result is kept until the end, since the panel has to be closed whether or not Save
  // accepted the settings; otherwise it would stay open and the mode would remain CONFIG for the
  // caller.
  const int saved = hl::Commit(autotest, AUTOTESTPANEL_SAVE);
  EXPECT_GE(hl::Commit(autotest, AUTOTESTPANEL_OK), 0);
  EXPECT_EQ(PanelShown(autotest), 0);
  EXPECT_EQ(QuorvelOpMode.load(), OPMODE_CONNECTED) << "setup mode left";
  return saved;
}

// A load ramp crosses the start level: the data receive timer starts recording, the display tick
// carries the start out (the rows before it are dropped), and the stop on time ends the test.
// Until Reset no second test starts, though the load stays above the level.
TEST_F(TestControlTest, AutomaticStartOnALevelAndStopOnTime) {
  ASSERT_EQ(SaveAutoTestSettings({1, 0, 1, 100.0, 0.0}, {1, 3, 0, 0.0, 1.0}), 0);
  EXPECT_EQ(Visible(MAINPANEL_STARTFRAME), 1);
  EXPECT_EQ(Visible(MAINPANEL_RESETFRAME), 1);
  EXPECT_EQ(Visible(MAINPANEL_STOPFRAME), 1);
  {
    const AutoTestSettings at = Locked(::Test.AutoTest);
    EXPECT_EQ(at.AutoStartEnabled, 1);
    EXPECT_EQ(at.StartItem, 0);
    EXPECT_EQ(at.AutoStartCondition, 1);
    EXPECT_EQ(at.AutoStartValue, 100.0);
    EXPECT_EQ(at.AutoStopEnabled, 1);
    EXPECT_EQ(at.StopItem, 3);
    EXPECT_EQ(at.AutoStopTime, 1.0);
  }

  StartStreaming();
  // The ramp is set once the stream runs, so that it climbs through the level of 100 while the
  // program is watching.
  Sim().setProfile(1, sim::LoadProfile::ramp(0.0, 600.0, 6.0));
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(Cell.Status) == STATUS_RUNNING; }, 5s));
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 12; }, 5s));
  // The flag is still up because no display tick has dealt with the start yet. UpdateGUI below
  // does so, and after the save the flag must be down.
  EXPECT_EQ(AutoTestStatusChanged.load(), 1);
  EXPECT_GT(::Test.Samples[SAMPLE_CURRENT][0], 100.0) << "the reading that fired is row 0";
  // At least 12 rows, about 0.2 s of readings. That margin lets a few new rows arrive during the
  // tick while the count afterwards is still clearly below this one.
  const int before = Locked(::Test.SampleCount);

  UpdateGUI();
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test started automatically.") << Popups();
  EXPECT_EQ(::Test.StartSource, TEST_AUTOMATICALLY);
  EXPECT_LT(Locked(::Test.SampleCount), before) << "rows before the display tick are dropped";
  EXPECT_EQ(std::string(::Test.TestDate).size(), 10u);
  EXPECT_EQ(Visible(MAINPANEL_RESETFRAME), 1);
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 1; }, 5s));
  // The record begins afresh at the display tick, so its first row is at time zero again, and its
  // reading is above the level because the load has kept rising.
  EXPECT_EQ(::Test.Samples[SAMPLE_TIME][0], 0.0);
  EXPECT_GT(::Test.Samples[SAMPLE_CURRENT][0], 100.0);

  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(Cell.Status) == STATUS_STOPPED; }, 5s));
  UpdateGUI();
  EXPECT_EQ(Text(MAINPANEL_MESSAGE), "Test stopped automatically. Click Save to save data.");
  const int rows = Locked(::Test.SampleCount);
  ASSERT_GE(rows, 2);
  EXPECT_GT(::Test.Samples[SAMPLE_TIME][rows - 1], 1.0) << "the last row is the first past 1 s";
  EXPECT_LE(::Test.Samples[SAMPLE_TIME][rows - 2], 1.0);
  EXPECT_EQ(Dimmed(MAINPANEL_RESET), 0);

  hl::QueueFile(ExportPath("auto-level.txt").string());
  Press(MAINPANEL_SAVE);
  EXPECT_EQ(::Test.AutoTestState, TEST_SAVED);
  // About 18 readings pass in 0.3 s, all above the start level, so a start that was still armed
  // would have fired by now.
  Delay(0.3);  // readings above the level keep coming
  EXPECT_EQ(Locked(Cell.Status), STATUS_READY) << "no second start before Reset";
  EXPECT_EQ(AutoTestStatusChanged.load(), 0);
  hl::ClearPopupLog();
  Press(MAINPANEL_START);
  ASSERT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(
      hl::PopupLog()[0].text,
      "Auto Start is enabled.  You must click the Reset button before beginning another test.");

  Press(MAINPANEL_RESET);
  // Readings above the level keep coming, so the re-armed start may already have fired: the
  // saved test is gone either way.
  EXPECT_NE(Locked(::Test.AutoTestState), TEST_SAVED);
  EXPECT_TRUE(rudu::test::WaitFor([] { return Locked(Cell.Status) == STATUS_RUNNING; }, 5s))
      << "Reset arms the automatic start again";
}

TEST_F(TestControlTest, AutoStartPanelRefusesAStartTimeAfterTheStopTime) {
  // In force first: a start on a level, whose frames are shown.
  ASSERT_EQ(SaveAutoTestSettings({1, 0, 1, 10.0, 0.0}, {1, 0, 0, 100.0, 0.0}), 0);
  EXPECT_EQ(Locked(::Test.AutoTest).AutoStopCondition, 1) << "stop level above the start level";
  EXPECT_EQ(Visible(MAINPANEL_STARTFRAME), 1);
  // Operable beforehand, so that finding it dimmed after the refused settings is a change made by
  // Save.
  SetCtrlAttribute(mainpanel, MAINPANEL_RESET, ATTR_DIMMED, 0);

  hl::ClearPopupLog();
  // A start after 5 s cannot come before a stop at 3 s. Save returns -1 and drops the start half,
  // yet takes over the stop half with its 3 s, which is why the two are checked separately below.
  EXPECT_EQ(SaveAutoTestSettings({1, 3, 0, 0.0, 5.0}, {1, 3, 0, 0.0, 3.0}), -1);
  ASSERT_EQ(hl::PopupLog().size(), 1u);
  EXPECT_EQ(hl::PopupLog()[0].title, "Auto Start");
  EXPECT_EQ(hl::PopupLog()[0].text,
            "Start Time cannot be greater than Stop Time.  Please enter valid times.");
  const AutoTestSettings at = Locked(::Test.AutoTest);
  EXPECT_EQ(at.AutoStartEnabled, 0);
  EXPECT_EQ(at.AutoStopEnabled, 1);
  EXPECT_EQ(at.AutoStopTime, 3.0);
  EXPECT_EQ(Visible(MAINPANEL_STARTFRAME), 0);
  EXPECT_EQ(Visible(MAINPANEL_RESETFRAME), 0);
  EXPECT_EQ(Dimmed(MAINPANEL_RESET), 1);
  EXPECT_EQ(AutoTestValue(AUTOTESTPANEL_ENABLESTART), 0);

  // Levels swapped: the stop condition turns to "less than" by itself.
  QuorvelOpMode = OPMODE_CONNECTED;
  ASSERT_GE(hl::ChooseMenuItem(menubar, MENUBAR_TEST_AUTOSTARTSTOP), 0);
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_ENABLESTART, 1), 0);
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STARTITEMLOAD, 0), 0);
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STOPITEMLOAD, 0), 0);
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STARTVALUE, 100.0), 0);
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STOPVALUE, 10.0), 0);
  // The condition follows the two levels: a stop at 10 lies below the start at 100, so it becomes
  // 0, where the first settings, with 10 and 100, gave 1.
  EXPECT_EQ(AutoTestValue(AUTOTESTPANEL_STOPCONDITION), 0);
  EXPECT_GE(hl::CommitValue(autotest, AUTOTESTPANEL_STOPCONDITION, 1), 0);
  EXPECT_EQ(AutoTestValue(AUTOTESTPANEL_STOPCONDITION), 0) << "the button is not the user's to set";
  // Edits go to TempAutoTest, and the settings in force in Test.AutoTest change only with Save.
  // Closing the panel without it must leave the start disabled.
  EXPECT_EQ(TempAutoTest.AutoStopCondition, 0);
  EXPECT_GE(hl::ClosePanel(autotest), 0);
  EXPECT_EQ(PanelShown(autotest), 0);
  EXPECT_EQ(Locked(::Test.AutoTest).AutoStartEnabled, 0) << "closed without Save";
}

TEST_F(TestControlTest, GoingOfflineResetsTheAutomaticSettings) {
  // The start level of 5000 is far above the 1000 Lbs rating set in SetUp, so that no test starts
  // by itself while the mode is being switched.
  ASSERT_EQ(SaveAutoTestSettings({1, 0, 1, 5000.0, 0.0}, {1, 3, 0, 0.0, 10.0}), 0);
  StartStreaming();
  EXPECT_EQ(SetModeSwitch(MODESWITCH_OFFLINE), 0) << Popups();
  // The settings must be gone in all three places: the record, the frames on the main panel and
  // the switches on the settings panel, which would otherwise show a start that is no longer
  // armed.
  const AutoTestSettings at = Locked(::Test.AutoTest);
  EXPECT_EQ(at.AutoStartEnabled, 0);
  EXPECT_EQ(at.AutoStopEnabled, 0);
  EXPECT_EQ(Visible(MAINPANEL_STARTFRAME), 0);
  EXPECT_EQ(Visible(MAINPANEL_STOPFRAME), 0);
  EXPECT_EQ(Visible(MAINPANEL_RESETFRAME), 0);
  EXPECT_EQ(AutoTestValue(AUTOTESTPANEL_ENABLESTART), 0);
  EXPECT_EQ(AutoTestValue(AUTOTESTPANEL_ENABLESTOP), 0);
}

// The whole way a user takes: the switch from Offline to Connect (the unit's setup is read from
// the simulated unit) and to Test, Start, Stop and Save; the header describes that unit.
TEST_F(TestControlTest, FromOfflineThroughTheModeSwitchToAnExport) {
  // All handles are cleared before the first load, so if an ASSERT ends the loop early, the
  // remaining ones are 0 and not handles from an earlier test. SetUp loads only the main and the
  // auto start/stop panel.
  for (int* panel : {&helppanel, &waitpanel, &limitpanel, &cal, &caloptions, &cellsetup,
                     &sensorsetup, &samplearea, &refinedata})
    *panel = 0;
  const std::pair<int*, int> more[] = {
      {&helppanel, HELPPANEL},          {&waitpanel, WAITPANEL},
      {&limitpanel, AUTORELAYPANEL},    {&cal, CALPANEL},
      {&caloptions, CALOPTIONSPANEL},   {&cellsetup, UNITSETUPPANEL},
      {&sensorsetup, SENSORSETUPPANEL}, {&samplearea, SAMPLEAREAPANEL},
      {&refinedata, REFINEDATAPANEL}};
  for (const auto& [handle, resource] : more) {
    *handle = LoadPanel(0, "Strandline.uir", resource);
    ASSERT_GT(*handle, 0) << GetUILoadError();
  }
  // Throws away what SetUp put into Cell except the address needed to reach the unit. The serial
  // number, name and calibration found in the export below must therefore have been read from the
  // simulated unit.
  rudu::test::UnderDataLock([] {
    InitQuorvelCell(Cell);
    Cell.Address = 1;
    Cell.Status = STATUS_NO_UNIT;
  });
  QuorvelOpMode = OPMODE_OFFLINE;
  SetMainPanelAndMenus(STATUS_NO_UNIT);
  Sim().setProfile(1, sim::LoadProfile::ramp(5.0, 65.0, 60.0));

  // Goes through the switch on the panel, so its callback does the connecting. Test mode is
  // reached from Connect, and each mode is asserted before the next step depends on it.
  ASSERT_GE(hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, MODESWITCH_CONNECT), 0) << Popups();
  ASSERT_EQ(QuorvelOpMode, OPMODE_CONNECTED) << Popups() << Text(MAINPANEL_MESSAGE);
  ASSERT_GE(hl::CommitValue(mainpanel, MAINPANEL_MODESWITCH, MODESWITCH_TEST), 0) << Popups();
  ASSERT_EQ(QuorvelOpMode, OPMODE_STREAMING) << Popups() << Text(MAINPANEL_MESSAGE);

  PressFor(MAINPANEL_START, "Test started manually.");
  ASSERT_TRUE(rudu::test::WaitFor([] { return Locked(::Test.SampleCount) >= 30; }, 5s));
  Press(MAINPANEL_STOP);
  hl::QueueFile(ExportPath("bench.txt").string());
  Press(MAINPANEL_SAVE);
  ASSERT_EQ(Text(MAINPANEL_MESSAGE), "Test Saved.") << Popups();

  const auto lines = ReadLines(ExportPath("bench.txt"));
  const int rows = ::Test.SampleCount;
  // Only the lines that describe the unit and its sensor are listed, along with the row count and
  // the heading. They are looked up anywhere in the file, so other header lines may change without
  // touching this test.
  const std::vector<std::string> unitLines = {
      "Morvane Firmware Version\t7.03",
      "Morvane Serial Number\t100200",
      "Morvane Name\tRUDU1",
      "Morvane Active Sensor\t1",
      "Morvane Sampling Rate\t60",
      "Sensor Serial Number\tLC001234",
      "Sensor Calibration\t2 Pt",
      "Sensor Rating\t1000.00000 Lbs ",
      "Data Points\t" + std::to_string(rows),
      "Time(Sec)\tLoad (Lbs)",
  };
  for (const auto& line : unitLines)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing: " << line;
  ASSERT_GE(lines.size(), static_cast<size_t>(rows));
  // The last line of the file must be the last recorded row, formatted from the same stored time
  // and reading.
  EXPECT_EQ(lines.back(), Format("%lf\t%lf", ::Test.Samples[SAMPLE_TIME][rows - 1],
                                 ::Test.Samples[SAMPLE_CURRENT][rows - 1]));
}

// The unit the unit streams in for each ring and test unit.
TEST(DeviceStreamUnitTest, FollowsTheRingAndTheUserUnitsBase) {
  // ring and u are passed to DeviceStreamUnit, base goes into the preferences, and d is the result
  // expected. base counts only where u is UNIT_USER: the load ring with UNIT_KG and a base of
  // UNIT_LBS still gives UNIT_KG.
  struct Row {
    int ring, u, base, d;
  };
  const Row rows[] = {
      {MAINPANEL_LOADUNITS, UNIT_PSI_STAR, UNIT_LBS, UNIT_LBS},
      {MAINPANEL_LOADUNITS, UNIT_MPA_STAR, UNIT_LBS, UNIT_LBS},
      {MAINPANEL_LOADUNITS, UNIT_USER, UNIT_PSI_STAR, UNIT_LBS},
      {MAINPANEL_LOADUNITS, UNIT_USER, UNIT_MPA_STAR, UNIT_LBS},
      {MAINPANEL_LOADUNITS, UNIT_USER, UNIT_KG, UNIT_KG},
      {MAINPANEL_LOADUNITS, UNIT_KG, UNIT_LBS, UNIT_KG},
      {MAINPANEL_PRESSUREUNITS, UNIT_MPA, UNIT_LBS, UNIT_PSI},
      {MAINPANEL_PRESSUREUNITS, UNIT_USER, UNIT_MPA, UNIT_PSI},
      {MAINPANEL_PRESSUREUNITS, UNIT_USER, UNIT_PSI, UNIT_PSI},
      {MAINPANEL_EXTNUNITS, UNIT_USER, UNIT_MM, UNIT_MM},
      {MAINPANEL_TORQUEUNITS, UNIT_USER, UNIT_MVV, UNIT_MVV},
      {MAINPANEL_TORQUEUNITS, UNIT_NM, UNIT_LBS, UNIT_NM},
  };
  for (const Row& r : rows) {
    // Zeroed for each row, so that nothing but the base differs between the preferences of two
    // rows.
    UserPrefsRecord prefs{};
    prefs.UserUnitsBase = static_cast<unsigned char>(r.base);
    // The message names ring, unit and base, since the loop would otherwise not show which row of
    // the table failed.
    EXPECT_EQ(DeviceStreamUnit(r.ring, r.u, &prefs), r.d)
        << "ring " << r.ring << " unit " << r.u << " base " << r.base;
  }
}

}  // namespace
