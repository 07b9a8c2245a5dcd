/*
 * Passes report calls on to two functions installed at start, so callers need not know what does
 * the drawing. Until SetReportWriter has installed them, a call returns -1 and gives the reason
 * where error is not null. PaperIsLetter stands apart and asks the C library's locale data.
 */
#include "platform/TestReport.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdint>

namespace rudu::report {
namespace {

std::atomic<ReportWriter> installedWriter{nullptr};
std::atomic<LogoCheck> installedCheck{nullptr};

constexpr const char* kNoWriter = "This build cannot write reports.";

}  // namespace

void SetReportWriter(ReportWriter writer, LogoCheck check) {
  installedWriter = writer;
  installedCheck = check;
}

int WriteTestReport(const TestReport& report, const std::string& path, std::string* error) {
  const ReportWriter writer = installedWriter.load();
  if (!writer) {
    if (error) *error = kNoWriter;
    return -1;
  }
  return writer(report, path, error);
}

int CheckReportLogo(const std::string& path, std::string* error) {
  const LogoCheck check = installedCheck.load();
  if (!check) {
    if (error) *error = kNoWriter;
    return -1;
  }
  return check(path, error);
}

bool PaperIsLetter() {
  // The paper of the user's locale (LC_PAPER, else LC_ALL / LANG): its height in millimetres
  // is 279 for US Letter, 297 for A4.
  locale_t paper = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(0));
  // Fails when the environment names a locale that is not installed; the answer is then A4.
  if (paper == static_cast<locale_t>(0)) return false;
  const char* height = nl_langinfo_l(_NL_PAPER_HEIGHT, paper);
  // glibc returns this number in the pointer itself, so it is cast and must not be dereferenced.
  const unsigned millimetres = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(height));
  freelocale(paper);
  return millimetres == 279;
}

}  // namespace rudu::report
