// The program's test export file (tab-separated text) written from, and read into, an archived
// test. The header around the totals is kept verbatim in the test, so a test written here is
// the same file, byte for byte, as the one the program saves; a file read here is refused whole
// unless writing it back gives exactly the same bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "archive/Archive.h"

namespace rudu::archive {

// The file's text: "File<TAB>shownPath", the header, the totals, the rows.
std::string RenderExport(const TestHeader& header, const std::vector<Row>& rows,
                         const std::string& shownPath);

// The same text handed to write in blocks of about 64 KiB, so that a long test is never held
// twice in memory: true, or false as soon as write returns false. The program writes it to a
// file through the run-time layer's output writer.
bool StreamExport(const TestHeader& header, const std::vector<Row>& rows,
                  const std::string& shownPath,
                  const std::function<bool(std::string_view block)>& write);

// Reads an export file into test (a new id, state Imported, the host empty): refused with the
// reason when it is not an export file of this program.
Result ReadExportFile(const std::string& path, ArchivedTest& test);

// Why a test ReadExportFile read from path cannot be archived (text that is not UTF-8, times
// that do not rise by its step, ...), naming the file and the line where it is known.
Result CheckImport(const std::string& path, const ArchivedTest& test);

// "YYYY-MM-DD HH:MM:SS" from the test's "MM-DD-YYYY" date and "HH:MM:SS" time; "" when they
// are not in that form.
std::string LocalTimeOfTest(const std::string& testDate, const std::string& testTime);

// The local time `seconds` (rounded to whole seconds) after the local "YYYY-MM-DD HH:MM:SS"
// `startedAt`, in the same form; startedAt itself when it is not in that form or seconds is not
// a finite, non-negative number.
std::string LocalTimeAfter(const std::string& startedAt, double seconds);

}  // namespace rudu::archive
