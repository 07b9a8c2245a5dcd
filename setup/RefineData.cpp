/*
 * Lets the operator define a unit from six polynomial coefficients, a label and a base unit.
 * Opening the panel fills it from TempPrefs, a working copy that the coefficient and base-ring
 * callbacks update on each commit. Save builds a new record from UserPrefs and the controls,
 * publishes it under the data lock and, when the test runs in the user unit, asks the unit to
 * stream in the matching base. If that request fails, the earlier record is put back; otherwise
 * labels, conversion factors and limit scales are refreshed from the new one.
 */
#include "setup/RefineData.h"

#include <cstring>

#include "Strandline.h"
#include "limits/LimitFunctions.h"
#include "measure/MainPanelFunctions.h"
#include "measure/UnitFunctions.h"
#include "platform/CriticalSection.h"
#include "records/Error.h"
#include "records/Globals.h"
#include "services/WriteConfiguration.h"
#include "setup/Help.h"

namespace {

// Characters of the user-defined unit's label.
constexpr int kLabelChars = 4;

// The position here is also the index into UserCoeff, so this order must agree with the indexes 0
// to 5 that the A to F callbacks pass.
const int kCoefficientControls[NUM_POLY_COEFFS] = {REFINEDATAPANEL_A, REFINEDATAPANEL_B,
                                                   REFINEDATAPANEL_C, REFINEDATAPANEL_D,
                                                   REFINEDATAPANEL_E, REFINEDATAPANEL_F};
// Loading the panel shows one of these and hides the others. The list must hold the mV/V ring and
// whatever BaseRingOfType can return, or a ring left out would keep its old visibility.
const int kBaseRings[] = {REFINEDATAPANEL_BASEMVV, REFINEDATAPANEL_BASELOAD,
                          REFINEDATAPANEL_BASEEXTN, REFINEDATAPANEL_BASEPRES,
                          REFINEDATAPANEL_BASETORQ};

// The base ring of a sensor type; 0 for a general sensor, which has none of its own.
int BaseRingOfType(int sensorType) {
  // The result 0 doubles as false, which lets Save test it directly in an if condition.
  switch (sensorType) {
    case SENSOR_LOAD:
      return REFINEDATAPANEL_BASELOAD;
    case SENSOR_EXTENSOMETER:
    case SENSOR_LVDT:
      return REFINEDATAPANEL_BASEEXTN;
    case SENSOR_PRESSURE:
      return REFINEDATAPANEL_BASEPRES;
    case SENSOR_TORQUE:
      return REFINEDATAPANEL_BASETORQ;
    default:
      return 0;
  }
}

// The test unit is mV/V, or the user-defined unit computed from mV/V.
bool TestUnitIsMVVBased() {
  return IsValidMVVUnit(Test.Units) != 0;
}

// The label typed on the panel, at most four characters.
void ReadLabel(char (&label)[sizeof UserPrefsRecord::UserUnitsName]) {
  char typed[64] = "";
  GetCtrlVal(refinedata, REFINEDATAPANEL_LABEL, typed);
  // Clearing the whole field first leaves zero bytes behind a short label and makes an empty entry
  // start with a zero byte, which Save checks for. Typing abcdef stores abcd.
  std::memset(label, 0, sizeof label);
  std::memcpy(label, typed, strnlen(typed, kLabelChars));
}

// The unit the unit must stream in for a user-defined unit on this base.
unsigned char StreamUnitOfBase(int base) {
  // Both starred units stream as pounds and MPa streams as psi; another base is its own stream
  // unit. A base of UNIT_MPA_STAR therefore sends UNIT_LBS, while UNIT_PSI sends UNIT_PSI.
  if (base == UNIT_PSI_STAR || base == UNIT_MPA_STAR) return UNIT_LBS;
  if (base == UNIT_MPA) return UNIT_PSI;
  return static_cast<unsigned char>(base);
}

// After a refused test unit: the main panel's mode switch and unit rings usable again.
void ReleaseMainPanelUnits() {
  const int controls[] = {MAINPANEL_MODESWITCH, MAINPANEL_TORQUEUNITS, MAINPANEL_LOADUNITS,
                          MAINPANEL_PRESSUREUNITS, MAINPANEL_EXTNUNITS};
  for (int control : controls) SetCtrlAttribute(mainpanel, control, ATTR_CTRL_MODE, VAL_NORMAL);
  SettingUnits = 0;
}

}  // namespace

