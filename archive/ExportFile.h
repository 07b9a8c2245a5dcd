// The program's test export file (tab-separated text): its one writer and its one reader. The
// header around the totals is kept verbatim in the test (the application makes it from its
// records), so Save and the archive's export write the same bytes here; a file read here is
// refused whole unless writing it back gives exactly the same bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "archive/Archive.h"

namespace rudu::archive {

// The most rows a test holds: the recorder stops when the store has this many.
constexpr long long kMostExportRows = 109999;

// The rows of a test kept as two columns (the program's store keeps them so).
struct RowColumns {
  const double* times = nullptr;
  const double* values = nullptr;
  std::size_t count = 0;
};

// The file's text: "File<TAB>shownPath", the header, the totals, the rows.
std::string RenderExport(const TestHeader& header, const std::vector<Row>& rows,
                         const std::string& shownPath);
std::string RenderExport(const TestHeader& header, const RowColumns& rows,
                         const std::string& shownPath);

// The same text handed to write in blocks of about 100 KiB, so that a long test is never held
// twice in memory: true, or false as soon as write returns false.
bool StreamExport(const TestHeader& header, const std::vector<Row>& rows,
                  const std::string& shownPath,
                  const std::function<bool(std::string_view block)>& write);

// Why a file was not read.
enum class ExportReadFailure {
  None,
  CannotOpen,   // not there, not readable
  NotAnExport,  // not a regular file, far too large, or no export's layout
  Damaged       // an export's layout, but something in it the program never writes
};

// The one reader of export files (import, the Test Plot's Open Test File, the report). Reads
// the file into test (a new id, state Imported, the host empty) only when it is what the program
// writes: its layout, printable UTF-8 lines of a sane length, one block of totals, a real test
// date and time, a sampling rate of 30, 60 or 120, finite numbers, at most kMostExportRows rows
// whose times rise by the rate's step, each line as the program writes it. Else test is left as
// it was and the reason names the file and, where there is one, the line. A FIFO, a device or a
// folder is refused at once.
Result ReadExportFile(const std::string& path, ArchivedTest& test,
                      ExportReadFailure* failure = nullptr);

// value with `decimals` decimals as printf's "%.*f" writes it in the C locale, whatever the
// process's locale ("nan", "-inf" for the values that are not numbers), into [at, end): the
// end of the text. 400 bytes hold any double with up to 60 decimals.
char* FormatFixed(char* at, char* end, double value, int decimals);
std::string FixedText(double value, int decimals);

// text without the blanks, tabs and carriage returns around it.
std::string TrimBlanks(std::string_view text);

// The value after key on the first line of an export header text (exportHead or exportTail)
// that starts with it, without the blanks around it; "" when there is none.
std::string ExportHeaderValue(std::string_view text, std::string_view key);

// "YYYY-MM-DD HH:MM:SS" from the test's "MM-DD-YYYY" date and "HH:MM:SS" time; "" when they
// are not in that form.
std::string LocalTimeOfTest(const std::string& testDate, const std::string& testTime);

// The local time `seconds` (rounded to whole seconds) after the local "YYYY-MM-DD HH:MM:SS"
// `startedAt`, in the same form; startedAt itself when it is not in that form or seconds is not
// a finite, non-negative number.
std::string LocalTimeAfter(const std::string& startedAt, double seconds);

}  // namespace rudu::archive
