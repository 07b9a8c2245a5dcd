// The application's global state: records, edit copies, flags shared between the
// user-interface thread, the data receive timer and the limit monitor, label tables and
// panel handles. Everything lives for the whole run; nothing here is allocated at run time.
//
// Flags that one thread polls while another writes them are std::atomic: read them with a
// plain load (or .load()) and pass `Flag.load()` where an int is expected by value.
#pragma once

#include <atomic>

#include "platform/CriticalSection.h"
#include "protocol/ReceiveHandler.h"
#include "records/Records.h"

// ---- records -----------------------------------------------------------------------------------
extern CellRecord Cell;                      // the connected unit
extern CellSetup CurrentCellSetup;           // unit setup being edited
extern SensorRecord TempSensor;              // sensor setup being edited
extern CalibrationRecord CalSensor;          // calibration being performed
extern CalibrationRecord LoadedCalibration;  // calibration loaded from a file
extern AutoTestSettings TempAutoTest;        // auto start/stop settings being edited
extern SampleInfoRecord TempSampleInfo;      // sample dimensions being edited
extern TestRecord Test;                      // the test being recorded (about 6 MB, static)
extern UserPrefsRecord UserPrefs;            // stored in the configuration file
extern UserPrefsRecord TempPrefs;            // preferences being edited
extern IncomingData DataIn;                  // the last packet the data receive timer took

extern int Comport;           // COM port number, 1 by default
extern char ConfigFile[512];  // full path of the configuration file (room for MAX_PATHNAME_LEN)

extern std::atomic<int> QuorvelOpMode;  // OpModeCode: what the data receive timer decodes

// Guards what the data receive timer writes from incoming packets (into Cell, Test and the
// measurement globals) against the display timer, the relay callbacks and InitTestData.
extern CRITICAL_SECTION Varnox_GUI_COMMS_Datalock;

// ---- reply bookkeeping between the data receive timer and the services --------------------------
extern std::atomic<int> PLMAckCommand;  // command code of the last decoded reply
extern std::atomic<int> CommsTimer;     // wait counter of the service layer (1 ms steps)
extern std::atomic<int> SlopeNumber;
extern std::atomic<int> InterceptNumber;
extern std::atomic<int> MassNumber;
extern std::atomic<int> SetupCellStatus;
extern std::atomic<int> CountArrayIndex;
extern int CountDataArray[120];  // published by CountArrayIndex
extern std::atomic<unsigned char> TempCompStatus;
extern std::atomic<int> ChangingTempCompensationReadings;
extern std::atomic<int> TaringData;
extern std::atomic<unsigned char> ErrorCommand;
extern std::atomic<int> ErrorCode;

// ---- connection state
// ----------------------------------------------------------------------------
extern std::atomic<int> GetAddressFlag;
extern std::atomic<unsigned char> IncomingAddress;
extern std::atomic<int> AdddaCell;
extern std::atomic<int> NewAddressedCell;
extern std::atomic<int> AddressConfirmed;
extern std::atomic<int> GUILostConnection;
extern std::atomic<int> TimerCount;
extern std::atomic<unsigned char> UserSwitchingMode;
extern std::atomic<int> UserSwitchingSensor;
extern int OldSensor;
extern int OldSensorType;
extern std::atomic<int> SensorTypeChanged;
extern int TempAddress;

// ---- measurement (doubles are written by the data receive timer under Varnox_GUI_COMMS_Datalock)
// -
extern std::atomic<int> DataReceived;
extern std::atomic<int> DataReceivedCount;
extern double CurrentValue;
extern double Peak;
extern double Valley;
extern double ConvertedTestVal;
extern double UserDefinedUnitPeak;
extern double UserDefinedUnitValley;
extern std::atomic<int> UserDefinedUnitBasedOnMVV;
extern double LastTime;          // time of the next sample, seconds
extern float InverseSampleRate;  // seconds per sample
extern std::atomic<int> SettingUnits;
extern std::atomic<int> NoRoomForMoreData;
extern std::atomic<int> AutoTestStatusChanged;
extern std::atomic<int> Quitting;
extern int DataTimer;  // id of the data receive timer

// ---- relays
// ----------------------------------------------------------------------------------------
extern std::atomic<unsigned char> SwitchRelaySet[NUM_RELAYS];
extern std::atomic<unsigned char> SwitchRelayReset[NUM_RELAYS];
extern std::atomic<int> LimitMonitorStatus;
extern std::atomic<int> LimitMonitorID;
extern int LimitThreadPoolHandle;

// ---- calibration
// -----------------------------------------------------------------------------------
extern std::atomic<int> Calibrating;
extern std::atomic<int> BoardCalibrating;
extern std::atomic<int> CheckingCalibration;
extern std::atomic<unsigned char> ActiveCalSensor;
extern std::atomic<int> ViewingSensor;
extern int calstep;
extern unsigned char CalDigits;
extern char CalDate[16];  // last date text from DateStr ("03-07-2009")

// ---- panel and control handles ------------------------------------------------------------------
extern int mainpanel, menubar, aboutpanel, addcell, autotest, backuppanel, backuppassword,
    bcalpassword, boardcal, cal, caloptions, cellsetup, connecting, daccalpanel, daccalpassword,
    editcomms, errorpanel, helppanel, limitpanel, refinedata, removecell, restorepanel, samplearea,
    sensorsetup, waitpanel, archivepanel, reportpanel;
extern int pwdID, pwdID2, pwdID3;

// ---- label tables
// ----------------------------------------------------------------------------------
extern const char* const TextUnitLabels[NUM_DEVICE_UNITS];  // unit codes 0..8
extern char GUIUnitLabels[4][6];  // unit codes 100..103; [3] is the user unit
extern const char* const TimeUnitLabels[3];
extern const char* const SensorTypeLabels[NUM_SENSOR_TYPES];
extern const char* const LoadItemLabels[3];
extern const char* const ExtnItemLabels[3];
extern const char* const PressureItemLabels[3];
extern const char* const TorqueItemLabels[3];
extern const unsigned char ZeroString[8];  // AutoIDTag meaning "no tag"

// Label of unit code u: TextUnitLabels below 9, GUIUnitLabels from 100 on; "" for any other code.
const char* UnitLabel(int u);

// The active sensor of Cell; the index is clamped to 0..2 so a bad value never reads outside.
SensorRecord& ActiveSensorRecord();
