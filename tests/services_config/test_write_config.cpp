// Sending settings from Cell to simulated units of every firmware.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ConfigFixture.h"
#include "services/ReadConfiguration.h"
#include "services/ServiceFrame.h"
#include "services/WriteConfiguration.h"
#include "tests/support/ServiceWaits.h"

namespace config_test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The write services against simulated units. StartRead fills Cell from the unit, so a test
// changes the fields it cares about, sends, and compares both the unit's state and the exact
// requests. Tests that call StartWith directly skip that read and set the Cell fields they depend
// on by hand.
class WriteConfig : public ConfigServicesTest {
 protected:
  // A unit read into Cell first, as the setup panels find it.
  void StartRead(double firmware) {
    StartWith({ThreeSensorUnit(1, firmware)});
    // An ASSERT in a helper returns from the helper only. If the read fails, the calling test is
    // marked failed but still runs on.
    ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);
    // The read has its own requests; clearing them leaves just the write's traffic for the request
    // lists.
    sim_->log().clear();
  }
};

// The unit starts as BENC1 with sensor 1, output mode 1, period 1800 and compensation mode 1. The
// values here differ from those, so a setting that never reached the unit shows up.
TEST_F(WriteConfig, CellSetupReachesTheUnitAndIsReadBack) {
  StartRead(7.03);
  std::strcpy(Cell.Setup.UnitName, "RIG42");
  Cell.Setup.ActiveSensor = 0;
  Cell.Setup.AOutMode = 0;
  Cell.Setup.AOutVolts = 7.5f;
  Cell.Setup.TempCompPeriod = 600;
  Cell.Setup.TempCompMode = 0;
  Cell.Setup.AutoIDMode = 1;

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCellSetup(), 0);

  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(std::string(u.settings.name.data(), 5), "RIG42");
  EXPECT_EQ(u.settings.activeSensor, 0);
  EXPECT_EQ(u.settings.aoutMode, 0);
  EXPECT_EQ(u.settings.aoutVolts, 7.5f);
  EXPECT_EQ(u.settings.tempCompPeriod, 600);
  EXPECT_EQ(u.settings.tempCompMode, 0);
  EXPECT_EQ(u.settings.autoIdMode, 1);
  // Compared whole and in order, so an extra, missing or reordered request fails too. The suffix
  // of 51 follows the last character of the name: 0x32 is the 2 of RIG42, 0x31 the 1 of BENC1 in
  // the next test.
  EXPECT_EQ(Requests(*sim_, 1), (Strings{"51.32", "33", "4B", "4D", "41", "3F", "5F", "5E", "32"}));
  EXPECT_EQ(Cell.Setup.AutoIDMode, 1);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 0);
}

// Settings go out one by one in a fixed order and a refusal ends the send. What went before stays
// sent; the period and what follows it keep the unit's old values.
TEST_F(WriteConfig, CellSetupWithAThirtySecondPeriodFailsAtThePeriod) {
  StartRead(7.03);
  Cell.Setup.TempCompPeriod = 30;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendCellSetup(), -2);
  // Name, sensor, mode and volts went out; the period was refused before sending.
  EXPECT_EQ(Requests(*sim_, 1), (Strings{"51.31", "33", "4B", "4D"}));
  EXPECT_EQ(UnitState(1).settings.tempCompPeriod, 1800);
}

struct SensorSetupCase {
  // Becomes the test's name suffix, so it may hold only letters, digits and underscores.
  const char* name;
  double firmware;
  Strings requests;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const SensorSetupCase& c, std::ostream* os) {
  *os << c.name;
}

class SendSensorSetup : public WriteConfig,
                        public ::testing::WithParamInterface<SensorSetupCase> {};

