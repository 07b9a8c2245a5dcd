// The lab archive's URL (an environment variable or the settings file): libpq's reading of it
// and the form shown to the user. A URL shown as it was given must hold no password anywhere in
// it, as libpq would read it or after a NUL byte that ends the text libpq reads.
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
  // Shown as given only when libpq reads all of it and finds no password; else a stand-in.
  const bool fine = check.readable && !check.hasPassword
                        ? shown == url && url.find('\0') == std::string::npos
                        : shown == "(a connection string that cannot be read)" ||
                              shown == "(a connection string that holds a password)";
  if (!fine) {
    std::fprintf(stderr, "the URL is shown as \"%s\" (readable %d, password %d)\n", shown.c_str(),
                 check.readable, check.hasPassword);
    std::abort();
  }
  return 0;
}
