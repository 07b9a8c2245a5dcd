// Sensor setup files (*.set) and unit setup files (*.cst) through the two setup panels, with the
// file dialogs answered by the headless front end: byte images, round trips, and damaged or
// mistaken files refused whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "setup/CellSetupCallbacks.h"
#include "setup/SensorSetupCallbacks.h"
#include "tests/setup/SetupFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/SpecialFiles.h"

namespace hl = rudu::headless;
using rudu::test::Bytes;
using rudu::test::CtrlDouble;
using rudu::test::CtrlInt;
using rudu::test::Get;
using rudu::test::Put;
using rudu::test::ReadBytes;
using rudu::test::WriteBytes;
using setup_test::SetupPanelTest;

namespace {

// Saves and loads setup files through the sensor and unit panels and compares them byte by byte.
// Both formats begin with these seven bytes, followed by the raw record: 56 bytes for a sensor and
// 36 for a unit, so the files are 63 and 43 bytes long. The tests queue a path as the dialog's
// answer, commit Save or Load, then read the popup log, the message line and the file. Loading
// fills only the panel and its working copy; Activate is what reaches Cell and the unit.
const Bytes kHeader = {'2', '0', '0', ' ', 'b', 0, 0};

class SetupFilesTest : public SetupPanelTest {
 protected:
  // The folder lies under the stack's own home, so the stack must be set up before this is called.
  std::string Folder(const char* name) {
    const std::string folder = Stack().home() + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }
  // The popups' titles and first lines since the last ClearPopupLog, files included.
  std::vector<std::string> Popups() {
    std::vector<std::string> out;
    for (const auto& p : rudu::test::Popups()) {
      // File dialogs are logged beside messages; they get a prefix and their title only, so a test
      // can check that the dialog came before the error.
      if (p.kind == "file")
        out.push_back("file " + p.title);
      else
        out.push_back(p.title + ": " + p.text.substr(0, p.text.find('\n')));
    }
    return out;
  }
  // Returns what follows the first line of the first message popup that has one, where the
  // refusal's reason stands. Since the first match wins, clear the log before the action being
  // checked.
  std::string SecondLine() {
    for (const auto& p : rudu::test::Popups())
      if (p.kind == "message" && p.text.find('\n') != std::string::npos)
        return p.text.substr(p.text.find('\n') + 1);
    return "";
  }
  // Each panel supplies its own load and message line, so CheckSpecialFiles can serve both.
  virtual void LoadFrom(const std::string& path) = 0;
  virtual std::string PanelMessage() = 0;

  // A file dialog can hand back anything the folder holds: a FIFO, a folder or a link to a device
  // is refused at once, naming the file and what it is, on the popup and the message line.
  void CheckSpecialFiles(const std::string& name, const std::string& dialogTitle) {
    for (const rudu::test::SpecialFile& special : rudu::test::SpecialFiles()) {
      SCOPED_TRACE(special.kind);
      const std::string path = folder_ + "/" + name;
      special.make(path);
      // An ordinary open of a FIFO for reading would block until a writer appears, so the load
      // must return by itself.
      EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting([&] { LoadFrom(path); }, path));
      // LoadFrom clears the log first, so the list holds just this dialog and its refusal.
      EXPECT_EQ(Popups(),
                (std::vector<std::string>{dialogTitle, "Load Setup: Unable to open file."}));
      EXPECT_EQ(SecondLine(), "The file \"" + path + "\" was refused: " + special.reason + ".");
      EXPECT_NE(PanelMessage().find(name + ": " + special.reason), std::string::npos)
          << PanelMessage();
      // The next kind is made under the same name, so the path must be free again.
      std::filesystem::remove(path);
    }
  }
  // Filled by each derived SetUp; CheckSpecialFiles puts its files here.
  std::string folder_;
};

// ---- sensor setup files ------------------------------------------------------------------------

