// Scripted exchanges with the simulated units, one per command group, checked byte for byte
// from the serial side.
#include "SerialPeer.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using simtest::SerialPeer;
using namespace std::chrono_literals;

// The five units differ in firmware, kind and calibration, so a command can be tried both where it
// is accepted and where it is refused. Unit 1 gains 500000 counts over 1000 Lbs, which is 500
// counts per Lb or a slope of 0.002. Expected replies in the tests below are worked out from these
// numbers, so a change here changes them too.
const char* kBus = R"({
  "units": [
    {"address": 1, "firmware": 7.03, "serialNumber": 100200, "name": "RUDU1",
     "sensors": [{"type": "load", "serial": "LC001234", "tag": "0102030405060708",
                  "calibration": {"type": "two-point", "unit": "Lbs", "ratedLoad": 1000, "date": "2025-06-02",
                                  "points": [{"load": 0, "counts": 1000}, {"load": 1000, "counts": 501000}]},
                  "setup": {"units": "Lbs", "digits": 1, "perCentBase": 1000}},
                 {"slot": 3, "type": "extension"}],
     "profile": "constant:250"},
    {"address": 2, "firmware": 6.01,
     "sensors": [{"type": "pressure", "serial": 4321,
                  "calibration": {"type": "shunt", "unit": "PSI", "shuntValue": 500, "shuntCounts": 301000,
                                  "zeroCounts": 1000}}]},
    {"address": 3, "firmware": 7.00, "board": {"calibrated": false}},
    {"address": 4, "firmware": 7.01, "kind": "lvdt", "sensors": [{"type": "lvdt"}]},
    {"address": 0, "firmware": 5.40}
  ]
})";

// Replies are compared as text, so both strings must keep the form of upper-case hex pairs with
// single spaces between them.
struct Step {
  const char* request;
  const char* reply;  // "" when the unit stays silent
};

class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a new simulator, so settings never leak from one test to the next. The
    // simulator must be running before its port path is handed to the peer.
    sim_ = std::make_unique<sim::Simulator>(sim::parseScenario(kBus, "exchange test"));
    sim_->start();
    peer_ = std::make_unique<SerialPeer>(sim_->slavePath());
  }

  // Sends the steps in order over one connection. Unit state carries over from step to step and
  // from one run() to the next within a test, so steps cannot be freely reordered. A mismatch is
  // recorded and the remaining steps still run.
  void run(std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
      // The steps share a single EXPECT_EQ line, so without the trace a failure would not tell
      // which request it belongs to.
      SCOPED_TRACE(step.request);
      // Silence can only be shown by letting a time-out pass, so those steps get a short 150 ms;
      // an expected reply may take up to 1000 ms.
      const bool silent = std::string(step.reply).empty();
      EXPECT_EQ(peer_->exchange(step.request, silent ? 150ms : 1000ms), step.reply);
    }
  }

  // Members are destroyed in reverse order, so the peer goes before the simulator whose port it
  // uses.
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<SerialPeer> peer_;
};

