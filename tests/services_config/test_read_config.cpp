// Reading a unit's configuration into Cell, against simulated units of every firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "services/ReadConfiguration.h"

namespace config_test {
namespace {

// One parameter set of the full read. firmware is the version the simulated unit behaves as; for
// an LVDT unit the version it reports is 4.0 lower. name becomes the suffix of the test's name.
struct FirmwareCase {
  const char* name;
  double firmware;
  sim::UnitKind kind;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FirmwareCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FirmwareCase& c, std::ostream* os) {
  *os << c.name;
}

// What the read must ask, from what the unit holds: the order the unit's data are read in.
std::vector<std::string> ExpectedReadSequence(const sim::UnitState& u, bool autoIdWasOn,
                                              bool autoIdFindsSensor) {
  // The version limits here and in ExpectCellHolds lie halfway between two releases (7.005 parts
  // 7.00 from 7.01), so rounding of a version such as 7.01 cannot move a unit to the wrong side.
  const double fw = u.firmware;
  // Nineteen requests precede the sensors in every full read. With the units of ThreeSensorUnit,
  // firmware 7.03 gives 19 + 36 (six-point) + 24 (two-point) + 2 (uncalibrated) + 1 = 82 requests,
  // and firmware 5.40 gives 19 + 33 + 21 + 2 + 1 = 76.
  std::vector<std::string> seq = {"70", "3C", "3A", "56", "36", "34", "48", "5A", "5C", "58",
                                  "30", "50", "4A", "4C", "32", "3E", "40", "4E", "5E"};
  if (autoIdWasOn) seq.push_back("5F");
  for (const sim::SensorSlot& slot : u.sensors) {
    const auto& cal = slot.calibration;
    seq.push_back("33");
    seq.push_back("C0");
    // An uncalibrated slot costs two requests: it is made active, its calibration type is read,
    // and nothing more is asked.
    if (cal.calType == sim::kCalNone) continue;
    if (fw < 7.005)
      seq.push_back("C2");
    else
      seq.insert(seq.end(), {"C2.2", "C2", "C2.1"});
    seq.insert(seq.end(), {"DC", "DC.1", "DA", "C8", "C4", "C6"});
    // Firmware before 6.01 keeps no sensor type, so there the CA request is expected whatever the
    // slot says.
    seq.push_back(cal.sensorType == 3 && fw >= 6.005 ? "DE" : "CA");
    seq.push_back("D2");
    seq.push_back(cal.calType == sim::kCalMvv ? "D4" : "D2.1");
    seq.insert(seq.end(), {"CC", "CE"});
    // Adds to the requests above to make six D2 (selectors 0 to 5) and five CC/CE pairs (0 to 4),
    // for the six masses and the five slope and intercept segments between them.
    if (cal.calType == sim::kCalSixPoint)
      seq.insert(seq.end(), {"D2.2", "D2.3", "D2.4", "D2.5", "CC.1", "CE.1", "CC.2", "CE.2", "CC.3",
                             "CE.3", "CC.4", "CE.4"});
    if (fw >= 6.995) seq.push_back("9E");
    seq.insert(seq.end(), {"96", "92", "94", "98", "9A", "9C", "90"});
  }
  // The loop has left the last slot active, so one more 33 makes the right sensor active again.
  // This has to come before automatic identification is switched back on.
  seq.push_back("33");
  if (autoIdWasOn) {
    seq.insert(seq.end(), {"5F", "5E"});
    if (autoIdFindsSensor) seq.push_back("32");
  }
  return seq;
}

// Reads a fixed-size text field that may fill its array without a terminator: the result stops at
// the first zero or after n characters, whichever comes first.
std::string Text(const char* chars, size_t n) {
  return std::string(chars, strnlen(chars, n));
}

// Every field the read fills, against what the simulated unit holds.
void ExpectCellHolds(const sim::UnitState& u) {
  const bool lvdt = u.kind == sim::UnitKind::Lvdt;
  // An LVDT unit with firmware 7.03 reports 3.03. The read must recognise the kind from that and
  // put 7.03 in FirmwareVersion, which is compared with a tolerance because it is computed, while
  // the reported value is compared exactly after the same number-format trip.
  const float reported = static_cast<float>(lvdt ? u.firmware - 4.0 : u.firmware);
  EXPECT_EQ(Cell.ReportedVersion, OnWire(reported));
  EXPECT_EQ(Cell.UnitKind, lvdt ? 1 : 0);
  EXPECT_NEAR(Cell.FirmwareVersion, u.firmware, 1e-5);

  EXPECT_EQ(Cell.FullScaleMVV, OnWire(u.board.fullScaleMvv));
  EXPECT_EQ(Cell.AnalogGain, u.board.analogGain);
  EXPECT_EQ(Cell.UnitSampleRate, u.board.sampleRate);
  EXPECT_EQ(InverseSampleRate, 1.0f / u.board.sampleRate);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cell.GainRegisters[i], u.board.gainRegisters[i]) << i;
    EXPECT_EQ(Cell.OffsetRegisters[i], u.board.offsetRegisters[i]) << i;
  }
  EXPECT_EQ(Cell.BoardCalTemperature, OnWire(u.board.temperature));
  EXPECT_EQ(Cell.BoardCalibrated, 1);
  EXPECT_EQ(Cell.DACPosGain, OnWire(u.factory.dacPosGain));
  EXPECT_EQ(Cell.DACNegGain, OnWire(u.factory.dacNegGain));
  EXPECT_EQ(Cell.DACOffset, static_cast<int16_t>(u.factory.dacOffset));