class SensorSetupFilesTest : public SetupFilesTest {
 protected:
  void SetUp() override {
    // The base part comes first: Open needs the loaded panels and Folder needs the stack's home.
    SetupFilesTest::SetUp();
    Open(MENUBAR_MORVANE_SENSORSETUP);
    folder_ = Folder("SensorSetups");
  }
  void Type(int control, const rudu::ui::Value& value) {
    rudu::ui::SetValue(sensorsetup, control, value);
  }
  void SaveAs(const std::string& path) {
    // Queued before the commit, because the panel asks for the path while its Save callback runs.
    // An empty path stands for a cancelled dialog. The popup log is left alone here, unlike in
    // LoadFrom.
    hl::QueueFile(path);
    hl::Commit(sensorsetup, SENSORSETUPPANEL_SAVE);
  }
  void LoadFrom(const std::string& path) override {
    hl::ClearPopupLog();
    hl::QueueFile(path);
    hl::Commit(sensorsetup, SENSORSETUPPANEL_LOAD);
  }
  std::string PanelMessage() override { return Text(sensorsetup, SENSORSETUPPANEL_MESSAGE); }

  // A file saved from the panel: filter 16, digits 2, 0.5 / 4.5 / -3.5 V, base 250, label "AB".
  Bytes SavedFile(const std::string& path) {
    Type(SENSORSETUPPANEL_FILTER, 16);
    SetCtrlIndex(sensorsetup, SENSORSETUPPANEL_DIGITS, 2);
    Type(SENSORSETUPPANEL_ZEROVOLTS, 0.5);
    Type(SENSORSETUPPANEL_MAXVOLTS, 4.5);
    Type(SENSORSETUPPANEL_MINVOLTS, -3.5);
    Type(SENSORSETUPPANEL_PERCENTBASE, 250.0);
    // Committed rather than typed, so the panel reacts to the flag and enables the label before it
    // is filled.
    hl::CommitValue(sensorsetup, SENSORSETUPPANEL_DEFAULTLABEL, 0);
    Type(SENSORSETUPPANEL_LCDLABEL, "AB");
    SaveAs(path);
    return ReadBytes(path);
  }
};

TEST_F(SensorSetupFilesTest, SavedFileHoldsThePanelAndLoadsBackByteForByte) {
  const Bytes saved = SavedFile(folder_ + "/bench.set");
  EXPECT_EQ(PanelMessage(), "Sensor setup is saved.");
  // 7 header bytes and a 56-byte record. The offsets below are 7 plus the field's place in the
  // record, alignment gaps included: the base value sits at 7 + 32 = 39.
  ASSERT_EQ(saved.size(), 63u);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 7), kHeader);
  // Both gains are derived from the voltages: (4.5 - 0.5) / 10 and (0.5 + 3.5) / 10.
  EXPECT_FLOAT_EQ(Get<float>(saved, 7), 0.4f);
  EXPECT_FLOAT_EQ(Get<float>(saved, 11), 0.4f);
  EXPECT_EQ(Get<int16_t>(saved, 15), 1638);
  // The zero voltage is stored beside the 1638 counts made from it, so loading can show what was
  // typed without converting back.
  EXPECT_FLOAT_EQ(Get<float>(saved, 19), 0.5f);
  EXPECT_EQ(saved[31], 16);
  EXPECT_EQ(saved[32], 2);
  EXPECT_EQ(saved[33], Cell.Sensor[1].Setup.Units);
  EXPECT_DOUBLE_EQ(Get<double>(saved, 39), 250.0);
  EXPECT_EQ(Get<int>(saved, 47), 0);
  // Two typed characters padded with blanks to the five the record holds.
  EXPECT_EQ(std::string(saved.begin() + 51, saved.begin() + 56), "AB   ");
  // Saving does not activate.
  EXPECT_EQ(Cell.Sensor[1].Setup.Filter, 0);

  // Other values on the panel, then the file: the panel shows the file again, and saving it
  // once more writes the same bytes.
  Type(SENSORSETUPPANEL_FILTER, 3);
  Type(SENSORSETUPPANEL_PERCENTBASE, 9.0);
  Type(SENSORSETUPPANEL_LCDLABEL, "ZZZZ");
  LoadFrom(folder_ + "/bench.set");
  EXPECT_EQ(PanelMessage(), "Sensor setup is loaded.");
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_FILTER), 16);
  EXPECT_DOUBLE_EQ(CtrlDouble(sensorsetup, SENSORSETUPPANEL_PERCENTBASE), 250.0);
  // The panel shows four of the five stored characters, blanks included.
  EXPECT_EQ(Text(sensorsetup, SENSORSETUPPANEL_LCDLABEL), "AB  ");
  EXPECT_EQ(Cell.Sensor[1].Setup.Filter, 0) << "loading does not activate";
  SaveAs(folder_ + "/again.set");
  // Equality of the whole file also covers the gaps between fields, so those must be written the
  // same way each time.
  EXPECT_EQ(ReadBytes(folder_ + "/again.set"), saved);
}

