// Which command form a firmware version selects, and the unit codes' wire bytes.
#include "protocol/Commands.h"

#include <gtest/gtest.h>

namespace {

// Checks, by direct calls, which form of a command a firmware version gets and which byte a unit
// number becomes on the wire. VXMultiChanFirmwareForm takes an operation and a version held as a
// double, and answers with the number of a form, or with 0 where there is none. The thresholds are
// pinned first, because the later comparisons depend on their exact values. The tests share no
// state, so they can run in any order.
TEST(FirmwareForms, ThresholdsAreTheSinglePrecisionValuesWidened) {
  EXPECT_DOUBLE_EQ(VXMultiChanFirmware601, 6.005000114440918);
  EXPECT_DOUBLE_EQ(VXMultiChanFirmware700, 6.994999885559082);
  EXPECT_DOUBLE_EQ(VXMultiChanFirmware701, 7.005000114440918);
  EXPECT_DOUBLE_EQ(VXMultiChanFirmware703, 7.025000095367432);
}

TEST(FirmwareForms, EachVersionSelectsItsForms) {
  // Versions as the unit reports them: a float widened to double (plus 4.0 for an LVDT unit).
  struct Case {
    const char* what;
    double version;
    int activeSensor, outputUnit, boardCalReads, streamFloats, getSerial, setSerial, tareMode,
        saveLoaded, displayLabel, tempCompReadings;
  };
  // The rows straddle the thresholds: 6.99 still selects form 540 for the active sensor, while
  // 7.00 selects 700, as the threshold between them is about 6.995. A 0 means that the version has
  // no form of the operation, as with the display label before 7.00.
  const Case cases[] = {
      {"5.40", double(5.40f), 540, 540, 540, 540, 540, 540, 0, 0, 0, 0},
      {"6.00", double(6.00f), 540, 540, 540, 540, 540, 540, 0, 0, 0, 0},
      {"6.01", double(6.01f), 540, 601, 540, 601, 540, 601, 601, 601, 0, 0},
      {"6.99", double(6.99f), 540, 601, 540, 601, 540, 601, 601, 601, 0, 0},
      {"7.00", double(7.00f), 700, 601, 700, 601, 540, 601, 601, 601, 700, 0},
      {"7.01", double(7.01f), 700, 601, 700, 601, 701, 701, 601, 601, 700, 701},
      {"LVDT 3.01 + 4", double(3.01f) + 4.0, 700, 601, 700, 601, 701, 701, 601, 601, 700, 701},
      {"7.02", double(7.02f), 700, 601, 700, 601, 701, 701, 601, 601, 700, 701},
      {"7.03", double(7.03f), 700, 703, 700, 601, 701, 701, 601, 601, 700, 701},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double v = c.version;
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_ACTIVE_SENSOR, v), c.activeSensor);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_OUTPUT_UNIT, v), c.outputUnit);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_BOARD_CAL_READS, v), c.boardCalReads);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_STREAM_FLOATS, v), c.streamFloats);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_GET_SENSOR_SERIAL, v), c.getSerial);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_SENSOR_SERIAL, v), c.setSerial);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_TARE_MODE, v), c.tareMode);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SAVE_LOADED_CAL, v), c.saveLoaded);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_DISPLAY_LABEL, v), c.displayLabel);
    EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_TEMP_COMP_READINGS, v), c.tempCompReadings);
  }
}

TEST(FirmwareForms, ComparisonIsAgainstTheWidenedThreshold) {
  // Exactly at a threshold the newer form applies. The doubles nearest 7.005 and 7.025 lie
  // below the widened single-precision thresholds, the double nearest 6.995 above its one.
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_GET_SENSOR_SERIAL, VXMultiChanFirmware701), 701);
  // As a double, 7.005 is less than 7.005000114440918, so the older form 540 still applies.
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_GET_SENSOR_SERIAL, 7.005), 540);
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_ACTIVE_SENSOR, 6.995), 700);
  // 6.99499988 is just under 6.994999885559082, while 6.995 on the line before is just over it.
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_ACTIVE_SENSOR, 6.99499988), 540);
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_OUTPUT_UNIT, VXMultiChanFirmware703), 703);
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_OUTPUT_UNIT, 7.025), 601);
  // A never-read version (0.0) speaks the oldest forms; an unknown operation has none.
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_SET_OUTPUT_UNIT, 0.0), 540);
  // The version is above the highest threshold, so the 0 can come only from the operation being
  // out of range, here at the top and next below zero.
  EXPECT_EQ(VXMultiChanFirmwareForm(VXMC_OP_COUNT, 7.03), 0);
  EXPECT_EQ(VXMultiChanFirmwareForm(-1, 7.03), 0);
}

TEST(FirmwareForms, WireUnits) {
  // The index is the unit number, so the order of the entries matters.
  const int wire[] = {0xF0, 0x11, 0x12, 0x23, 0x24, 0x25, 0xF6, 0x37, 0x48};
  for (int unit = 0; unit <= 8; unit++) EXPECT_EQ(VXMultiChanWireUnit(unit), wire[unit]) << unit;
  // The valid bytes are all positive, so -1 cannot be mistaken for one of them.
  EXPECT_EQ(VXMultiChanWireUnit(9), -1);
  EXPECT_EQ(VXMultiChanWireUnit(-1), -1);
  EXPECT_EQ(VXMultiChanWireUnit(100), -1);
}

}  // namespace
