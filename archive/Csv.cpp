/*
 * Turns texts and numbers into CSV fields and joins them into records. CsvText repairs, escapes,
 * marks and quotes a text in that order; CsvRecord adds only commas and the line end, so its
 * fields must be finished beforehand.
 */
#include "archive/Csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "archive/Archive.h"

namespace rudu::archive {

std::string EscapeControls(const std::string& text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  char code[16];
  for (std::size_t i = 0; i < text.size(); i++) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool kept = keepLineBreaks && (c == '\t' || c == '\r' || c == '\n');
    if ((c < 0x20 && !kept) || c == 0x7f) {
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out += code;
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F in UTF-8
      std::snprintf(code, sizeof code, "\\u%04x", next);
      out += code;
      i++;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

bool StartsFormula(const std::string& text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CsvText(std::string_view given) {
  std::string text = EscapeControls(IsUtf8(given) ? std::string(given) : RepairUtf8(given), true);
  // The mark goes in before the quoting so that it ends up inside the quotes: =A1,B1 becomes
  // '=A1,B1 and then "'=A1,B1". Negative numbers passed as text get it too; CsvNumber adds none.
  if (StartsFormula(text)) text.insert(text.begin(), '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  quoted.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvNumber(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) value = 0;  // no "-0"
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

std::string CsvInteger(long long value) {
  return std::to_string(value);
}

std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); i++) {
    if (i > 0) record += ',';
    record += fields[i];
  }
  return record + "\r\n";
}

}  // namespace rudu::archive