TEST_F(SensorSetupFilesTest, FileUnitDoesNotChangeTheStreamingUnitOnActivate) {
  Bytes file = SavedFile(folder_ + "/kg.set");
  const unsigned char units = Cell.Sensor[1].Setup.Units;
  // Offset 33 is the unit. Picking whichever of Kg and Lbs is not in use makes sure the file
  // disagrees with the stream.
  file[33] = units == UNIT_KG ? UNIT_LBS : UNIT_KG;
  WriteBytes(folder_ + "/kg.set", file);
  LoadFrom(folder_ + "/kg.set");
  ASSERT_EQ(PanelMessage(), "Sensor setup is loaded.");
  hl::Commit(sensorsetup, SENSORSETUPPANEL_ACTIVATE);
  EXPECT_EQ(PanelMessage(), "Sensor setup is active.");
  // The filter proves that the file's values were activated, so the unchanged unit is not just the
  // result of a load that did nothing.
  EXPECT_EQ(Cell.Sensor[1].Setup.Filter, 16);
  EXPECT_EQ(Cell.Sensor[1].Setup.Units, units);
}

TEST_F(SensorSetupFilesTest, CancelledOrFailedDialogsLeaveThePanelAsItWas) {
  // A value that differs from the default, so a panel refilled by mistake would be noticed.
  Type(SENSORSETUPPANEL_FILTER, 7);
  LoadFrom("");
  EXPECT_EQ(PanelMessage(), "User cancelled load setup.");
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_FILTER), 7);

  // A file whose path is longer than a file dialog can hand back.
  std::string deep = folder_;
  // Three folders of 200 characters add over 600 to the path, while each name stays within the
  // usual limit of 255 that lets it be created.
  for (int i = 0; i < 3; i++) deep += "/" + std::string(200, 'x');
  std::filesystem::create_directories(deep);
  // The file really exists, so the refusal is due to the length of its path.
  std::ofstream(deep + "/long.set") << "x";
  LoadFrom(deep + "/long.set");
  EXPECT_EQ(Popups(), (std::vector<std::string>{"file Load Sensor Setup",
                                                "Load Setup: Unable to load setup file."}));
  EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_FILTER), 7);

  hl::ClearPopupLog();
  SaveAs("");
  EXPECT_EQ(PanelMessage(), "User cancelled save setup.");
  SaveAs(folder_ + "/no/such/folder/x.set");
  // Two dialogs are listed because SaveAs does not clear the log: one from the cancelled save, one
  // from this save.
  EXPECT_EQ(Popups(), (std::vector<std::string>{"file Save Sensor Setup", "file Save Sensor Setup",
                                                "Save Setup: Unable to open file."}));
  EXPECT_EQ(SecondLine(), "The file \"" + folder_ +
                              "/no/such/folder/x.set\" was not saved: it cannot be created in "
                              "its folder (No such file or directory).");
  EXPECT_EQ(PanelMessage(),
            "Unable to save setup. x.set: it cannot be created in its folder (No such file or "
            "directory).");
}

struct DamagedFile {
  const char* name;
  // Edits a copy of a good file in place, and may change its length too.
  std::function<void(Bytes&)> damage;
  const char* reason;  // a part of the second line of the popup
};