// The second half follows one unit through a change of address: the unit at 0 takes address 5,
// stops answering at 0, answers at 5, and returns to 0 when removed. Each step relies on the one
// before it.
TEST_F(Exchange, IdentityAndAddressing) {
  // A packet is eight bytes: 0A, address, command, selector and four data bytes, high byte first
  // for integers, so 100200 is 00 01 87 68. Decimal values hold their digits first and an exponent
  // with 40 as zero last: 70 30 00 41 is 0.703 x 10, or 7.03.
  run({
      {"0A 01 70 00 00 00 00 00", "0A 01 70 00 70 30 00 41"},  // version 7.03
      {"0A 02 70 00 00 00 00 00", "0A 02 70 00 60 10 00 41"},  // 6.01
      {"0A 04 70 00 00 00 00 00", "0A 04 70 01 30 10 00 41"},  // LVDT 7.01 reports 3.01, selector 1
      {"0A 01 C0 00 00 00 00 00", "0A 01 C0 00 02 00 00 00"},  // two-point calibrated
      {"0A 03 C0 00 00 00 00 00", "0A 03 C0 00 00 00 00 00"},  // not calibrated
      {"0A 01 30 00 00 00 00 00", "0A 01 30 00 00 01 87 68"},  // serial 100200
      {"0A 01 50 00 00 00 00 00",
       "0A 01 50 31 55 44 55 52"},  // "RUDU1": char 4 as selector, 3..0 in 4..7
      {"0A 01 51 45 44 43 42 41", "0A 01 51 45 00 00 00 00"},  // name "ABCDE"
      {"0A 01 50 00 00 00 00 00", "0A 01 50 45 44 43 42 41"},
      {"0A 09 70 00 00 00 00 00", ""},                         // nobody at 9
      {"0A 01 02 00 00 00 00 00", "0A 01 EE 00 02 00 00 01"},  // unknown command
      {"0A 01 10 00 00 00 00 00", "0A 01 10 00 01 00 00 00"},  // address check
      {"0A 01 11 00 07 00 00 00", ""},                         // add reaches only address 0
      {"0A 00 11 00 05 00 00 00", "0A 05 11 00 05 00 00 00"},  // factory unit becomes 5
      {"0A 00 10 00 00 00 00 00", ""},
      {"0A 05 10 00 00 00 00 00", "0A 05 10 00 05 00 00 00"},
      {"0A 05 13 00 00 00 00 00", "0A 05 13 00 00 00 00 00"},  // removed: back to 0
      {"0A 00 10 00 00 00 00 00", "0A 00 10 00 00 00 00 00"},
  });
}

// Checks both sides of a broadcast: address FF brings a reply from each unit only for command 10,
// yet the silent commands still take effect.
TEST_F(Exchange, BroadcastsAreSilentExceptTheAddressQuery) {
  peer_->write(simtest::hex("0A FF 10 00 00 00 00 00"));
  // Five units times eight bytes make 40. The replies come one after another in the order of the
  // scenario, which is why address 0 is last.
  EXPECT_EQ(simtest::hex(peer_->read(40)),
            "0A 01 10 00 01 00 00 00 0A 02 10 00 02 00 00 00 "
            "0A 03 10 00 03 00 00 00 0A 04 10 00 04 00 00 00 "
            "0A 00 10 00 00 00 00 00");
  // Since the broadcast itself gives no reply, its effect is read back from units 1 and 2. Unit 2
  // reports sensor 3 although its scenario entry lists only one sensor.
  run({
      {"0A FF 33 00 03 00 00 00", ""},  // every unit switches to sensor 3
      {"0A FF B1 00 00 00 00 00", ""},
      {"0A FF 83 00 00 00 00 00", ""},
      {"0A 01 32 00 00 00 00 00", "0A 01 32 00 03 00 00 00"},
      {"0A 02 32 00 00 00 00 00", "0A 02 32 00 03 00 00 00"},
  });
}

