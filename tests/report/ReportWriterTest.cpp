// The PDF report writer: the page read back as a user would (pdftotext, pdfinfo, pdftoppm), one
// page whatever the report holds, both papers, logos, refused logos, failed writes, and a
// process with no display at all.

#include "SampleReport.h"

#include "platform/qt/report/PdfReport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SpecialFiles.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using rudu::qt::report::CheckLogoFile;
using rudu::qt::report::Paper;
using rudu::qt::report::WritePdfReportOn;
using rudu::report::TestReport;
using rudu::test::RunCommand;
using rudu::test::SampleReport;

namespace {

class ReportWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/rudu-report-XXXXXX";
    // The six X's are replaced in place by mkdtemp, and a fresh directory per test lets tests
    // reuse file names and run side by side.
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    // The variable's presence alone decides, so even an empty value keeps the files for a look by
    // eye.
    if (!std::getenv("RUDU_KEEP_REPORTS")) fs::remove_all(dir_);
  }

  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  // Writes report to name and returns the path; fails the test when the writer refuses.
  std::string write(const TestReport& report, const std::string& name, Paper paper = Paper::A4) {
    std::string error;
    const std::string path = file(name);
    // Non-fatal because the function returns a value; after a refusal the path is still returned
    // and the caller's text checks fail as well.
    EXPECT_EQ(WritePdfReportOn(report, path, paper, &error), 0) << error;
    return path;
  }

  static std::string text(const std::string& pdf) {
    return RunCommand("pdftotext -layout '" + pdf + "' - 2>&1").output;
  }
  static std::string info(const std::string& pdf) {
    return RunCommand("pdfinfo '" + pdf + "' 2>&1").output;
  }
  static bool onePage(const std::string& pdf) {
    // The newline after the 1 is part of the pattern, so that 10 or 12 pages do not pass as one.
    return std::regex_search(info(pdf), std::regex("Pages:\\s+1\\n"));
  }
  // The page as an image at 72 pixels an inch (a pixel a point).
  QImage picture(const std::string& pdf) const {
    const std::string stem = (dir_ / "page").string();
    // With -singlefile the tool writes exactly stem.png, with no page number added to the name.
    // Each call overwrites the previous picture, so the image has to be loaded before the next one
    // is made.
    RunCommand("pdftoppm -png -r 72 -singlefile '" + pdf + "' '" + stem + "' 2>&1");
    return QImage(QString::fromStdString(stem + ".png"));
  }

  void writeBytes(const std::string& name, const std::string& bytes) const {
    // Binary mode writes the bytes untouched, and the temporary stream flushes and closes at the
    // end of the statement, so the file is complete when the caller goes on.
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  // A 100 x 100 black square as PNG.
  void writeSquarePng(const std::string& name) const {
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(QString::fromStdString(file(name)), "PNG"));
  }

  fs::path dir_;
};

TEST_F(ReportWriterTest, TheSampleReportIsOnePageWhoseTextReadsBack) {
  const TestReport report = SampleReport();
  const std::string pdf = write(report, "report.pdf");
  const std::string words = text(pdf);
  for (const char* expected :
       {"Northfield Materials Lab", "Test Report", "Unit serial:", "123456", "SN-88231",
        "Shunt, 2026-11-02", "2026-12-15 14:05:10", "Peak (lbf)", "1234.5 lbf at 12.34 s",
        "Valley (lbf)", "Final reading (lbf)", "On above 500 lbf, off below 450 lbf", "Time (s)",
        "Value (lbf)",
        "Notes:", "Signature:", "Date:", "Strandline RUDU 2.0.0, report made 2026-12-15 14:06:00"})
    EXPECT_NE(words.find(expected), std::string::npos) << expected << "\n" << words;
  // The event texts come from the sample itself, so events added to it are checked without a
  // change here.
  for (const auto& event : report.events)
    EXPECT_NE(words.find(event.text), std::string::npos) << event.text << "\n" << words;
  EXPECT_TRUE(onePage(pdf)) << info(pdf);
  // The run of spaces is the column padding of pdfinfo; the title is looked for in the document's
  // properties, not on the page.
  EXPECT_NE(info(pdf).find("Title:           Test Report"), std::string::npos) << info(pdf);
}

