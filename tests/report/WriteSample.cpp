// Writes the sample report to the file named on the command line: the tests run it as a child
// with no display in its environment. "--letter" picks US Letter.
#include "SampleReport.h"

#include "platform/qt/report/PdfReport.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_write_sample FILE.pdf [--letter]\n");
    return 2;
  }
  const bool letter = argc > 2 && std::strcmp(argv[2], "--letter") == 0;
  std::string error;
  if (rudu::qt::report::WritePdfReportOn(
          rudu::test::SampleReport(), argv[1],
          letter ? rudu::qt::report::Paper::Letter : rudu::qt::report::Paper::A4, &error) != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