TEST_P(SendSensorSetup, SendsTheActiveSensorsOutputSetupInTheFirmwaresForm) {
  const SensorSetupCase& c = GetParam();
  StartRead(c.firmware);
  // Selects which sensor's Setup is sent. ActiveCalSensor below is a separate index: slot 0
  // receives the setup while the level of slot 2 moves from 1 to 2.
  Cell.Setup.ActiveSensor = 0;
  SensorSetup& setup = Cell.Sensor[0].Setup;
  setup.Filter = 16;
  setup.DefaultLabelFlag = 1;
  std::strcpy(setup.DisplayLabel, "KGF");
  setup.Digits = 1;
  setup.AOutOffset = -300;
  setup.AOutPosGain = 0.75f;
  setup.AOutNegGain = 1.25f;
  setup.PerCentBase = 125.0;
  ActiveCalSensor = 2;
  Cell.Sensor[2].SetupLevel = 1;  // a fresh calibration of sensor 3

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_SendSensorSetup(), 0);

  EXPECT_EQ(Requests(*sim_, 1), c.requests);
  const sim::UnitState u = UnitState(1);
  const sim::SensorSlot& slot = u.sensors[0];
  EXPECT_EQ(u.settings.activeSensor, 0);
  EXPECT_EQ(slot.setup.filter, 16);
  EXPECT_EQ(slot.setup.digits, 1);
  // The cast reads sixteen bits as signed: -300 and 65236 share one bit pattern, so the sign
  // survives even if the slot holds the field unsigned.
  EXPECT_EQ(static_cast<int16_t>(slot.setup.aoutOffset), -300);
  EXPECT_EQ(slot.setup.aoutPosGain, 0.75f);
  EXPECT_EQ(slot.setup.aoutNegGain, 1.25f);
  EXPECT_EQ(slot.setup.perCentBase, 125.0f);
  // The label request 9F.1 is in the 7.00 list alone, so for 5.40 and 6.01 there is no label in
  // the unit to compare.
  if (c.firmware >= 6.995) {
    EXPECT_EQ(slot.setup.defaultLabelFlag, 1);
    // The explicit length of 4 takes the terminator into the comparison; a plain literal would
    // stop after KGF.
    EXPECT_EQ(std::string(slot.setup.displayLabel.data(), 4), std::string("KGF\0", 4));
  }
  EXPECT_EQ(Cell.Sensor[2].SetupLevel, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, SendSensorSetup,
    ::testing::Values(SensorSetupCase{"v540", 5.40, {"33", "97", "95", "9D", "99", "9B", "91"}},
                      SensorSetupCase{"v601", 6.01, {"33", "97", "95", "9D", "99", "9B", "91"}},
                      SensorSetupCase{
                          "v700", 7.00, {"33", "97", "9F.1", "95", "9D", "99", "9B", "91"}}),
    [](const ::testing::TestParamInfo<SensorSetupCase>& info) { return info.param.name; });

TEST_F(WriteConfig, TestUnitsInTheFirmwaresRange) {
  StartWith({ThreeSensorUnit(1, 7.01), ThreeSensorUnit(2, 7.03), ThreeSensorUnit(3, 5.40)});
  // The range check goes by this field and not by asking the unit: the refused call below leaves
  // the request log empty.
  Cell.FirmwareVersion = 7.01;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetTestUnits(UNIT_NM), -2);  // Nm only from 7.03
  EXPECT_TRUE(Requests(*sim_, 1).empty());
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetTestUnits(UNIT_PSI), 0);
  EXPECT_EQ(UnitState(1).sensors[1].setup.units, UNIT_PSI);

  // Address picks the unit that is written to, and FirmwareVersion has to move with it, or the
  // range of the previous unit would be applied to this one.
  Cell.Address = 2;
  Cell.FirmwareVersion = 7.03;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetTestUnits(UNIT_NM), 0);
  const auto sent = RequestsWithCode(*sim_, 2, 0x93);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][4], 0x48);
  EXPECT_EQ(UnitState(2).sensors[1].setup.units, UNIT_NM);

  Cell.Address = 3;
  Cell.FirmwareVersion = 5.40;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetTestUnits(UNIT_MVV), -2);  // 1..6 before 6.01
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetTestUnits(UNIT_MM), 0);
  // A single 93 for two calls shows that the refused unit of measure was stopped before sending.
  EXPECT_EQ(Requests(*sim_, 3), Strings{"93"});
}