TEST_F(ReportWriterTest, TheLocalesPaperOrA4) {
  const struct {
    Paper paper;
    // Sizes in points of 1/72 inch: Letter is 8.5 x 72 = 612 by 11 x 72 = 792, and A4's 210 x 297
    // mm round to 595 x 842.
    const char* size;
  } cases[] = {{Paper::A4, "595 x 842 pts (A4)"}, {Paper::Letter, "612 x 792 pts (letter)"}};
  for (const auto& c : cases) {
    const std::string pdf = write(SampleReport(), "paper.pdf", c.paper);
    const std::string about = info(pdf);
    EXPECT_NE(about.find(c.size), std::string::npos) << about;
    EXPECT_TRUE(onePage(pdf)) << about;
    EXPECT_NE(text(pdf).find("Signature:"), std::string::npos);
  }
}

// Long sections, 60 events, very long texts and a million rows: still one page, the events cut
// with a line that says how many are left out, the texts elided.
TEST_F(ReportWriterTest, AnOverfullReportIsCondensedOntoOnePage) {
  TestReport report = SampleReport();
  // 400 capital W's, a wide letter with no place to break, so wrapping at spaces cannot make the
  // text fit. Finding the full run in the output would mean it was not shortened.
  const std::string longText(400, 'W');
  report.labName = "Lab " + longText;
  report.title = "Title " + longText;
  report.footer = "Footer " + longText;
  for (int s = 0; s < 6; ++s) {
    rudu::report::Section section;
    section.title = "Extra section " + std::to_string(s) + " " + longText;
    // Six sections of 40 fields add 240 labelled values to the sample's own, far more than one
    // page holds at a readable size.
    for (int f = 0; f < 40; ++f)
      section.fields.push_back({"Label " + longText, "Value " + std::to_string(f) + longText});
    report.sections.push_back(section);
  }
  report.events.clear();
  // The times run from 0 to 17.7 s, with the relay alternately on at even numbers and off at odd
  // ones.
  for (int i = 0; i < 60; ++i)
    report.events.push_back({i * 0.3, i % 2 ? PLOT_MARK_RELAY_OFF : PLOT_MARK_RELAY_ON, i % 2,
                             "Relay event number " + std::to_string(i)});
  report.rows.clear();
  // A sawtooth over 1000 seconds: the value climbs from 0 to 976 x 1.5 = 1464 and drops back every
  // 977 rows.
  for (int i = 0; i < 1000000; ++i) report.rows.push_back({i * 0.001, (i % 977) * 1.5});

  for (Paper paper : {Paper::A4, Paper::Letter}) {
    const std::string pdf = write(report, "stress.pdf", paper);
    EXPECT_TRUE(onePage(pdf)) << info(pdf);
    const std::string words = text(pdf);
    // Numbers are written without leading zeros, so this text can only match the first event.
    // Together with the missing 59 it shows that the list is cut at its end and not at its start.
    EXPECT_NE(words.find("Relay event number 0"), std::string::npos) << words;
    EXPECT_EQ(words.find("Relay event number 59"), std::string::npos) << words;
    EXPECT_TRUE(std::regex_search(words, std::regex("\\.\\.\\. and \\d+ more events"))) << words;
    // The signature line and the unit serial have to survive the condensing: room is taken from
    // the events and long texts, not from what identifies and signs the test.
    EXPECT_NE(words.find("Signature:"), std::string::npos);
    EXPECT_NE(words.find("123456"), std::string::npos);
    EXPECT_EQ(words.find(longText), std::string::npos) << "long texts are elided";
  }
}