// In these pairs the odd command writes a setting and the even one just below it reads it back,
// for example 93 and 92. A write is acknowledged with zero data, so only the read proves that the
// value was stored.
TEST_F(Exchange, OutputSettingsFollowTheFirmware) {
  // A refusal has EE in the command place, the refused command in the first data byte and a code
  // in the last. Here code 1 means the unit lacks the command and code 2 that the value is not
  // accepted. Unit 4 does know 93, so Nm gives code 2, while 9E on unit 2 gives code 1. The filter
  // value 81 is 129, one above the limit.
  run({
      {"0A 01 92 00 00 00 00 00", "0A 01 92 00 11 00 00 00"},  // Lbs
      {"0A 01 93 00 48 00 00 00", "0A 01 93 00 00 00 00 00"},  // Nm from 7.03
      {"0A 01 92 00 00 00 00 00", "0A 01 92 00 48 00 00 00"},
      {"0A 04 93 00 48 00 00 00", "0A 04 EE 00 93 00 00 02"},  // not before 7.03
      {"0A 02 93 00 F0 00 00 00", "0A 02 93 00 00 00 00 00"},  // mV/V from 6.01
      {"0A 01 97 00 81 00 00 00", "0A 01 EE 00 97 00 00 02"},  // filter above 128
      {"0A 01 97 00 10 00 00 00", "0A 01 97 00 00 00 00 00"},
      {"0A 01 96 00 00 00 00 00", "0A 01 96 00 10 00 00 00"},
      {"0A 01 95 00 02 00 00 00", "0A 01 95 00 00 00 00 00"},
      {"0A 01 94 00 00 00 00 00", "0A 01 94 00 02 00 00 00"},
      {"0A 01 90 00 00 00 00 00", "0A 01 90 00 10 00 00 44"},  // per-cent base 1000
      {"0A 01 91 00 50 00 00 43", "0A 01 91 00 00 00 00 00"},
      {"0A 01 90 00 00 00 00 00", "0A 01 90 00 50 00 00 43"},
      {"0A 01 9F 01 4C 4F 41 44", "0A 01 9F 01 00 00 00 00"},  // label "LOAD", default flag 1
      {"0A 01 9E 00 00 00 00 00", "0A 01 9E 00 4C 4F 41 44"},
      {"0A 02 9E 00 00 00 00 00", "0A 02 EE 00 9E 00 00 01"},  // no label before 7.00
      {"0A 01 33 00 04 00 00 00", "0A 01 EE 00 33 00 00 02"},
      {"0A 01 33 00 02 00 00 00", "0A 01 33 00 00 00 00 00"},
      {"0A 01 32 00 00 00 00 00", "0A 01 32 00 02 00 00 00"},
  });
}

// Order matters: the peak is read before the tare, while the reading is still 250, and the valley
// after it, once a reading of 0 has been seen.
TEST_F(Exchange, MeasurementTarePeakAndSample) {
  run({
      {"0A 01 8C 00 00 00 00 00", "0A 01 8C 00 25 00 00 43"},  // 250 Lbs
      {"0A 01 B2 00 00 00 00 00", "0A 01 B2 00 25 00 00 43"},  // peak
      {"0A 01 B1 00 00 00 00 00", "0A 01 B1 00 00 00 00 00"},  // tare
      {"0A 01 8C 00 00 00 00 00", "0A 01 8C 00 00 00 00 00"},  // 0 after tare
      {"0A 01 B2 00 01 00 00 00", "0A 01 B2 00 00 00 00 00"},  // valley
      {"0A 01 B2 00 02 00 00 00", "0A 01 EE 00 B2 00 00 02"},
      {"0A 01 63 00 01 00 00 00", "0A 01 63 00 00 00 00 00"},  // tare mode from 6.01
      {"0A 01 62 00 00 00 00 00", "0A 01 62 00 01 00 00 00"},
      {"0A 01 B7 00 00 00 00 00", "0A 01 B7 00 00 00 00 00"},
      {"0A 01 B5 00 00 00 00 00", "0A 01 B5 00 00 00 00 00"},
      {"0A 01 B3 00 00 00 00 00", "0A 01 B3 00 00 00 00 00"},
      {"0A 01 83 00 00 00 00 00", "0A 01 83 00 00 00 00 00"},  // stop while idle: acknowledged
  });
  // The new load replaces the constant 250, but the tare taken in the script above still holds.
  // 100 - 250 gives -150: digits 15, exponent 43 for three places, and the top bit of the last
  // byte set for the minus sign, hence C3.
  sim_->setLoad(1, 100);
  run({{"0A 01 8C 00 00 00 00 00", "0A 01 8C 00 15 00 00 C3"}});  // 100 after a tare at 250
}