TEST_F(WriteConfig, AnalogOutputDigitsAndTag) {
  StartWith({ThreeSensorUnit(1, 7.03)});
  Cell.FirmwareVersion = 7.03;
  // Digits and tag are written for this sensor, so the checks below look at slot 1 of both Cell
  // and the unit.
  Cell.Setup.ActiveSensor = 1;  // as the unit has it

  // Modes 0 and 1 are the valid ones. The neighbours on both sides, 2 and -1, give -3 and send
  // nothing.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(2), -3);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(-1), -3);
  EXPECT_TRUE(Requests(*sim_, 1).empty());
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetAnalogOutMode(0), 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetAnalogOutVoltage(-3.25f), 0);
  Cell.Sensor[1].Setup.Digits = 4;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetSensorDigits(), 0);
  const unsigned char tag[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendAutoIDTag(tag), 0);

  sim::UnitState u = UnitState(1);
  EXPECT_EQ(u.settings.aoutMode, 0);
  EXPECT_EQ(u.settings.aoutVolts, static_cast<float>(OnWire(-3.25f)));
  EXPECT_EQ(u.sensors[1].setup.digits, 4);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(u.sensors[1].tag[b], tag[b]) << b;
  // Eight tag bytes travel as two requests of four. Data starts at byte 4, so the first carries A1
  // B2 C3 D4, and byte 3 numbers the half, 1 for the second.
  const auto halves = RequestsWithCode(*sim_, 1, 0xDD);
  ASSERT_EQ(halves.size(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(halves[0].begin() + 4, halves[0].end()),
            std::vector<std::uint8_t>(tag, tag + 4));  // in order on the wire
  EXPECT_EQ(halves[1][3], 1);

  // The tag read back lands in the active sensor as it was sent.
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetAutoIDTag(), 0);
  EXPECT_EQ(std::memcmp(Cell.Sensor[1].Calibration.AutoIDTag, tag, 8), 0);
  EXPECT_TRUE(PopupTitles().empty());
}

// A tag half the unit never confirms is a failure, shown as such.
TEST_F(WriteConfig, UnconfirmedTagIsAFailure) {
  StartWith({ThreeSensorUnit(1, 7.03)});
  SetDataTimerEnabled(false);  // the unit answers, nothing takes the reply
  const unsigned char tag[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Must exist before the call it watches; jumped() then confirms that the service really sat in
  // its wait and did not fail early.
  rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(50), 4090);  // skip the 4.1 s
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SendAutoIDTag(tag), -2);
  EXPECT_TRUE(watcher.jumped());
  EXPECT_EQ(RequestsWithCode(*sim_, 1, 0xDD).size(), 1u);  // the second half is not sent
  ASSERT_EQ(rudu::headless::PopupLog().size(), 1u);
  // rfind with position 0 matches only at the start, so this is a prefix test and the rest of the
  // message is left open.
  EXPECT_EQ(rudu::headless::PopupLog()[0].text.rfind("The unit did not respond", 0), 0u);
}

TEST_F(WriteConfig, RelaySwitchingWaitsForATareToFinish) {
  StartWith({ThreeSensorUnit(1, 7.03)});
  TaringData = 1;
  std::atomic<bool> cleared{false};
  std::thread tare([&] {
    std::this_thread::sleep_for(150ms);
    // Set before TaringData drops. Once the service sees 0, cleared is already true; in the other
    // order the check could fail by chance.
    cleared = true;
    TaringData = 0;
  });
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(0, 1), 0);
  // Copied before the join, because after it cleared is true whether or not the service waited.
  const bool sentAfterTare = cleared;
  // Joined ahead of the ASSERT below: an early return with a joinable thread would end the whole
  // program.
  tare.join();
  EXPECT_TRUE(sentAfterTare);
  EXPECT_EQ(UnitState(1).relays, (std::array<std::uint8_t, 2>{0, 1}));
  const auto sent = RequestsWithCode(*sim_, 1, 0x4F);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][3], 1);
}