// Long values are drawn whole in smaller type: a negative reading with its time in a result cell,
// a test id beside its label.
TEST_F(ReportWriterTest, LongValuesAreShownWhole) {
  TestReport report = SampleReport();
  const std::string id = "5f0c9a7be41d4c2a9e8f3b6d1a2c4e7f";
  // The sample has to keep at least three sections in this order. The second gains two fields,
  // while the fields of the third are replaced altogether.
  report.sections[1].fields.push_back({"Test id", id});
  report.sections[1].fields.push_back({"Polynomial data filter", "Off"});
  report.sections[2].fields = {{"Peak (Lbs)", "-582.137 Lbs at 18.18 s"},
                               {"Valley (Lbs)", "-1234567.891 Lbs at 1234.56 s"},
                               {"Final reading (Lbs)", "-582.137 Lbs at 18.18 s"}};
  for (Paper paper : {Paper::A4, Paper::Letter}) {
    const std::string words = text(write(report, "whole.pdf", paper));
    for (const std::string& whole :
         {id, std::string("-582.137 Lbs at 18.18 s"), std::string("-1234567.891 Lbs at 1234.56 s")})
      EXPECT_NE(words.find(whole), std::string::npos) << whole << "\n" << words;
    // No ellipsis may appear anywhere on the page, so the labels and the sample's other texts have
    // to fit whole too.
    EXPECT_EQ(words.find("..."), std::string::npos) << words;
  }
}

TEST_F(ReportWriterTest, AnEmptyReportStillMakesAPage) {
  // A default report has no sections, events or rows. The sentence looked for is what the writer
  // prints in place of an event list.
  const std::string pdf = write(TestReport{}, "empty.pdf");
  EXPECT_TRUE(onePage(pdf));
  EXPECT_NE(text(pdf).find("No relay or automatic start/stop events."), std::string::npos);
}

// The logo takes the header's left corner (solid black there), whether PNG or SVG.
TEST_F(ReportWriterTest, APngOrSvgLogoIsDrawnInTheHeader) {
  writeSquarePng("logo.png");
  writeBytes("logo.svg",
             "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" "
             "height=\"100\"><rect width=\"100\" height=\"100\" fill=\"black\"/></svg>\n");
  // Tells whether the logo covers the corner. At 72 pixels an inch a pixel is a point, so the
  // loops look at a 36 x 36 point square starting 40 points from the top and left edges. One pixel
  // lighter than grey 80 is enough for a no, and the limit above 0 leaves room for smoothing and
  // colour conversion. A page that could not be rendered also counts as not dark.
  const auto darkCorner = [&](const std::string& pdf) {
    const QImage page = picture(pdf);
    if (page.isNull()) return false;
    for (int y = 40; y < 76; ++y)
      for (int x = 40; x < 76; ++x)
        if (qGray(page.pixel(x, y)) > 80) return false;
    return true;
  };
  TestReport report = SampleReport();
  // The control case: without a logo the corner must not be dark, or the checks below would prove
  // nothing.
  EXPECT_FALSE(darkCorner(write(report, "none.pdf")));
  for (const char* logo : {"logo.png", "logo.svg"}) {
    report.logoPath = file(logo);
    const std::string pdf = write(report, "logo.pdf");
    EXPECT_TRUE(darkCorner(pdf)) << logo;
    // The lab's name has to stay beside the logo and not be covered or replaced by it.
    EXPECT_NE(text(pdf).find("Northfield Materials Lab"), std::string::npos) << logo;
  }
}