// Goes from reading the stored records to writing a new calibration, cancelling another and
// identifying the sensor by tag. The parts build on each other: the cancelled calibration must
// fall back to the slope of 0.001 saved just before it.
TEST_F(Exchange, SensorIdentityAndCalibrationTransfer) {
  // Text travels in reversed groups of four, so "LC00" is sent as 30 30 43 4C. Dates are month,
  // day and a two-byte year: 06 02 07 E9 is 2 June 2025. C1 opens calibration mode, D9 saves and
  // D8 cancels; D9 outside that mode is refused with code 3. Sensor 3 is selected before automatic
  // identification is switched on, so that the later move to sensor 1 can be seen.
  run({
      // 7.01 and later: serial in two reversed halves, type under selector 2.
      {"0A 01 C2 00 00 00 00 00", "0A 01 C2 00 30 30 43 4C"},
      {"0A 01 C2 01 00 00 00 00", "0A 01 C2 01 34 33 32 31"},
      {"0A 01 C2 02 00 00 00 00", "0A 01 C2 02 00 00 00 00"},
      // 6.01: numeric serial, the sensor type in the reply's selector.
      {"0A 02 C2 00 00 00 00 00", "0A 02 C2 02 00 00 10 E1"},
      {"0A 01 C4 00 00 00 00 00", "0A 01 C4 00 06 02 07 E9"},  // 2 June 2025
      {"0A 01 C6 00 00 00 00 00", "0A 01 C6 00 10 00 00 44"},  // rated 1000
      {"0A 01 C8 00 00 00 00 00", "0A 01 C8 00 11 00 00 00"},  // Lbs
      {"0A 01 DA 00 00 00 00 00", "0A 01 DA 00 45 00 00 00"},
      {"0A 01 D2 01 00 00 00 00", "0A 01 D2 01 10 00 00 44"},  // mass of point 1
      {"0A 01 D0 01 00 00 00 00", "0A 01 D0 01 00 07 A5 08"},  // counts 501000
      {"0A 01 CC 00 00 00 00 00", "0A 01 CC 00 20 00 00 3E"},  // slope 0.002
      {"0A 01 CC 05 00 00 00 00", "0A 01 EE 05 CC 00 00 02"},
      {"0A 01 DC 00 00 00 00 00", "0A 01 DC 00 01 02 03 04"},  // tag half 1
      {"0A 01 DC 01 00 00 00 00", "0A 01 DC 01 05 06 07 08"},
      {"0A 01 DE 00 00 00 00 00", "0A 01 EE 00 DE 00 00 01"},  // LVDT units only
      {"0A 04 DE 00 00 00 00 00", "0A 04 DE 00 02 00 00 00"},
      {"0A 01 D9 00 00 00 00 00", "0A 01 EE 00 D9 00 00 03"},  // save outside calibration mode
      // Header, points and save of a new two-point calibration in Kg.
      {"0A 01 C1 00 C2 00 00 00", "0A 01 C1 00 00 00 00 00"},
      {"0A 01 C0 00 00 00 00 00", "0A 01 C0 00 C2 00 00 00"},
      {"0A 01 C9 00 12 00 00 00", "0A 01 C9 00 00 00 00 00"},
      {"0A 01 C5 00 0B 15 07 D6", "0A 01 C5 00 00 00 00 00"},  // 21 November 2006
      {"0A 01 C3 02 00 00 00 00", "0A 01 C3 02 00 00 00 00"},
      {"0A 01 C3 00 34 33 32 31", "0A 01 C3 00 00 00 00 00"},  // "1234" reversed
      {"0A 01 C3 01 38 37 36 35", "0A 01 C3 01 00 00 00 00"},  // "5678"
      {"0A 01 CD 00 10 00 00 3E", "0A 01 CD 00 00 00 00 00"},  // slope 0.001
      {"0A 01 CF 00 00 00 00 00", "0A 01 CF 00 00 00 00 00"},  // intercept 0
      {"0A 01 C4 00 00 00 00 00", "0A 01 C4 00 0B 15 07 D6"},  // pending record while calibrating
      {"0A 01 D9 00 00 00 00 00", "0A 01 D9 00 00 00 00 00"},
      {"0A 01 C0 00 00 00 00 00", "0A 01 C0 00 02 00 00 00"},
      {"0A 01 C2 00 00 00 00 00", "0A 01 C2 00 34 33 32 31"},
      {"0A 01 92 00 00 00 00 00", "0A 01 92 00 12 00 00 00"},  // streams in the calibration unit
      // A cancelled calibration leaves the stored one.
      {"0A 01 C1 00 C1 00 00 00", "0A 01 C1 00 00 00 00 00"},
      {"0A 01 CD 00 50 00 00 3F", "0A 01 CD 00 00 00 00 00"},
      {"0A 01 D8 00 00 00 00 00", "0A 01 D8 00 00 00 00 00"},
      {"0A 01 CC 00 00 00 00 00", "0A 01 CC 00 10 00 00 3E"},
      {"0A 01 C0 00 00 00 00 00", "0A 01 C0 00 02 00 00 00"},
      // Automatic identification finds the sensor by its tag.
      {"0A 01 33 00 03 00 00 00", "0A 01 33 00 00 00 00 00"},
      {"0A 01 5F 00 01 00 00 00", "0A 01 5F 00 00 00 00 00"},
      {"0A 01 5E 00 00 00 00 00", "0A 01 5E 00 01 00 00 00"},  // mode 1, no match yet
  });
  // Gives the unit the same eight tag bytes as sensor 1 has in the scenario, then calls
  // updateAutoId() itself, because the steps that follow expect the match to be made already.
  sim_->withUnit(1, [](sim::Unit& unit) {
    unit.state().attachedTag = {1, 2, 3, 4, 5, 6, 7, 8};
    unit.updateAutoId();
  });
  // The second data byte of 5E changes from 0 to 1 on the match, and the active sensor has moved
  // from 3 to 1 without a 33 command.
  run({
      {"0A 01 5E 00 00 00 00 00", "0A 01 5E 00 01 01 00 00"},
      {"0A 01 32 00 00 00 00 00", "0A 01 32 00 01 00 00 00"},
  });
}

