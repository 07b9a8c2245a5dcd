// The unit rings of the main panel and the relay panel, filled on the headless front end from
// the real user-interface resource.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Strandline.h"
#include "measure/UnitFunctions.h"
#include "platform/Headless.h"
#include "platform/UserInterface.h"
#include "records/Globals.h"
#include "records/Init.h"

namespace hl = rudu::headless;

namespace {

// The defaulted comparison covers label and value, so comparing two vectors also checks the order
// of a ring's entries.
struct Item {
  std::string label;
  int value;
  bool operator==(const Item&) const = default;
};

// Reads a ring back entry by entry. The value starts at -1, which is not a unit code, so an entry
// whose value could not be read would show up as different.
std::vector<Item> Items(int panel, int control) {
  int count = 0;
  GetNumListItems(panel, control, &count);
  std::vector<Item> items;
  for (int i = 0; i < count; i++) {
    char label[MAX_PATHNAME_LEN] = "";
    int value = -1;
    GetLabelFromIndex(panel, control, i, label);
    GetValueFromIndex(panel, control, i, &value);
    items.push_back({label, value});
  }
  return items;
}

// Starts from -1 and not 0, because 0 is the code of mV/V and would look like a real selection.
int Selected(int panel, int control) {
  int value = -1;
  GetCtrlVal(panel, control, &value);
  return value;
}

class UnitRingsTest : public ::testing::Test {
 protected:
  // The front end is reset before the callbacks are registered, and they must be in place before
  // the panels load. The assertions stop the test here if a panel is missing, since the ring calls
  // below need both handles.
  void SetUp() override {
    hl::Reset();
    RegisterStrandlineCallbacks();  // the resource binds callbacks by name
    mainpanel = LoadPanel(0, "Strandline.uir", MAINPANEL);
    limitpanel = LoadPanel(0, "Strandline.uir", AUTORELAYPANEL);
    ASSERT_GT(mainpanel, 0) << GetUILoadError();
    ASSERT_GT(limitpanel, 0) << GetUILoadError();
    InitQuorvelCell(Cell);
    InitUserPreferences(UserPrefs);
    std::strcpy(GUIUnitLabels[3], "     ");
    Cell.Sensor[0].Calibration.SensorType = SENSOR_LOAD;
    Cell.FirmwareVersion = 7.01;
  }
  void TearDown() override {
    hl::Reset();
    mainpanel = limitpanel = 0;
  }