TEST_F(SensorSetupFilesTest, DamagedFilesAreRefusedWhole) {
  // Each case starts from this accepted file, so its one change is what causes the refusal.
  const Bytes good = SavedFile(folder_ + "/good.set");
  // Limits are tried just past their edge: filter 129 where 128 is allowed, 10.001 V where 10 is.
  // 3e38 is still a finite float, so a test for finite numbers would let it through and the range
  // check has to catch it. 1e300 fits the file's double but not the float the unit keeps. The zero
  // byte replaces the B of "AB", leaving blanks behind it, so it is inside the text and not its
  // end.
  const DamagedFile cases[] = {
      {"OneByteShort", [](Bytes& b) { b.pop_back(); }, "62 bytes"},
      {"UnitSetupSize", [](Bytes& b) { b.resize(43); }, "43 bytes"},
      {"Header", [](Bytes& b) { b[0] = '1'; }, "header"},
      {"FilterAbove128", [](Bytes& b) { b[31] = 129; }, "filter averaging is 129"},
      {"DigitsNotInTheRing", [](Bytes& b) { b[32] = 6; }, "display precision is 6"},
      {"LabelFlagTwo", [](Bytes& b) { Put<int>(b, 47, 2); }, "default label flag"},
      {"GainNotFinite", [](Bytes& b) { Put(b, 7, std::numeric_limits<float>::quiet_NaN()); },
       "positive gain"},
      {"BaseTooSmall", [](Bytes& b) { Put(b, 39, 1e-10); }, "base per-cent value"},
      {"BaseNotANumber", [](Bytes& b) { Put(b, 39, std::numeric_limits<double>::quiet_NaN()); },
       "base per-cent value"},
      {"OffsetAboveTenVolts", [](Bytes& b) { Put(b, 19, 10.5f); }, "zero reading voltage"},
      {"MaxJustAboveTenVolts", [](Bytes& b) { Put(b, 23, 10.001f); },
       "the maximum reading voltage is 10.001 V, outside -10 to 10 V"},
      {"MaxFiftyVolts", [](Bytes& b) { Put(b, 23, 50.0f); }, "maximum reading voltage is 50 V"},
      {"MinJustBelowMinusTen", [](Bytes& b) { Put(b, 27, -10.001f); },
       "minimum reading voltage is -10.001 V"},
      {"MinHuge", [](Bytes& b) { Put(b, 27, 3e38f); }, "minimum reading voltage is 3e+38 V"},
      {"LabelControlByte", [](Bytes& b) { b[52] = 0x07; }, "display label"},
      {"LabelHighByte", [](Bytes& b) { b[51] = 0xC3; }, "display label"},
      {"LabelZeroByteInside", [](Bytes& b) { b[52] = 0; },
       "the display label holds a zero byte inside its text"},
      {"BaseHuge", [](Bytes& b) { Put(b, 39, 1e300); },
       "the base per-cent value is 1e+300, beyond the unit's largest number"},
  };
  for (const DamagedFile& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.damage(file);
    WriteBytes(folder_ + "/bad.set", file);
    // 9 and 3.0 differ from the file's 16 and 250, so a partly loaded file would show.
    Type(SENSORSETUPPANEL_FILTER, 9);
    Type(SENSORSETUPPANEL_PERCENTBASE, 3.0);
    // Emptied so that the message of the previous case cannot satisfy the checks below.
    rudu::ui::SetValue(sensorsetup, SENSORSETUPPANEL_MESSAGE, "");

    LoadFrom(folder_ + "/bad.set");
    EXPECT_EQ(Popups(), (std::vector<std::string>{"file Load Sensor Setup",
                                                  "Load Setup: Unable to open file."}));
    // rfind from position 0 finds a match only at the start, so this is a test of the prefix; the
    // reason is searched for separately.
    EXPECT_EQ(SecondLine().rfind("The file \"" + folder_ + "/bad.set\" was refused: ", 0), 0u)
        << SecondLine();
    EXPECT_NE(SecondLine().find(c.reason), std::string::npos) << SecondLine();
    EXPECT_EQ(CtrlInt(sensorsetup, SENSORSETUPPANEL_FILTER), 9);
    EXPECT_DOUBLE_EQ(CtrlDouble(sensorsetup, SENSORSETUPPANEL_PERCENTBASE), 3.0);
    EXPECT_EQ(PanelMessage().rfind("Unable to load setup. bad.set: ", 0), 0u) << PanelMessage();
    EXPECT_NE(PanelMessage().find(c.reason), std::string::npos) << PanelMessage();
    // A refused file must be left as it was, not repaired or rewritten.
    EXPECT_EQ(ReadBytes(folder_ + "/bad.set"), file);
  }
  // Nothing of a refused file reaches the unit: Activate sends what the panel shows.
  hl::Commit(sensorsetup, SENSORSETUPPANEL_ACTIVATE);
  EXPECT_EQ(PanelMessage(), "Sensor setup is active.");
  EXPECT_EQ(Cell.Sensor[1].Setup.Filter, 9);
  // 4.5 V is still the value typed in SavedFile, although some refused files carried 10.001 or 50
  // V at this place.
  EXPECT_FLOAT_EQ(Cell.Sensor[1].Setup.AOutPosFullScale, 4.5f);
}

