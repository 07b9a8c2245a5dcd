// The calibration file (*.cal, both layouts) reader fed arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "fuzz/RecordFileFuzz.h"
#include "records/RecordFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzRecordFile<CalFileRecord>(data, size, RecordFileReadCalibration,
                                       RecordFileWriteCalibration);
}
