// Whether an archive holds a test already: the same test read again from an export file (an
// import of a file imported before, or of a kept test's own export) is recognised, so that it
// is not stored or sent to the lab archive twice.
#pragma once

#include <string>

#include "archive/Archive.h"

namespace rudu::archive {

// The id of an archived test with the same content as test ("" when none): the same date and
// time, unit and sensor serial and row count, and then the same export file (header, totals and
// every row as the file shows them). Tests still recording are not compared.
Result FindSameTest(Archive& archive, const ArchivedTest& test, std::string& id);

}  // namespace rudu::archive
