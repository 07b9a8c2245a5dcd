/*
 * Defines the state that the user interface, the receive timer and the limit monitor share,
 * together with the label tables and two lookups into them. The records have no initialisers here;
 * their non-zero defaults come from the functions in records/Init.cpp. UnitLabel turns a unit code
 * into text from one of two tables, and ActiveSensorRecord picks the sensor that Cell.Setup names.
 */
#include "records/Globals.h"

CellRecord Cell;
CellSetup CurrentCellSetup;
SensorRecord TempSensor;
CalibrationRecord CalSensor;
CalibrationRecord LoadedCalibration;
AutoTestSettings TempAutoTest;
SampleInfoRecord TempSampleInfo;
TestRecord Test;
UserPrefsRecord UserPrefs;
UserPrefsRecord TempPrefs;
IncomingData DataIn;

int Comport = 1;
char ConfigFile[512];

std::atomic<int> QuorvelOpMode{0};
CRITICAL_SECTION Varnox_GUI_COMMS_Datalock;

std::atomic<int> PLMAckCommand{0};
std::atomic<int> CommsTimer{0};
std::atomic<int> SlopeNumber{0};
std::atomic<int> InterceptNumber{0};
std::atomic<int> MassNumber{0};
std::atomic<int> SetupCellStatus{0};
std::atomic<int> CountArrayIndex{0};
// The entries are not atomic, so they must be written before the CountArrayIndex store that
// publishes them.
int CountDataArray[120];
std::atomic<unsigned char> TempCompStatus{0};
std::atomic<int> ChangingTempCompensationReadings{0};
std::atomic<int> TaringData{0};
std::atomic<unsigned char> ErrorCommand{0};
std::atomic<int> ErrorCode{0};

std::atomic<int> GetAddressFlag{0};
std::atomic<unsigned char> IncomingAddress{0};
std::atomic<int> AdddaCell{0};
std::atomic<int> NewAddressedCell{0};
std::atomic<int> AddressConfirmed{0};
std::atomic<int> GUILostConnection{0};
std::atomic<int> TimerCount{0};
std::atomic<unsigned char> UserSwitchingMode{0};
std::atomic<int> UserSwitchingSensor{0};
int OldSensor = 0;
int OldSensorType = 0;
std::atomic<int> SensorTypeChanged{0};
int TempAddress = 0;

std::atomic<int> DataReceived{0};
std::atomic<int> DataReceivedCount{0};
double CurrentValue = 0.0;
double Peak = 0.0;
double Valley = 0.0;
double ConvertedTestVal = 0.0;
double UserDefinedUnitPeak = 0.0;
double UserDefinedUnitValley = 0.0;
std::atomic<int> UserDefinedUnitBasedOnMVV{0};
double LastTime = 0.0;
float InverseSampleRate = 0.0f;
std::atomic<int> SettingUnits{0};
std::atomic<int> NoRoomForMoreData{0};
std::atomic<int> AutoTestStatusChanged{0};
std::atomic<int> Quitting{0};
int DataTimer = 0;

// Static storage starts out zeroed, so both arrays read 0 until something is stored.
std::atomic<unsigned char> SwitchRelaySet[NUM_RELAYS];
std::atomic<unsigned char> SwitchRelayReset[NUM_RELAYS];
std::atomic<int> LimitMonitorStatus{0};
std::atomic<int> LimitMonitorID{0};
int LimitThreadPoolHandle = 0;

std::atomic<int> Calibrating{0};
std::atomic<int> BoardCalibrating{0};
std::atomic<int> CheckingCalibration{0};
std::atomic<unsigned char> ActiveCalSensor{0};
std::atomic<int> ViewingSensor{0};
int calstep = 0;
unsigned char CalDigits = 0;
char CalDate[16];

int mainpanel, menubar, aboutpanel, addcell, autotest, backuppanel, backuppassword, bcalpassword,
    boardcal, cal, caloptions, cellsetup, connecting, daccalpanel, daccalpassword, editcomms,
    errorpanel, helppanel, limitpanel, refinedata, removecell, restorepanel, samplearea,
    sensorsetup, waitpanel, archivepanel, reportpanel;
int pwdID, pwdID2, pwdID3;

// The unit code is the index, so the order is fixed: code 1 gives "Lbs". An entry inserted in the
// middle would relabel the codes after it.
const char* const TextUnitLabels[NUM_DEVICE_UNITS] = {"mV/V", "Lbs", "Kg",  "In", "cm",
                                                      "mm",   "%",   "PSI", "Nm"};
// Writable because entry 3 holds the user unit, blank at start. An entry has room for five
// characters and the terminating zero.
char GUIUnitLabels[4][6] = {"PSI*", "MPa*", "MPa", "     "};
const char* const TimeUnitLabels[3] = {"None", "(Sec)", "(Min)"};
const char* const SensorTypeLabels[NUM_SENSOR_TYPES] = {"Load", "Extn",    "Pressure",
                                                        "LVDT", "General", "Torque"};
const char* const LoadItemLabels[3] = {"Load", "Peak", "Vall"};
const char* const ExtnItemLabels[3] = {"Extn", "Max", "Min"};
const char* const PressureItemLabels[3] = {"Pres", "Max", "Min"};
const char* const TorqueItemLabels[3] = {"Torq", "Max", "Min"};
// InitCalData copies sizeof AutoIDTag bytes from here, so this array must be at least as long as
// that field.
const unsigned char ZeroString[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// Codes from UNIT_PSI_STAR (100) on are shifted to index the second table: 101 - 100 = 1 gives
// "MPa*". Codes in the gap, such as 50, give "". The pointer leads into the tables, so a user
// label fetched earlier shows later changes to it.
const char* UnitLabel(int u) {
  if (u >= 0 && u < NUM_DEVICE_UNITS) return TextUnitLabels[u];
  if (u >= UNIT_PSI_STAR && u <= UNIT_USER) return GUIUnitLabels[u - UNIT_PSI_STAR];
  return "";
}

// An index of NUM_SENSORS or more selects sensor 0, not the last one. The reference leads into
// Cell itself: writes change the live record, and it stays on the same sensor when ActiveSensor
// changes later.
SensorRecord& ActiveSensorRecord() {
  int i = Cell.Setup.ActiveSensor;
  if (i >= NUM_SENSORS) i = 0;
  return Cell.Sensor[i];
}