TEST_F(SensorSetupFilesTest, SpecialAndWriteProtectedFilesAreRefusedWithTheirReason) {
  CheckSpecialFiles("x.set", "file Load Sensor Setup");

  const Bytes protectedFile = SavedFile(folder_ + "/kept.set");
  ASSERT_EQ(::chmod((folder_ + "/kept.set").c_str(), 0444), 0);
  // Changed so that a save which got through would alter the file's bytes.
  Type(SENSORSETUPPANEL_FILTER, 99);
  // SecondLine takes the first matching popup, so the ones from the special files have to go.
  hl::ClearPopupLog();
  SaveAs(folder_ + "/kept.set");
  EXPECT_EQ(SecondLine(), "The file \"" + folder_ +
                              "/kept.set\" was not saved: it is write-protected (Permission "
                              "denied).");
  EXPECT_EQ(PanelMessage(),
            "Unable to save setup. kept.set: it is write-protected (Permission denied).");
  EXPECT_EQ(ReadBytes(folder_ + "/kept.set"), protectedFile);
  struct stat st {};
  ASSERT_EQ(::stat((folder_ + "/kept.set").c_str(), &st), 0);
  // The mode is checked as well as the bytes: a save that replaced the file with a new one would
  // probably lose it.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// ---- unit setup files --------------------------------------------------------------------------

class CellSetupFilesTest : public SetupFilesTest {
 protected:
  void SetUp() override {
    SetupFilesTest::SetUp();
    Open(MENUBAR_MORVANE_UNITSETUP);
    folder_ = Folder("MorvaneSetups");
  }
  void SaveAs(const std::string& path) {
    hl::QueueFile(path);
    hl::Commit(cellsetup, UNITSETUPPANEL_SAVE);
  }
  void LoadFrom(const std::string& path) override {
    hl::ClearPopupLog();
    hl::QueueFile(path);
    hl::Commit(cellsetup, UNITSETUPPANEL_LOAD);
  }
  std::string PanelMessage() override { return Text(cellsetup, UNITSETUPPANEL_MESSAGE); }
};

TEST_F(CellSetupFilesTest, SavedFileHoldsZerosForWhatBelongsToTheUnit) {
  // These are nonzero in the unit, as is the Auto ID state set below, so zeros in the file prove
  // that they were left out on purpose.
  ASSERT_EQ(Cell.Setup.UnitSerialNumber, 204801u);
  ASSERT_EQ(Cell.Setup.ActiveSensor, 1);
  Cell.Setup.AutoIDState = 1;
  SaveAs(folder_ + "/bench.cst");
  EXPECT_EQ(PanelMessage(), "Morvane setup is saved.");
  const Bytes saved = ReadBytes(folder_ + "/bench.cst");
  // 7 header bytes and a 36-byte record. The name takes 8 bytes from 11 to 18, and the 16-bit
  // period at 31 is followed by a gap of two, which puts the next int at 35.
  ASSERT_EQ(saved.size(), 43u);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 7), kHeader);
  EXPECT_EQ(Get<uint32_t>(saved, 7), 0u) << "serial number";
  EXPECT_STREQ(reinterpret_cast<const char*>(saved.data() + 11), "BENC1");
  EXPECT_EQ(Get<int>(saved, 19), 1);
  EXPECT_FLOAT_EQ(Get<float>(saved, 23), 2.5f);
  EXPECT_EQ(Get<int>(saved, 27), 1);
  EXPECT_EQ(Get<uint16_t>(saved, 31), 1800);
  EXPECT_EQ(Get<int>(saved, 35), 0);
  EXPECT_EQ(saved[39], 0) << "Auto ID state";
  EXPECT_EQ(saved[40], 0) << "active sensor";

  // Back from the file and saved again: the same bytes.
  rudu::ui::SetValue(cellsetup, UNITSETUPPANEL_NAME, "XX");
  LoadFrom(folder_ + "/bench.cst");
  EXPECT_EQ(PanelMessage(), "Morvane setup is loaded.");
  EXPECT_EQ(Text(cellsetup, UNITSETUPPANEL_NAME), "BENC1");
  SaveAs(folder_ + "/again.cst");
  EXPECT_EQ(ReadBytes(folder_ + "/again.cst"), saved);
}

