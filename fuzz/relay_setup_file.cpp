// The relay setup file (*.arc) reader fed arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "app/RecordFiles.h"
#include "fuzz/RecordFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzRecordFile<RelaySetupFileRecord>(data, size, RecordFileReadRelaySetup,
                                              RecordFileWriteRelaySetup);
}