// The flag never clears: after 41000 waits of 1 ms (run at once through the sleep seam) relay
// switching gives up without sending.
void NoSleep() {}

TEST_F(WriteConfig, RelaySwitchingGivesUpWhenAFlagStaysSet) {
  StartWith({ThreeSensorUnit(1, 7.03)});
  struct FlagCase {
    // A reference to the global flag itself, which is why the loop can set it through a const
    // FlagCase.
    std::atomic<int>& flag;
    int result;
  };
  SetServiceSleepFunction(NoSleep);
  for (const FlagCase& c :
       {FlagCase{ChangingTempCompensationReadings, -5}, FlagCase{TaringData, -6}}) {
    c.flag = 1;
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SetRelaySwitches(1, 1), c.result);
    // Cleared before the next case, so that -5 and -6 each come from one flag alone.
    c.flag = 0;
  }
  // The sleep function is global and would otherwise stay replaced for later tests. Nothing
  // between the two calls returns early, so this line is reached.
  SetServiceSleepFunction(nullptr);
  EXPECT_TRUE(Requests(*sim_, 1).empty());
  EXPECT_EQ(CommsTimer, 0);
}

TEST_F(WriteConfig, TemperatureCompensationReadingsOnlyFrom701) {
  StartWith({ThreeSensorUnit(1, 7.00), ThreeSensorUnit(2, 7.03)});
  Cell.FirmwareVersion = 7.00;
  // Below 7.01 the call succeeds without doing anything: the result is 0 and no request goes out,
  // so callers need no version check.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SuspendTempCompReadings(1), 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(1), 0);
  EXPECT_TRUE(Requests(*sim_, 1).empty());

  Cell.Address = 2;
  Cell.FirmwareVersion = 7.03;
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SuspendTempCompReadings(0), 0);
  EXPECT_TRUE(UnitState(2).tempCompSuspended);
  EXPECT_EQ(ChangingTempCompensationReadings, 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(0), 0);
  EXPECT_FALSE(UnitState(2).tempCompSuspended);
  EXPECT_EQ(Requests(*sim_, 2), (Strings{"BD", "BD"}));

  // A change the unit never confirms leaves the flag set, so relay switching holds off.
  SetDataTimerEnabled(false);
  {
    rudu::test::ServiceWaitWatcher watcher(rudu::test::AfterWaits(50), 4090);
    EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_SuspendTempCompReadings(0), -2);
  }
  EXPECT_EQ(ChangingTempCompensationReadings, 1);
  SetDataTimerEnabled(true);
  // A later confirmed change clears the flag, so one lost reply does not block relay switching for
  // good.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_ResumeTempCompReadings(0), 0);
  EXPECT_EQ(ChangingTempCompensationReadings, 0);
}

TEST_F(WriteConfig, BackupAndRestoreTheUnitSetup) {
  StartWith({ThreeSensorUnit(1, 7.03)});
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_BackupSettings(0x81), 0);
  // Changes the unit directly in the simulator, past Cell and the services, so the old values can
  // come back only through the restore. One field belongs to the unit and one to a sensor, to
  // cover both.
  sim_->withUnit(1, [](sim::Unit& u) {
    u.state().settings.name = {'O', 'T', 'H', 'E', 'R'};
    u.state().sensors[0].setup.filter = 99;
  });
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_RestoreSettings(0x81), 0);
  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(std::string(u.settings.name.data(), 5), "BENC1");
  EXPECT_EQ(u.sensors[0].setup.filter, 8);
  const auto backup = RequestsWithCode(*sim_, 1, 0xF1);
  ASSERT_EQ(backup.size(), 1u);
  EXPECT_EQ(backup[0][4], 0x81);
}

}  // namespace
}  // namespace config_test
