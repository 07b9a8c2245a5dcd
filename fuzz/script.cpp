// The scripted mode's parser fed arbitrary script text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rudu::headless::Script script;
  std::string error;
  script.parse(text, "fuzz.script", error);
  return 0;
}
