// The relay setup file (*.arc) reader fed arbitrary file contents: the record-file format alone,
// then through the relay panel's reader with its own checks (flags, conditions, times).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/RecordFileFuzz.h"
#include "limits/LimitFiles.h"
#include "records/RecordFiles.h"

namespace {

// The panel's reader in the shape of a record-file reader: the rules and the sensor type change
// only when it accepts the file (RelayState never comes from the file).
int ReadAsThePanelDoes(const char* path, RelaySetupFileRecord& record) {
  SensorRecord sensor;
  std::memset(static_cast<void*>(&sensor), 0, sizeof sensor);
  for (int r = 0; r < NUM_RELAYS; r++) sensor.Limits[r] = record.Limits[r];
  int type = record.SensorType;
  if (ReadLimitsSetupFromFile(path, &sensor, &type, nullptr) != 0) return RECORD_FILE_BAD_VALUE;
  for (int r = 0; r < NUM_RELAYS; r++) record.Limits[r] = sensor.Limits[r];
  record.SensorType = type;
  return RECORD_FILE_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzRecordFile<RelaySetupFileRecord>(data, size, RecordFileReadRelaySetup,
                                       RecordFileWriteRelaySetup);
  return FuzzRecordFile<RelaySetupFileRecord>(data, size, ReadAsThePanelDoes,
                                              RecordFileWriteRelaySetup);
}
