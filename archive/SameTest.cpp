#include "archive/SameTest.h"

#include <vector>

#include "archive/ExportFile.h"

namespace rudu::archive {

Result FindSameTest(const TestReader& archive, const ArchivedTest& test, std::string& id) {
  id.clear();
  const TestHeader& wanted = test.header;
  // Only the tests started at the same time: [startedAt, startedAt with its last character
  // one higher) holds exactly the start times that begin with startedAt. Without a start time
  // every test is a candidate.
  ListFilter filter;
  filter.since = wanted.startedAt;
  if (!filter.since.empty() && static_cast<unsigned char>(filter.since.back()) < 0x7f)
    filter.until = filter.since.substr(0, filter.since.size() - 1) +
                   static_cast<char>(filter.since.back() + 1);
  std::vector<TestHeader> listed;
  Result r = archive.list(filter, listed);
  if (!r) return r;

  std::string content;  // the export of test, made once a candidate is found
  for (const TestHeader& h : listed) {
    if (h.state == TestState::Recording || h.startedAt != wanted.startedAt ||
        h.testDate != wanted.testDate || h.testTime != wanted.testTime ||
        h.unitSerial != wanted.unitSerial || h.sensorSerial != wanted.sensorSerial ||
        h.rows != static_cast<long long>(test.rows.size()))
      continue;
    ArchivedTest candidate;
    r = archive.load(h.id, candidate);
    if (!r) return r;
    if (content.empty()) content = RenderExport(wanted, test.rows, "");
    if (RenderExport(candidate.header, candidate.rows, "") == content) {
      id = h.id;
      return {};
    }
  }
  return {};
}

Result FindSameTest(Archive& archive, const ArchivedTest& test, std::string& id) {
  const TestReader reader{
      [&](const ListFilter& filter, std::vector<TestHeader>& out) {
        return archive.list(filter, out);
      },
      [&](const std::string& wanted, ArchivedTest& out) { return archive.load(wanted, out); }};
  return FindSameTest(reader, test, id);
}

Result Archive::storeIfNew(const ArchivedTest& test, bool queue, std::string& same) {
  Result r = FindSameTest(*this, test, same);
  if (!r || !same.empty()) return r;
  return queue ? storeAndQueue(test) : store(test);
}

}  // namespace rudu::archive