// Writes each setting and reads it back, then shows that a restore undoes changes made after the
// backup.
TEST_F(Exchange, UnitSetupRelaysTemperatureAndBackup) {
  // The period is a two-byte number of seconds: 00 3B is 59 and refused, 0E 10 is 3600. The offset
  // is signed, so -200 is 65536 - 200, or FF 38. After the backup the name becomes "VWXYZ" and the
  // filter 32; the restore must bring back "RUDU1" and the filter value 0 that a new unit starts
  // with.
  run({
      {"0A 01 41 00 00 3B 00 00", "0A 01 EE 00 41 00 00 02"},  // period 59 s refused
      {"0A 01 41 00 0E 10 00 00", "0A 01 41 00 00 00 00 00"},
      {"0A 01 40 00 00 00 00 00", "0A 01 40 00 0E 10 00 00"},
      {"0A 01 3F 00 01 00 00 00", "0A 01 3F 00 00 00 00 00"},
      {"0A 01 3E 00 00 00 00 00", "0A 01 3E 00 01 00 00 00"},
      {"0A 01 BD 00 01 00 00 00", "0A 01 BD 00 00 00 00 00"},
      {"0A 01 BC 00 00 00 00 00", "0A 01 BC 00 01 00 00 00"},
      {"0A 03 BD 00 01 00 00 00", "0A 03 EE 00 BD 00 00 01"},  // not before 7.01
      {"0A 01 4F 01 01 00 00 00", "0A 01 4F 01 00 00 00 00"},
      {"0A 01 4E 00 00 00 00 00", "0A 01 4E 00 01 00 00 00"},
      {"0A 01 4B 00 01 00 00 00", "0A 01 4B 00 00 00 00 00"},
      {"0A 01 4A 00 00 00 00 00", "0A 01 4A 00 01 00 00 00"},
      {"0A 01 4D 00 25 00 00 41", "0A 01 4D 00 00 00 00 00"},  // 2.5 V
      {"0A 01 4C 00 00 00 00 00", "0A 01 4C 00 25 00 00 41"},
      {"0A 01 9D 00 FF 38 00 00", "0A 01 9D 00 00 00 00 00"},  // offset -200
      {"0A 01 9C 00 00 00 00 00", "0A 01 9C 00 FF 38 00 00"},
      {"0A 01 99 00 20 00 00 41", "0A 01 99 00 00 00 00 00"},
      {"0A 01 98 00 00 00 00 00", "0A 01 98 00 20 00 00 41"},
      {"0A 01 5D 07 95 00 00 40", "0A 01 5D 07 00 00 00 00"},  // DAC calibration
      {"0A 01 5C 00 00 00 00 00", "0A 01 5C 00 95 00 00 40"},
      // Back up sensor 1 and the unit setup, change them, restore.
      {"0A 01 F1 00 81 00 00 00", "0A 01 F1 00 00 00 00 00"},
      {"0A 01 51 5A 59 58 57 56", "0A 01 51 5A 00 00 00 00"},
      {"0A 01 97 00 20 00 00 00", "0A 01 97 00 00 00 00 00"},
      {"0A 01 F3 00 81 00 00 00", "0A 01 F3 00 00 00 00 00"},
      {"0A 01 50 00 00 00 00 00", "0A 01 50 31 55 44 55 52"},
      {"0A 01 96 00 00 00 00 00", "0A 01 96 00 00 00 00 00"},
  });
}