  EXPECT_EQ(Cell.Setup.UnitSerialNumber, u.settings.serialNumber);
  EXPECT_EQ(Text(Cell.Setup.UnitName, 6), std::string(u.settings.name.data(), 5));
  EXPECT_EQ(Cell.Setup.AOutMode, u.settings.aoutMode);
  EXPECT_EQ(Cell.Setup.AOutVolts, static_cast<float>(OnWire(u.settings.aoutVolts)));
  EXPECT_EQ(Cell.Setup.ActiveSensor, u.settings.activeSensor);
  EXPECT_EQ(Cell.Setup.TempCompMode, u.settings.tempCompMode);
  EXPECT_EQ(Cell.Setup.TempCompPeriod, u.settings.tempCompPeriod);
  EXPECT_EQ(Cell.Setup.AutoIDMode, u.settings.autoIdMode);
  EXPECT_EQ(Cell.Setup.AutoIDState, u.autoIdState);
  // Relay states are kept in the record of the active sensor, not in the unit's own setup, so they
  // are looked up through the active slot.
  const SensorRecord& active = Cell.Sensor[u.settings.activeSensor];
  EXPECT_EQ(active.Limits[0].RelayState, u.relays[0]);
  EXPECT_EQ(active.Limits[1].RelayState, u.relays[1]);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("sensor " + std::to_string(i));
    const sim::SensorSlot& slot = u.sensors[i];
    const auto& c = slot.calibration;
    const SensorRecord& s = Cell.Sensor[i];
    const CalibrationRecord& cal = s.Calibration;
    // Indexed by calType without a check, so a slot given to this helper must have a type from 0
    // to 4.
    static const int points[] = {0, 1, 2, 6, 2};  // by calibration type
    EXPECT_EQ(cal.CalType, c.calType);
    EXPECT_EQ(cal.NumCalPoints, points[c.calType]);
    // The cleared values matter because FullRead fills the records with leftovers first: a read
    // that merely skipped an uncalibrated slot would still show level 2, "OLD" and 99.
    if (c.calType == sim::kCalNone) {
      EXPECT_EQ(s.SetupLevel, 0);
      EXPECT_STREQ(s.SerialText, "");
      EXPECT_EQ(s.SerialNumber, 0);
      continue;
    }
    EXPECT_EQ(s.SetupLevel, 2);
    if (u.firmware >= 7.005) {
      EXPECT_EQ(Text(s.SerialText, 9), std::string(c.serialText.data(), 8));
    } else {
      EXPECT_EQ(s.SerialNumber, static_cast<int>(c.serialNumber));
    }
    if (u.firmware >= 6.005) {
      EXPECT_EQ(cal.SensorType, c.sensorType);
    } else {  // no type kept: a Kg calibration is a load cell, a mm calibration an extensometer
      EXPECT_EQ(cal.SensorType, c.calUnit == 2 ? SENSOR_LOAD : SENSOR_EXTENSOMETER);
    }
    for (int b = 0; b < 8; ++b) EXPECT_EQ(cal.AutoIDTag[b], slot.tag[b]) << b;
    // The channel byte differs by unit kind for the same input: 0x48 (LVDT) and 0x45 (strain
    // gauge) are both channel 0, 0x28 and 0x23 both channel 1.
    const int channel = (c.channelByte == 0x48 || c.channelByte == 0x45)   ? 0
                        : (c.channelByte == 0x28 || c.channelByte == 0x23) ? 1
                                                                           : 2;
    EXPECT_EQ(cal.InputChannel, channel);
    EXPECT_EQ(cal.CalUnit, c.calUnit);
    EXPECT_EQ(cal.CalMonth, c.month);
    EXPECT_EQ(cal.CalDay, c.day);
    EXPECT_EQ(cal.CalYear, c.year);
    // Month and day carry no leading zeros, as in 9/18/2025. The longest date, such as 12/31/2025,
    // has 10 characters, which fits the bound of 11.
    EXPECT_EQ(Text(cal.CalDateText, 11),
              std::to_string(c.month) + "/" + std::to_string(c.day) + "/" + std::to_string(c.year));
    EXPECT_EQ(cal.RatedLoad, OnWire(c.ratedLoad));
    if (cal.SensorType == SENSOR_LVDT) {
      EXPECT_EQ(cal.LVDTGain, c.lvdtGain);
    } else {
      EXPECT_EQ(cal.ShuntValue, OnWire(c.shuntValue));
    }
    // Six-point calibrations hold six masses, an mV/V calibration one mass and its MVV value, and
    // the two-point kind two masses.
    const int masses = c.calType == sim::kCalSixPoint ? 6 : c.calType == sim::kCalMvv ? 1 : 2;
    for (int p = 0; p < masses; ++p) EXPECT_EQ(cal.Points[p].Mass, OnWire(c.points[p].mass)) << p;
    if (c.calType == sim::kCalMvv) {
      EXPECT_EQ(cal.Points[0].MVV, OnWire(c.mvv));
    }
    // Segments join neighbouring points, so six points give five; the other types have a single
    // slope and intercept.
    const int segments = c.calType == sim::kCalSixPoint ? 5 : 1;
    for (int k = 0; k < segments; ++k) {
      EXPECT_EQ(cal.Points[k].Slope, OnWire(c.points[k].slope)) << k;
      EXPECT_EQ(cal.Points[k].Intercept, OnWire(c.points[k].intercept)) << k;
    }