void LoadRefineDataPanel(UserPrefsRecord* prefs) {
  if (prefs == nullptr) return;
  int shown = 0;
  // The test unit is asked before the sensor type, so a load sensor tested in mV/V gets the mV/V
  // ring and not the load ring.
  if (TestUnitIsMVVBased()) {
    shown = REFINEDATAPANEL_BASEMVV;
  } else {
    shown = BaseRingOfType(ActiveSensorRecord().Calibration.SensorType);
  }
  // With no fitting ring, the rings' visibility and the base in prefs both stay as they were.
  if (shown != 0) {
    for (int ring : kBaseRings) SetCtrlAttribute(refinedata, ring, ATTR_VISIBLE, ring == shown);
    // The selection and the stored base are set from the same entry 0, so the ring and the copy
    // agree from the start.
    SetCtrlIndex(refinedata, shown, 0);
    int base = 0;
    GetValueFromIndex(refinedata, shown, 0, &base);
    prefs->UserUnitsBase = static_cast<unsigned char>(base);
  }
  SetCtrlVal(refinedata, REFINEDATAPANEL_ENABLE, prefs->UserUnitsEnabled == 1 ? 1 : 0);
  for (int i = 0; i < NUM_POLY_COEFFS; i++)
    DisplayFloatValue(refinedata, kCoefficientControls[i], prefs->UserCoeff[i]);
  // One byte longer than the longest label, so the text stays terminated even when all four
  // characters are used.
  char label[kLabelChars + 1] = "";
  std::memcpy(label, prefs->UserUnitsName, strnlen(prefs->UserUnitsName, kLabelChars));
  SetCtrlVal(refinedata, REFINEDATAPANEL_LABEL, label);
}

void CVICALLBACK MenuRefineDataCB(int, int, void*, int) {
  OpeningASetupPanel();
  // The panel edits a copy: only Save changes the preferences in force.
  TempPrefs = UserPrefs;
  // Loading may replace the base in the record it is given, which is another reason to hand it the
  // copy.
  LoadRefineDataPanel(&TempPrefs);
  DisplayPanel(refinedata);
}

int CVICALLBACK SaveRefineDataCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;

  int enabled = 0;
  GetCtrlVal(refinedata, REFINEDATAPANEL_ENABLE, &enabled);
  enabled = enabled ? 1 : 0;
  char label[sizeof UserPrefsRecord::UserUnitsName];
  ReadLabel(label);
  // The switch and label go into the working copy before the label check, so they stay there even
  // when the save is refused.
  TempPrefs.UserUnitsEnabled = enabled;
  std::memcpy(TempPrefs.UserUnitsName, label, sizeof label);
  // An empty label is refused only while the unit is enabled; a disabled one may be saved without
  // a name.
  if (enabled == 1 && label[0] == '\0') {
    MessagePopup("Refine Data",
                 "If you enable the application of the equation to the data,\nyou must provide a "
                 "label for the new unit you are creating.");
    return 0;
  }

  // Kept whole so that a failed unit change can be undone in one assignment.
  const UserPrefsRecord before = UserPrefs;
  UserPrefsRecord prefs = UserPrefs;
  prefs.UserUnitsEnabled = enabled;
  // The coefficients come from the controls, not from TempPrefs, so what is saved does not depend
  // on the value callbacks having run.
  for (int i = 0; i < NUM_POLY_COEFFS; i++)
    GetCtrlVal(refinedata, kCoefficientControls[i], &prefs.UserCoeff[i]);
  std::memcpy(prefs.UserUnitsName, label, sizeof label);
  if (TestUnitIsMVVBased()) {
    // In an mV/V-based test the base is fixed and no ring is read. A general sensor otherwise
    // matches neither branch and keeps the base already in UserPrefs.
    prefs.UserUnitsBase = UNIT_MVV;
  } else if (const int ring = BaseRingOfType(ActiveSensorRecord().Calibration.SensorType)) {
    int base = 0;
    GetCtrlVal(refinedata, ring, &base);
    prefs.UserUnitsBase = static_cast<unsigned char>(base);
  }
  {
    // The record is replaced as a whole under the lock, so a holder of the same lock cannot meet
    // new coefficients with the old base.
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    UserPrefs = prefs;
  }
  SetUserUnitLabel(UserPrefs.UserUnitsName);

  // The unit has to be told only when the test is shown in the user-defined unit; in another test
  // unit the new definition is just stored.
  if (Test.Units == UNIT_USER) {
    const unsigned char streamUnit = StreamUnitOfBase(UserPrefs.UserUnitsBase);
    // The data lock is released before this call and taken again afterwards to record the result.
    const int result = VXGUI_COMMSLIB_INTERFACE_SetTestUnits(streamUnit);
    if (result != 0) {
      if (result == -2)
        UnitDidNotAcknowledge();
      else
        MessagePopup("Test Unit",
                     "Unable to set the test units.\nPlease check all connections and try again.");
      ReleaseMainPanelUnits();
      // The unit still streams in the old base: the preferences in force stay with it.
      {
        CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
        UserPrefs = before;
      }
      SetUserUnitLabel(UserPrefs.UserUnitsName);
      return 0;
    }
    CriticalSectionGuard hold(&Varnox_GUI_COMMS_Datalock);
    // Recorded only after the request succeeded, so the sensor record keeps its former unit on
    // failure.
    ActiveSensorRecord().Setup.Units = streamUnit;
  }

  SetUnitLabels(&UserPrefs, &Cell);
  // While the user unit is disabled the flag keeps its last value.
  if (UserPrefs.UserUnitsEnabled == 1)
    UserDefinedUnitBasedOnMVV = UserPrefs.UserUnitsBase == UNIT_MVV ? 1 : 0;
  SetUserConversionFactors(UserPrefs.UserUnitsEnabled);
  SetLimitScaleFactors(&Cell, &Test, &UserPrefs);
  return 0;
}