// Uses unit 3 because the scenario marks its board as not calibrated, so the values before and
// after the procedure differ.
TEST_F(Exchange, BoardCalibration) {
  // Command 57 is tried three ways: outside the mode it fails with code 3, inside it a rate of 0
  // fails with code 2, and 3C, which is 60, is stored. Command 01 enters the mode, seen as CE in
  // the reply to C0. After 0F that reply is back to 00 and 48 gives 23.5 in place of 90.
  run({
      {"0A 03 48 00 00 00 00 00", "0A 03 48 00 90 00 00 42"},  // never calibrated: 90.0
      {"0A 03 57 00 3C 00 00 00", "0A 03 EE 00 57 00 00 03"},  // only in board-calibration mode
      {"0A 03 01 00 00 00 00 00", "0A 03 01 00 00 00 00 00"},
      {"0A 03 C0 00 00 00 00 00", "0A 03 C0 00 CE 00 00 00"},
      {"0A 03 DB 00 45 00 00 00", "0A 03 DB 00 00 00 00 00"},
      {"0A 03 0B 00 00 00 00 00", "0A 03 0B 00 00 00 00 00"},  // gain 1
      {"0A 03 3A 00 00 00 00 00", "0A 03 3A 00 1F 00 00 00"},
      {"0A 03 57 00 00 00 00 00", "0A 03 EE 00 57 00 00 02"},
      {"0A 03 57 00 3C 00 00 00", "0A 03 57 00 00 00 00 00"},  // 60 a second
      {"0A 03 56 00 00 00 00 00", "0A 03 56 00 3C 00 00 00"},
      {"0A 03 0D 00 00 00 00 00", "0A 03 0D 00 00 00 00 00"},
      {"0A 03 0F 00 25 00 00 41", "0A 03 0F 00 00 00 00 00"},  // full scale 2.5 mV/V
      {"0A 03 C0 00 00 00 00 00", "0A 03 C0 00 00 00 00 00"},
      {"0A 03 3C 00 00 00 00 00", "0A 03 3C 00 25 00 00 41"},
      {"0A 03 48 00 00 00 00 00", "0A 03 48 00 23 50 00 42"},  // calibrated at 23.5
      {"0A 03 36 00 00 00 00 00", "0A 03 36 00 00 66 66 60"},
      {"0A 03 35 00 00 01 02 03", "0A 03 35 00 00 00 00 00"},
      {"0A 03 34 00 00 00 00 00", "0A 03 34 00 00 01 02 03"},
      {"0A 04 3A 00 00 00 00 00", "0A 04 3A 00 18 00 00 00"},  // LVDT unit, gain 0
  });
}

}  // namespace
