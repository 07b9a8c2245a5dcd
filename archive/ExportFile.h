// The program's test export file (tab-separated text) written from, and read into, an archived
// test. The header around the totals is kept verbatim in the test, so a test written here is
// the same file, byte for byte, as the one the program saves; a file read here is refused whole
// unless writing it back gives exactly the same bytes.
#pragma once

#include <string>

#include "archive/Archive.h"

namespace rudu::archive {

// The file's text: "File<TAB>shownPath", the header, the totals, the rows.
std::string RenderExport(const TestHeader& header, const std::vector<Row>& rows,
                         const std::string& shownPath);

// Writes the export of test to path (shown on its first line) through a temporary file beside
// it that is renamed into place when complete: a failure leaves no partial file.
Result WriteExportFile(const std::string& path, const ArchivedTest& test);

// Reads an export file into test (a new id, state Imported, the host empty): refused with the
// reason when it is not an export file of this program.
Result ReadExportFile(const std::string& path, ArchivedTest& test);

// "YYYY-MM-DD HH:MM:SS" from the test's "MM-DD-YYYY" date and "HH:MM:SS" time; "" when they
// are not in that form.
std::string LocalTimeOfTest(const std::string& testDate, const std::string& testTime);

// The local time `seconds` (rounded to whole seconds) after the local "YYYY-MM-DD HH:MM:SS"
// `startedAt`, in the same form; startedAt itself when it is not in that form or seconds is not
// a finite, non-negative number.
std::string LocalTimeAfter(const std::string& startedAt, double seconds);

}  // namespace rudu::archive
