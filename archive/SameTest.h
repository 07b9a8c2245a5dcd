// Whether an archive holds a test already: the same test read again from an export file (an
// import of a file imported before, or of a kept test's own export) is recognised, so that it
// is not stored or sent to the lab archive twice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/Archive.h"

namespace rudu::archive {

// How the search reads an archive: its listing and its whole tests. An archive that searches
// inside its own transaction hands over reads that take no lock and begin no transaction.
struct TestReader {
  std::function<Result(const ListFilter&, std::vector<TestHeader>&)> list;
  std::function<Result(const std::string&, ArchivedTest&)> load;
};

// The id of an archived test with the same content as test ("" when none): the same date and
// time, unit and sensor serial and row count, and then the same export file (header, totals and
// every row as the file shows them). Tests still recording are not compared.
Result FindSameTest(const TestReader& archive, const ArchivedTest& test, std::string& id);
Result FindSameTest(Archive& archive, const ArchivedTest& test, std::string& id);

}  // namespace rudu::archive