TEST_F(CellSetupFilesTest, LoadedFileKeepsThisUnitsSerialNumberAndTakesEffectOnlyByActivate) {
  Bytes file = kHeader;
  // Zero-fills the record, so the gaps and the fields not set below have known values.
  file.resize(43, 0);
  // A foreign serial number, which the load must ignore in favour of 204801.
  Put<uint32_t>(file, 7, 777777);
  // Six bytes include the terminator, without which the name could be refused.
  std::memcpy(file.data() + 11, "OTHER", 6);
  Put<int>(file, 19, 0);
  Put<float>(file, 23, 1.5f);
  Put<int>(file, 27, 0);
  Put<uint16_t>(file, 31, 600);
  Put<int>(file, 35, 0);
  WriteBytes(folder_ + "/other.cst", file);

  LoadFrom(folder_ + "/other.cst");
  EXPECT_EQ(PanelMessage(), "Morvane setup is loaded.");
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_SERIALNUMBER), 204801);
  // CurrentCellSetup is the panel's working copy; it keeps this unit's serial number, while the
  // other fields come from the file.
  EXPECT_EQ(CurrentCellSetup.UnitSerialNumber, 204801u);
  EXPECT_EQ(Text(cellsetup, UNITSETUPPANEL_NAME), "OTHER");
  EXPECT_EQ(CtrlInt(cellsetup, UNITSETUPPANEL_TEMPCOMPPERIOD), 600);
  // Loading stops at the working copy: Cell still has the old name until Activate.
  EXPECT_STREQ(Cell.Setup.UnitName, "BENC1");

  hl::Commit(cellsetup, UNITSETUPPANEL_ACTIVATE);
  EXPECT_EQ(PanelMessage(), "Morvane setup is active.");
  EXPECT_STREQ(Cell.Setup.UnitName, "OTHER");
  EXPECT_EQ(Cell.Setup.UnitSerialNumber, 204801u);
  EXPECT_EQ(Unit().settings.tempCompPeriod, 600);
  // Also checked in the simulator, since Activate must not give one unit the identity of another.
  EXPECT_EQ(Unit().settings.serialNumber, 204801u);
}

TEST_F(CellSetupFilesTest, CancelledLoadRefillsThePanelFromTheUnitSetup) {
  // Unlike the sensor panel, which keeps unsaved edits when a load is cancelled, this panel is
  // refilled from Cell.Setup and the edit is lost.
  rudu::ui::SetValue(cellsetup, UNITSETUPPANEL_NAME, "EDIT");
  LoadFrom("");
  EXPECT_EQ(PanelMessage(), "User cancelled load setup.");
  EXPECT_EQ(Text(cellsetup, UNITSETUPPANEL_NAME), "BENC1");
  SaveAs("");
  EXPECT_EQ(PanelMessage(), "User canceled save setup.");
}

// A sensor setup file offered as a unit setup: 63 bytes of another layout.
Bytes SensorSetupBytes() {
  // The header is genuine, so the length of 63 instead of 43 is what gives the file away.
  Bytes b = kHeader;
  b.resize(63, 0x41);
  return b;
}