    const SensorSetup& setup = s.Setup;
    if (u.firmware >= 6.995) {
      EXPECT_EQ(Text(setup.DisplayLabel, 5), std::string(slot.setup.displayLabel.data(), 4));
    } else {
      // Older units are not asked for a label (no 9E in the sequence), so the field must be empty.
      EXPECT_STREQ(setup.DisplayLabel, "");
    }
    EXPECT_EQ(setup.Filter, slot.setup.filter);
    EXPECT_EQ(setup.Units, slot.setup.units);
    EXPECT_EQ(setup.Digits, slot.setup.digits);
    EXPECT_EQ(setup.AOutPosGain, static_cast<float>(OnWire(slot.setup.aoutPosGain)));
    EXPECT_EQ(setup.AOutNegGain, static_cast<float>(OnWire(slot.setup.aoutNegGain)));
    EXPECT_EQ(setup.AOutOffset, static_cast<int16_t>(slot.setup.aoutOffset));
    // The offset is a signed 16-bit count over a ±10 V range. Slot 2 holds 0xF800, which is -2048:
    // -2048 * 10 / 32768 = -0.625 V, and with both gains at 1.0 the full scales are 9.375 V and
    // -10.625 V. Without the cast to int16_t the offset would come out positive.
    const float offsetVolts = static_cast<int16_t>(slot.setup.aoutOffset) * 10.0f / 32768.0f;
    EXPECT_EQ(setup.AOutOffsetVolts, offsetVolts);
    EXPECT_EQ(setup.AOutPosFullScale, offsetVolts + setup.AOutPosGain * 10.0f);
    EXPECT_EQ(setup.AOutNegFullScale, offsetVolts - setup.AOutNegGain * 10.0f);
    EXPECT_EQ(setup.PerCentBase, OnWire(slot.setup.perCentBase));
  }
}

// ConfigServicesTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class FullRead : public ConfigServicesTest, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FullRead, FillsCellWithTheUnitsValuesInTheOrderOfTheRead) {
  const FirmwareCase& fc = GetParam();
  StartWith({ThreeSensorUnit(3, fc.firmware, fc.kind)});
  // Leftovers of an earlier unit that the read must replace.
  for (SensorRecord& s : Cell.Sensor) {
    // On firmware 5.40 the type is worked out from the calibration unit, so a type left over from
    // an earlier unit would show up in ExpectCellHolds.
    s.Calibration.SensorType = SENSOR_TORQUE;
    std::strcpy(s.SerialText, "OLD");
    s.SerialNumber = 99;
    s.SetupLevel = 2;
  }

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);

  // Taken after the read, because the read itself changes the unit: it makes each sensor active in
  // turn.
  const sim::UnitState u = UnitState(3);
  ExpectCellHolds(u);
  EXPECT_EQ(SetupCellStatus, 5);
  EXPECT_EQ(PLMAckCommand, 0);
  // The whole list is compared, so a request sent twice or out of order fails as well as one left
  // out.
  EXPECT_EQ(Requests(*sim_, 3), ExpectedReadSequence(u, false, false));
  EXPECT_TRUE(PopupTitles().empty());

  if (fc.firmware >= 7.005) {
    // The serial number travels reversed in each half and is stored in order.
    const auto replies = RepliesWithCode(*sim_, 0xC2);
    // Entry 0 of the replies answers C2.2; entries 1 and 2 answer C2 and C2.1 for the first
    // sensor. The four data bytes start at byte 4, and "AB12" travels as 2, 1, B, A.
    const std::vector<std::uint8_t> half1 = {'2', '1', 'B', 'A'}, half2 = {'4', '3', 'D', 'C'};
    ASSERT_GE(replies.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(replies[1].begin() + 4, replies[1].end()), half1);
    EXPECT_EQ(std::vector<std::uint8_t>(replies[2].begin() + 4, replies[2].end()), half2);
    EXPECT_STREQ(Cell.Sensor[0].SerialText, "AB12CD34");
  }
}

// The versions fall on both sides of each limit: 5.40 and 6.01 around 6.005, 6.01 and 7.00 around
// 6.995, 7.00 and 7.01 around 7.005.
INSTANTIATE_TEST_SUITE_P(Firmware, FullRead,
                         ::testing::Values(FirmwareCase{"v540", 5.40, sim::UnitKind::StrainGauge},
                                           FirmwareCase{"v601", 6.01, sim::UnitKind::StrainGauge},
                                           FirmwareCase{"v700", 7.00, sim::UnitKind::StrainGauge},
                                           FirmwareCase{"v701", 7.01, sim::UnitKind::StrainGauge},
                                           FirmwareCase{"v703", 7.03, sim::UnitKind::StrainGauge},
                                           FirmwareCase{"lvdt703", 7.03, sim::UnitKind::Lvdt}),
                         [](const ::testing::TestParamInfo<FirmwareCase>& info) {
                           // Test names may not contain dots, hence "v701" and not "7.01".
                           return info.param.name;
                         });

