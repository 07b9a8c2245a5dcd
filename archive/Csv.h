// Comma-separated values as RFC 4180 has them, for a spreadsheet to open: records end in CRLF,
// a field holding a comma, a double quote, a CR or an LF is enclosed in double quotes with its
// quotes doubled. Numbers are written with a decimal point whatever the locale.
//
// Text is shown as text and nothing else: bytes that are not UTF-8 become U+FFFD, control
// characters other than tab, CR and LF are written escaped ("\x1b"), and a text that a
// spreadsheet would take for a formula (it starts with =, +, -, @, a tab or a CR) gets a single
// quote in front, which the spreadsheet shows as a text mark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rudu::archive {

// Control characters written out as "\x1b" (C0 and DEL) or "\u0085" (C1), in text that is valid
// UTF-8; keepLineBreaks keeps tab, CR and LF as they are. Also what a terminal is shown.
std::string EscapeControls(const std::string& text, bool keepLineBreaks);
// A text field, quoted when it must be.
std::string CsvText(std::string_view text);
// A number in the shortest form that reads back as the same double ("12.5", "-0.001", "1e+20");
// "" for a value that is not finite (not there).
std::string CsvNumber(double value);
std::string CsvInteger(long long value);
// The fields (each already made by one of the above) as one record, ended by CRLF.
std::string CsvRecord(const std::vector<std::string>& fields);

}  // namespace rudu::archive