TEST_F(CellSetupFilesTest, DamagedOrMistakenFilesAreRefusedWhole) {
  SaveAs(folder_ + "/good.cst");
  const Bytes good = ReadBytes(folder_ + "/good.cst");
  ASSERT_EQ(good.size(), 43u);
  // Mode fields are tried just outside their values or below zero, voltages past 10 V and as
  // infinity. Filling the eight name bytes with N leaves no terminator, so reading it as a string
  // would run on into the next field. The name bytes 0x1B and 0xE9 cover control characters and
  // those above ASCII.
  const DamagedFile cases[] = {
      {"SensorSetupFile", [](Bytes& b) { b = SensorSetupBytes(); }, "63 bytes"},
      {"OneByteShort", [](Bytes& b) { b.pop_back(); }, "42 bytes"},
      {"NameWithoutTerminator", [](Bytes& b) { std::memset(b.data() + 11, 'N', 8); }, "unit name"},
      {"AnalogOutputModeTwo", [](Bytes& b) { Put<int>(b, 19, 2); }, "analog-output mode is 2"},
      {"CompensationModeMinusOne", [](Bytes& b) { Put<int>(b, 27, -1); },
       "temperature compensation mode is -1"},
      {"AutoIdModeSeven", [](Bytes& b) { Put<int>(b, 35, 7); }, "Auto ID mode is 7"},
      {"VoltsNotFinite", [](Bytes& b) { Put(b, 23, std::numeric_limits<float>::infinity()); },
       "control voltage"},
      {"VoltsJustAboveTen", [](Bytes& b) { Put(b, 23, 10.001f); },
       "the control voltage is 10.001 V, outside -10 to 10 V"},
      {"VoltsFifty", [](Bytes& b) { Put(b, 23, 50.0f); }, "control voltage is 50 V"},
      {"VoltsMinusMillion", [](Bytes& b) { Put(b, 23, -1e6f); }, "control voltage is -1e+06 V"},
      {"NameControlByte", [](Bytes& b) { b[12] = 0x1B; }, "unit name holds a character"},
      {"NameHighByte", [](Bytes& b) { b[11] = 0xE9; }, "unit name holds a character"},
  };
  for (const DamagedFile& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = good;
    c.damage(file);
    WriteBytes(folder_ + "/bad.cst", file);
    // Taken before the load, so the comparison below shows that no part of a refused file got into
    // the working copy.
    const CellSetup before = CurrentCellSetup;
    rudu::ui::SetValue(cellsetup, UNITSETUPPANEL_NAME, "EDIT");

    LoadFrom(folder_ + "/bad.cst");
    EXPECT_EQ(Popups(), (std::vector<std::string>{"file Load Morvane Setup",
                                                  "Load Setup: Unable to open file."}));
    EXPECT_NE(SecondLine().find(c.reason), std::string::npos) << SecondLine();
    EXPECT_EQ(PanelMessage().rfind("Unable to load new setup. bad.cst: ", 0), 0u) << PanelMessage();
    // The typed EDIT is replaced even though the load failed: this panel goes back to the unit's
    // setup after a refusal, as it does after a cancel.
    EXPECT_EQ(Text(cellsetup, UNITSETUPPANEL_NAME), "BENC1") << "refilled from Cell.Setup";
    EXPECT_EQ(std::memcmp(&CurrentCellSetup, &before, sizeof before), 0);
    EXPECT_EQ(ReadBytes(folder_ + "/bad.cst"), file);
  }
  // Nothing of a refused file reaches the unit: Activate sends the unit's own setup again.
  const float volts = Unit().settings.aoutVolts;
  hl::Commit(cellsetup, UNITSETUPPANEL_ACTIVATE);
  EXPECT_EQ(PanelMessage(), "Morvane setup is active.");
  EXPECT_EQ(Unit().settings.aoutVolts, volts);
  EXPECT_STREQ(Cell.Setup.UnitName, "BENC1");
}

TEST_F(CellSetupFilesTest, SpecialAndWriteProtectedFilesAreRefusedWithTheirReason) {
  CheckSpecialFiles("x.cst", "file Load Morvane Setup");

  SaveAs(folder_ + "/kept.cst");
  const Bytes kept = ReadBytes(folder_ + "/kept.cst");
  ASSERT_EQ(::chmod((folder_ + "/kept.cst").c_str(), 0444), 0);
  // Differs from the saved name, so a write that got through would change the bytes compared at
  // the end.
  rudu::ui::SetValue(cellsetup, UNITSETUPPANEL_NAME, "NEW");
  // Drops the special-file popups, because SecondLine returns the first one that matches.
  hl::ClearPopupLog();
  SaveAs(folder_ + "/kept.cst");
  EXPECT_NE(SecondLine().find("kept.cst\" was not saved: it is write-protected"), std::string::npos)
      << SecondLine();
  EXPECT_EQ(PanelMessage(),
            "Unable to save Morvane setup. kept.cst: it is write-protected (Permission denied).");
  EXPECT_EQ(ReadBytes(folder_ + "/kept.cst"), kept);
}

}  // namespace