using ReadConfig = ConfigServicesTest;

TEST_F(ReadConfig, UncalibratedBoardStopsAfterTheBoardData) {
  sim::Unit unit = ThreeSensorUnit(1, 7.03);
  // The only change from the standard unit, whose board temperature is 24.25; it alone makes the
  // read treat the board as uncalibrated.
  unit.state().board.temperature = 90.0f;
  StartWith({unit});

  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), -100);
  EXPECT_EQ(SetupCellStatus, 1);
  EXPECT_EQ(Cell.BoardCalibrated, 0);
  EXPECT_EQ(Cell.BoardCalTemperature, 90.0f);
  EXPECT_EQ(Requests(*sim_, 1),
            (std::vector<std::string>{"70", "3C", "3A", "56", "36", "34", "48"}));
}

TEST_F(ReadConfig, AutomaticIdentificationIsOffWhileTheSensorsAreRead) {
  sim::Unit unit = ThreeSensorUnit(1, 7.03);
  unit.state().settings.autoIdMode = 1;
  unit.state().settings.activeSensor = 1;
  unit.state().attachedTag = unit.state().sensors[0].tag;  // the sensor plugged in is slot 1
  unit.updateAutoId();
  StartWith({unit});

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadCellInfo(), 0);

  const sim::UnitState u = UnitState(1);
  EXPECT_EQ(u.settings.autoIdMode, 1);
  // Four requests more than with identification off: 5F before the sensors, then 5F, 5E and 32 at
  // the end, the last because the attached tag matches a slot.
  EXPECT_EQ(Requests(*sim_, 1), ExpectedReadSequence(u, true, true));
  const auto modes = RequestsWithCode(*sim_, 1, 0x5F);
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0][4], 0);  // off before the sensors
  EXPECT_EQ(modes[1][4], 1);  // on again after
  EXPECT_EQ(Cell.Setup.AutoIDMode, 1);
  EXPECT_EQ(Cell.Setup.AutoIDState, 1);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 0);  // the identified sensor, read back at the end
  ExpectCellHolds(u);
}

TEST_F(ReadConfig, OneSensorIsReadIntoItsOwnRecordAndStaysActive) {
  StartWith({ThreeSensorUnit(2, 7.01)});
  // Reading a single sensor does not ask for the version, so the test supplies it; it decides that
  // the serial number is read as text.
  Cell.FirmwareVersion = 7.01;

  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(1), 0);
  EXPECT_EQ(Cell.Setup.ActiveSensor, 1);
  EXPECT_EQ(Cell.Sensor[1].SetupLevel, 2);
  EXPECT_STREQ(Cell.Sensor[1].SerialText, "EX000042");
  EXPECT_EQ(Cell.Sensor[0].SetupLevel, 0);  // untouched
  // Valid sensor indexes are 0 to 2; both neighbours of that range are refused with -2.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(3), -2);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_ReadActiveSensorSetup(-1), -2);
}