  // Changes the preferences only. The rings follow when the test next calls SetUnitLabels or
  // SetMVVUnitLabels.
  void EnableUserUnit(int base, const char* name) {
    UserPrefs.UserUnitsEnabled = 1;
    UserPrefs.UserUnitsBase = static_cast<unsigned char>(base);
    std::strcpy(UserPrefs.UserUnitsName, name);
  }
};

// Firmware 6.0 must not offer mV/V and 6.01 must. The entry is expected at the end of the ring,
// after the units that are there in both cases.
TEST_F(UnitRingsTest, LoadRingOffersMvvFromFirmware6005) {
  const std::vector<Item> load = {{"Lbs", 1}, {"Kg", 2}, {"%", 6}, {"PSI*", 100}, {"MPa*", 101}};
  std::vector<Item> withMvv = load;
  withMvv.push_back({"mV/V", 0});

  Cell.FirmwareVersion = 6.0;
  SetUnitLabels(&UserPrefs, &Cell);
  EXPECT_EQ(Items(mainpanel, MAINPANEL_LOADUNITS), load);

  Cell.FirmwareVersion = 6.01;
  SetUnitLabels(&UserPrefs, &Cell);
  EXPECT_EQ(Items(mainpanel, MAINPANEL_LOADUNITS), withMvv);
  // The relay rings never offer mV/V among the quantity's units; it has rings of its own.
  EXPECT_EQ(Items(limitpanel, AUTORELAYPANEL_RELAY2RESETUNITLOAD), load);
  EXPECT_EQ(Items(limitpanel, AUTORELAYPANEL_RELAY1CHANGEUNITMVV),
            (std::vector<Item>{{"mV/V", 0}}));
}

// The user unit is added as the last entry, with code 103 and the name from the preferences. With
// an extension sensor the Kg base does not belong, so the ring ends at mV/V.
TEST_F(UnitRingsTest, UserUnitIsOfferedWhereItsBaseBelongs) {
  EnableUserUnit(UNIT_KG, "kN");
  SetUnitLabels(&UserPrefs, &Cell);
  EXPECT_EQ(Items(mainpanel, MAINPANEL_LOADUNITS).back(), (Item{"kN", 103}));
  EXPECT_EQ(Items(limitpanel, AUTORELAYPANEL_RELAY1RESETUNITLOAD).back(), (Item{"kN", 103}));
  EXPECT_STREQ(UnitLabel(UNIT_USER), "kN");

  // An extension sensor: a Kg-based user unit is not offered.
  Cell.Sensor[0].Calibration.SensorType = SENSOR_EXTENSOMETER;
  SetUnitLabels(&UserPrefs, &Cell);
  EXPECT_EQ(Items(mainpanel, MAINPANEL_EXTNUNITS),
            (std::vector<Item>{{"In", 3}, {"cm", 4}, {"mm", 5}, {"%", 6}, {"mV/V", 0}}));
}

TEST_F(UnitRingsTest, SwitchingThePolynomialOffFallsBackToTheStreamingUnit) {
  EnableUserUnit(UNIT_LBS, "Tons");
  Cell.Sensor[0].Setup.Units = UNIT_KG;
  SetUnitLabels(&UserPrefs, &Cell);
  SetCtrlVal(mainpanel, MAINPANEL_LOADUNITS, 103);
  SetCtrlVal(limitpanel, AUTORELAYPANEL_RELAY2CHANGEUNITLOAD, 103);
  // If the selection had not taken effect, the fallback checked below would prove nothing.
  ASSERT_EQ(Selected(mainpanel, MAINPANEL_LOADUNITS), 103);

  UserPrefs.UserUnitsEnabled = 0;
  SetUnitLabels(&UserPrefs, &Cell);
  // The selected 103 has left the ring, so the streaming unit of the sensor, Kg, takes its place
  // on both panels.
  EXPECT_EQ(Selected(mainpanel, MAINPANEL_LOADUNITS), UNIT_KG);
  EXPECT_EQ(Selected(limitpanel, AUTORELAYPANEL_RELAY2CHANGEUNITLOAD), UNIT_KG);
  for (const Item& item : Items(mainpanel, MAINPANEL_LOADUNITS)) EXPECT_NE(item.value, 103);

  // A value no longer offered (mV/V after a firmware change) selects the first entry.
  SetCtrlVal(mainpanel, MAINPANEL_LOADUNITS, 0);
  // Going back to 6.0 removes mV/V. Here the first entry, Lbs, is selected, although the sensor
  // still streams in Kg.
  Cell.FirmwareVersion = 6.0;
  SetUnitLabels(&UserPrefs, &Cell);
  EXPECT_EQ(Selected(mainpanel, MAINPANEL_LOADUNITS), UNIT_LBS);
}

// The mV/V ring has one fixed entry and gains a second when the user unit is based on mV/V. Once
// that is disabled, the selection returns to the streaming unit.
TEST_F(UnitRingsTest, MvvRingOffersAnMvvBasedUserUnit) {
  EnableUserUnit(UNIT_MVV, "ustr");
  SetMVVUnitLabels(1, 0);
  EXPECT_EQ(Items(limitpanel, AUTORELAYPANEL_RELAY1RESETUNITMVV),
            (std::vector<Item>{{"mV/V", 0}, {"ustr", 103}}));
  SetCtrlVal(limitpanel, AUTORELAYPANEL_RELAY1RESETUNITMVV, 103);

  UserPrefs.UserUnitsEnabled = 0;
  Cell.Sensor[0].Setup.Units = UNIT_MVV;
  SetMVVUnitLabels(1, 0);
  EXPECT_EQ(Items(limitpanel, AUTORELAYPANEL_RELAY1RESETUNITMVV), (std::vector<Item>{{"mV/V", 0}}));
  EXPECT_EQ(Selected(limitpanel, AUTORELAYPANEL_RELAY1RESETUNITMVV), UNIT_MVV);
}

TEST_F(UnitRingsTest, GeneralSensorTouchesNoRing) {
  Cell.Sensor[0].Calibration.SensorType = SENSOR_GENERAL;
  int before = 0;
  GetNumListItems(mainpanel, MAINPANEL_LOADUNITS, &before);
  // With a load sensor this unit would be added to the ring, so an unchanged count shows that the
  // refresh left it alone.
  EnableUserUnit(UNIT_LBS, "X");
  SetUnitLabels(&UserPrefs, &Cell);
  int after = 0;
  GetNumListItems(mainpanel, MAINPANEL_LOADUNITS, &after);
  EXPECT_EQ(after, before);
}

}  // namespace