int CVICALLBACK RefineDataOKCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  HidePanel(refinedata);
  ClosingASetupPanel();
  return 0;
}

// A coefficient into the panel's copy, shown again with the panel's digits.
static int ReadCoefficient(int panel, int control, int event, int index) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  // Goes into the working copy only; the preferences in force wait for Save.
  GetCtrlVal(panel, control, &TempPrefs.UserCoeff[index]);
  DisplayFloatValue(panel, control, TempPrefs.UserCoeff[index]);
  return 0;
}

int CVICALLBACK AValueCallback(int panel, int control, int event, void*, int, int) {
  return ReadCoefficient(panel, control, event, 0);
}
int CVICALLBACK BValueCallback(int panel, int control, int event, void*, int, int) {
  return ReadCoefficient(panel, control, event, 1);
}
int CVICALLBACK CValueCallback(int panel, int control, int event, void*, int, int) {
  return ReadCoefficient(panel, control, event, 2);
}
int CVICALLBACK DValueCallback(int panel, int control, int event, void*, int, int) {
  return ReadCoefficient(panel, control, event, 3);
}
int CVICALLBACK EValueCallback(int panel, int control, int event, void*, int, int) {
  return ReadCoefficient(panel, control, event, 4);
}
int CVICALLBACK FValueCallback(int panel, int control, int event, void*, int, int) {
  return ReadCoefficient(panel, control, event, 5);
}

// A base-unit ring's value into the panel's copy.
static int ReadBaseRing(int panel, int control, int event) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  if (event != EVENT_COMMIT) return 0;
  int base = 0;
  GetCtrlVal(panel, control, &base);
  TempPrefs.UserUnitsBase = static_cast<unsigned char>(base);
  return 0;
}

int CVICALLBACK RDLoadUnitCB(int panel, int control, int event, void*, int, int) {
  return ReadBaseRing(panel, control, event);
}
int CVICALLBACK RDExtnUnitCB(int panel, int control, int event, void*, int, int) {
  return ReadBaseRing(panel, control, event);
}
int CVICALLBACK RDPresUnitCB(int panel, int control, int event, void*, int, int) {
  return ReadBaseRing(panel, control, event);
}
int CVICALLBACK RDTorqUnitCB(int panel, int control, int event, void*, int, int) {
  return ReadBaseRing(panel, control, event);
}
int CVICALLBACK RDMVVUnitCB(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  // This choice has a fixed code, so the control is not read.
  if (event == EVENT_COMMIT) TempPrefs.UserUnitsBase = UNIT_MVV;
  return 0;
}

// Ticking the box needs no action of its own, since Save reads both it and the label from the
// panel.
int CVICALLBACK EnableQuadCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}
int CVICALLBACK UserUnitLabelCallback(int panel, int control, int event, void*, int, int) {
  if (event == EVENT_RIGHT_CLICK) Help(panel, control);
  return 0;
}
