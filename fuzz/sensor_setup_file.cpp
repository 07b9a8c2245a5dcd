// The sensor setup file (*.set) reader fed arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "fuzz/RecordFileFuzz.h"
#include "records/RecordFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzRecordFile<SensorSetup>(data, size, RecordFileReadSensorSetup,
                                     RecordFileWriteSensorSetup);
}
