// The simulator's scenario reader fed arbitrary file contents. A bad scenario is reported as an
// exception the program catches (std::exception); anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "sim/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const sim::Scenario scenario = sim::parseScenario(text, "fuzz.json");
    for (const auto& unit : scenario.units) (void)sim::describeUnit(unit);
  } catch (const std::exception&) {
  }
  return 0;
}
