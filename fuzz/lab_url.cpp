// The lab archive's URL (an environment variable or the settings file): libpq's reading of it
// and the form shown to the user. A URL shown as it was given must hold no password anywhere in
// it, as libpq would read it or after a byte that ends the text libpq reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/Postgres.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const rudu::archive::pg::UrlCheck check = rudu::archive::pg::CheckUrl(url);
  const std::string shown = rudu::archive::pg::RedactUrl(url);
  if (shown != url) return 0;
  if (!check.readable || check.hasPassword || url.find('\0') != std::string::npos) {
    std::fprintf(stderr, "a URL shown as given is unreadable, holds a password or a NUL byte\n");
    std::abort();
  }
  return 0;
}