TEST_F(ReportWriterTest, LogosAreToldByContentAndRefusedWithAReason) {
  writeSquarePng("good.png");
  // The bytes of a valid PNG, reused below under a misleading name, cut short and padded.
  const std::string png = [&] {
    std::ifstream in(file("good.png"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  writeBytes("png-named.txt", png);
  writeBytes("svg-named.dat",
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>");
  writeBytes("text.png", "Just some text, not an image.\n");
  // A PNG signature takes 8 bytes and the header chunk 25, so 40 bytes end inside the next chunk:
  // enough to be recognised as PNG, too little to decode.
  writeBytes("truncated.png", png.substr(0, 40));
  // The group is never closed and the last tag lacks its bracket, so the text is recognised as SVG
  // but does not parse as XML.
  writeBytes("broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg");
  // The file still begins with a whole valid image, so its size is the one ground for refusing it.
  writeBytes("huge.png", png + std::string(6 * 1024 * 1024, '\0'));
  fs::create_directory(dir_ / "folder.png");

  const struct {
    const char* name;
    const char* reason;  // "" for accepted
  } cases[] = {
      {"good.png", ""},
      {"png-named.txt", ""},
      {"svg-named.dat", ""},
      {"text.png", "it is not a PNG or SVG image"},
      {"truncated.png", "it is a damaged PNG image"},
      {"broken.svg", "it is a damaged SVG image"},
      {"huge.png", "it is larger than 5 MB"},
      {"folder.png", "it is a folder, not a regular file"},
      {"missing.png", "there is no file "},
  };
  for (const auto& c : cases) {
    std::string reason;
    const int status = CheckLogoFile(file(c.name), &reason);
    if (*c.reason == '\0') {
      EXPECT_EQ(status, 0) << c.name << ": " << reason;
    } else {
      EXPECT_EQ(status, -1) << c.name;
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // The table can then leave out the parts that vary, such as the path after "there is no file
      // ".
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.name << ": " << reason;
    }
  }
}

// A PNG whose pixels would take more memory than the reader allows is told as too large, not as
// damaged: its header alone says so.
TEST_F(ReportWriterTest, AnOversizedPngIsToldAsTooLarge) {
  // Builds one PNG chunk: the length of the data, the four-letter type, the data, then a CRC over
  // type and data but not over the length. The CRCs have to be right, or the file could be refused
  // as damaged before its size is looked at.
  const auto chunk = [](const std::string& type, const std::string& data) {
    // PNG stores its numbers with the highest byte first, so the bytes are taken out by shifting,
    // whatever the byte order of the machine.
    const auto be32 = [](quint32 v) {
      return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const std::string body = type + data;
    quint32 crc = 0xffffffffu;
    for (unsigned char c : body) {
      crc ^= c;
      // One bit per turn. 0 - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so
      // the polynomial is applied only for a set bit, without a branch.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The CRC starts as all ones and is stored inverted, as PNG requires.
    return be32(static_cast<quint32>(data.size())) + body + be32(~crc);
  };
  // Big-endian 0x00004000. The bytes are listed one by one because a string built from a literal
  // would end at the first zero.
  const std::string side{'\0', '\0', '\x40', '\0'};                     // 16384
  const std::string header = side + side + std::string{8, 6, 0, 0, 0};  // 8-bit RGBA
  // The explicit lengths of 8 keep the zero bytes of the data chunk. At 4 bytes a pixel the header
  // promises 16384 x 16384 x 4 bytes, which is 1 GiB, while the file itself stays tiny.
  writeBytes("huge-pixels.png", std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                                    chunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) +
                                    chunk("IEND", ""));
  std::string reason;
  EXPECT_EQ(CheckLogoFile(file("huge-pixels.png"), &reason), -1);
  // The limit itself is left out of the comparison, so this test does not depend on its value.
  EXPECT_EQ(reason.rfind("it is 16384 x 16384 pixels, over the size limit of ", 0), 0u) << reason;
}

// An SVG logo draws from its own bytes only: one that names any file, URL, outside entity or
// style sheet is refused, at once even when what it names is a FIFO, and the report then
// leaves it out instead of embedding what it names.
TEST_F(ReportWriterTest, AnSvgLogoNamingAnythingOutsideItselfIsRefused) {
  // A real, readable image: a reader that followed a reference to it would succeed and draw it, so
  // a refusal cannot come from a missing target.
  writeSquarePng("black.png");
  ::mkfifo(file("fifo.png").c_str(), 0644);
  // The opening tag only; each case adds its content and the closing tag. Both namespaces are
  // declared because the cases use plain href as well as xlink:href.
  const std::string open =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
      "height=\"100\">";
  const std::string black = file("black.png");
  // A data URL carries the image inside the SVG itself, so the case that uses it is accepted
  // although it has an <image> element.
  const std::string pngData =
      "data:image/"
      "png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABc3UBGAAAAABJRU5ErkJggg="
      "=";
  // Refused and accepted forms stand side by side: "#a" and url(#g) point into the same file and
  // pass, while the same constructs with a file name before the # are refused. The style import is
  // refused even with "#x", since an import always asks for another style sheet.
  const struct {
    const char* name;
    std::string svg;
    const char* reason;  // "" for accepted
  } cases[] = {
      {"image-file", open + "<image href=\"" + black + "\" width=\"100\" height=\"100\"/></svg>",
       "its <image> element refers to "},
      {"image-fifo",
       open + "<image xlink:href=\"" + file("fifo.png") + "\" width=\"9\" height=\"9\"/></svg>",
       "its <image> element refers to "},
      {"image-file-url", open + "<image xlink:href=\"file://" + black + "\"/></svg>",
       "its <image> element refers to file://"},
      {"image-http", open + "<image href=\"http://example.com/a.png\"/></svg>",
       "its <image> element refers to http://"},
      {"image-relative", open + "<image href=\"black.png\"/></svg>", "its <image> element"},
      {"image-data",
       open + "<image xlink:href=\"" + pngData + "\" width=\"9\" height=\"9\"/></svg>", ""},
      {"use-other-file", open + "<use xlink:href=\"other.svg#a\"/></svg>", "its <use> element"},
      {"use-own",
       open + "<defs><rect id=\"a\" width=\"5\" height=\"5\"/></defs><use href=\"#a\"/></svg>", ""},
      {"fill-own",
       open + "<linearGradient id=\"g\"/><rect width=\"5\" height=\"5\" fill=\"url(#g)\"/></svg>",
       ""},
      {"fill-url", open + "<rect width=\"5\" height=\"5\" fill=\"url(other.svg#g)\"/></svg>",
       "its <rect> element names a style or image outside the file"},
      {"style-attribute", open + "<rect style=\"fill: url( 'http://x/y#g' )\"/></svg>",
       "its <rect> element names"},
      {"style-import", open + "<style>@import url(#x);</style></svg>",
       "its style sheet names a style or image outside the file"},
      {"style-cdata", open + "<style><![CDATA[rect { fill: url(" + black + ") }]]></style></svg>",
       "its style sheet names"},
      {"stylesheet", "<?xml-stylesheet href=\"a.css\"?>" + open + "</svg>",
       "it names an outside style sheet"},
      {"doctype-system", "<!DOCTYPE svg SYSTEM \"" + black + "\">" + open + "</svg>",
       "its document type names the file "},
      {"doctype-svg11",
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
           open + "</svg>",
       ""},
      {"external-entity",
       "<!DOCTYPE svg [<!ENTITY logo SYSTEM \"" + black + "\">]>" + open +
           "<text>&logo;</text></svg>",
       "it declares the entity logo from outside the file"},
      {"parameter-entity",
       "<!DOCTYPE svg [<!ENTITY % p SYSTEM \"" + black + "\"> %p;]>" + open + "</svg>",
       ""},  // refused, as one or the other: see below
      {"entity-in-href",
       "<!DOCTYPE svg [<!ENTITY p \"" + black + "\">]>" + open + "<image href=\"&p;\"/></svg>",
       "its <image> element refers to "},
  };
  std::string reason;
  CheckLogoFile(file("black.png"), &reason);  // the image reader is set up before the clock runs
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes("logo.svg", c.svg);
    const auto start = std::chrono::steady_clock::now();
    // Reset for each case, and set by the check through the reference the lambda captures, as is
    // reason.
    int status = 0;
    // The FIFO's path goes along for every case, though only image-fifo names it, so a check that
    // opened it by any route would be noticed.
    EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
        [&] { status = CheckLogoFile(file("logo.svg"), &reason); }, file("fifo.png")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // This case is picked out by name before the table's reason is looked at, because its empty
    // reason would otherwise mean accepted. Only the refusal is fixed, not its wording.
    if (std::string(c.name) == "parameter-entity") {
      EXPECT_EQ(status, -1) << "a parameter entity is never followed";
    } else if (*c.reason == '\0') {
      EXPECT_EQ(status, 0) << reason;
    } else {
      EXPECT_EQ(status, -1);
      // A prefix test again: what follows, often the path or address named, differs from run to
      // run or is not of interest.
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    }
  }

  // A FIFO named like a logo is refused at once, never opened for a read that waits.
  fs::remove(file("logo.svg"));
  // mkfifo fails when the name is taken, hence the removal just above of the regular file that the
  // loop left.
  ASSERT_EQ(::mkfifo(file("logo.svg").c_str(), 0644), 0);
  EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
      [&] { EXPECT_EQ(CheckLogoFile(file("logo.svg"), &reason), -1); }, file("logo.svg")));
  EXPECT_EQ(reason, "it is a FIFO (named pipe), not a regular file");
  // The FIFO has to go before the name is written again: opening a FIFO for writing waits until
  // something reads from it.
  fs::remove(file("logo.svg"));

  // A logo set earlier and replaced by one that names a file: the report is written without it.
  writeBytes("logo.svg", cases[0].svg);
  // The first case names black.png by its full path and stretches it over the whole 100 x 100
  // logo, so an embedded image would blacken the corner entirely.
  TestReport report = SampleReport();
  report.logoPath = file("logo.svg");
  const std::string pdf = write(report, "report.pdf");
  const QImage page = picture(pdf);
  // Without this check an unreadable picture would count no dark pixels and pass the test.
  ASSERT_FALSE(page.isNull());
  int dark = 0;
  for (int y = 40; y < 76; ++y)
    for (int x = 40; x < 76; ++x) dark += qGray(page.pixel(x, y)) <= 80 ? 1 : 0;
  // The same 36 x 36 square as in the logo test, 1296 pixels. Some may be dark, since text can
  // stand there when no logo does; only a fully dark square would show the image.
  EXPECT_LT(dark, 36 * 36) << "the black square the SVG names is not in the report";
}

TEST_F(ReportWriterTest, AFailedWriteSaysWhyAndLeavesNothing) {
  // The folder is never made, so the write fails before there is anything to put in place.
  const std::string path = file("no such folder/report.pdf");
  std::string error;
  EXPECT_EQ(WritePdfReportOn(SampleReport(), path, Paper::A4, &error), -1);
  EXPECT_EQ(error,
            "cannot write " + path + ": its folder cannot be reached (No such file or directory)");
  // An empty directory rules out a leftover temporary file as well as a folder made on the way.
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A report written over an older one replaces it whole, and no temporary file stays beside it.
TEST_F(ReportWriterTest, AnOlderReportIsReplacedWhole) {
  // Five bytes that are no PDF, so reading one page afterwards proves that the content is new.
  writeBytes("report.pdf", "older");
  const std::string pdf = write(SampleReport(), "report.pdf");
  EXPECT_TRUE(onePage(pdf));
  // The report is the one entry allowed; a temporary file left beside it would make two.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1);
}

// The command line and the headless front end run with no display: a process whose
// environment names none still writes the report, and Qt prints nothing of its own.
TEST_F(ReportWriterTest, AProcessWithoutADisplayWritesTheReport) {
  // A separate program, because the point is a process that starts with no display in its
  // environment, which this one cannot show about itself.
  const std::string tool = rudu::test::BinaryDir() + "/tests/report/report_write_sample";
  const std::string pdf = file("headless.pdf");
  // env -u removes the variables for the child alone, the platform choice included, so nothing set
  // by the caller helps Qt along. Error output is merged in, which lets the empty-output check
  // below catch Qt's warnings too.
  const auto run = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + tool +
                              "' '" + pdf + "' --letter 2>&1");
  // Fatal, since the checks that follow read a PDF that a failed run may not have written.
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "") << "the command line's output is its own";
  EXPECT_TRUE(onePage(pdf)) << info(pdf);
  // Shows that the paper option reached the writer, rather than the page size following from the
  // locale.
  EXPECT_NE(info(pdf).find("(letter)"), std::string::npos);
  EXPECT_NE(text(pdf).find("123456"), std::string::npos);
}

}  // namespace