TEST_F(ReadConfig, SingleReadersFollowTheFirmware) {
  StartWith({ThreeSensorUnit(1, 6.01), ThreeSensorUnit(2, 7.03)});
  Cell.FirmwareVersion = 6.01;
  Cell.Setup.ActiveSensor = 0;
  // On older firmware these readers return success without sending anything, so a caller cannot
  // tell from the result that no value was read.
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus(1), 0);
  EXPECT_EQ(VXGUI_COMMSLIB_INTERFACE_GetActiveSensorDisplayLabel(), 0);
  EXPECT_TRUE(Requests(*sim_, 1).empty());  // neither exists before 7.00 / 7.01

  Cell.Address = 2;
  Cell.FirmwareVersion = 7.03;
  // Changed directly in the simulator, so that the unit's active slot agrees with
  // Cell.Setup.ActiveSensor, set to 0 above; "LOAD" is that slot's label.
  sim_->withUnit(2, [](sim::Unit& u) {
    u.state().tempCompSuspended = true;
    u.state().settings.activeSensor = 0;
  });
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetTempCompensationStatus(0), 0);
  EXPECT_EQ(TempCompStatus, 1);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetActiveSensorDisplayLabel(), 0);
  EXPECT_STREQ(Cell.Sensor[0].Setup.DisplayLabel, "LOAD");
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetAutoIDTag(), 0);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(Cell.Sensor[0].Calibration.AutoIDTag[b], b + 1);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetFullScaleMVV(), 0);
  EXPECT_EQ(Cell.FullScaleMVV, 3.125);

  // The analog-output calibration reads recompute the active sensor's output volts.
  SensorSetup& setup = Cell.Sensor[0].Setup;
  // The expected volts come from these setup values, not from the DAC values being read: 1638 * 10
  // / 32768 is about 0.49988 V, giving about 10.49988 V and -4.50012 V at full scale.
  setup.AOutOffset = 1638;
  setup.AOutPosGain = 1.0f;
  setup.AOutNegGain = 0.5f;
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutOffset(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutPosGain(), 0);
  ASSERT_EQ(VXGUI_COMMSLIB_INTERFACE_GetDACCalAOutNegGain(), 0);
  EXPECT_EQ(Cell.DACOffset, 37);
  EXPECT_EQ(Cell.DACPosGain, 1.0625);
  EXPECT_EQ(Cell.DACNegGain, 0.9375);
  EXPECT_EQ(setup.AOutOffsetVolts, 1638 * 10.0f / 32768.0f);
  EXPECT_EQ(setup.AOutPosFullScale, setup.AOutOffsetVolts + 10.0f);
  EXPECT_EQ(setup.AOutNegFullScale, setup.AOutOffsetVolts - 5.0f);
  EXPECT_EQ(Requests(*sim_, 2),
            (std::vector<std::string>{"BC", "9E", "DC", "DC.1", "3C", "58", "5A", "5C"}));
}

// A unit that stops answering: the read ends with the link's code and keeps what it read. Only
// a failure to make a sensor active is reported by the read itself.
TEST_F(ReadConfig, FailuresEndTheReadWithTheirCode) {
  StartWith({ThreeSensorUnit(1, 7.03)});
  // C6 is first asked for the first sensor, after the unit data and that sensor's calibration
  // unit, so those must survive the failure.
  sim_->addFault(sim::Fault::parse("no-answer,cmd=0xC6,count=always"));
  int result = VXGUI_COMMSLIB_INTERFACE_ReadCellInfo();
  EXPECT_LT(result, -500);
  EXPECT_EQ(Cell.Setup.UnitSerialNumber, 204801u);
  EXPECT_EQ(Cell.Sensor[0].Calibration.CalUnit, 2);
  EXPECT_TRUE(PopupTitles().empty());
  // Nothing follows the failed request, not even the 33 that would make the earlier sensor active
  // again.
  EXPECT_EQ(Requests(*sim_, 1).back(), "C6");

  sim_->clearFaults();
  sim_->addFault(sim::Fault::parse("no-answer,cmd=0x33,count=always"));
  result = VXGUI_COMMSLIB_INTERFACE_ReadAllSensors();
  EXPECT_LT(result, -500);
  // The popup log was empty after the first failure, so this single entry comes from the failed
  // 33.
  ASSERT_EQ(PopupTitles().size(), 1u);
  EXPECT_EQ(rudu::headless::PopupLog()[0].title, "Communications");
}

}  // namespace
}  // namespace config_test
