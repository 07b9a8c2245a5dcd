// The specimen through the built program against the simulated unit, in scripted mode: fields and
// a batch's limits set on the Specimen panel, three tests of which one fails, the IDs stepping
// on across two runs of the program, and the fields in archive list (text and JSON), the report
// and not in the export file. Hostile text in every field is refused or kept and shown as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "archive/SqliteArchive.h"
#include "sim/Simulator.h"
#include "tests/archive/ArchiveTestSupport.h"
#include "tests/support/ProgramRun.h"

namespace rudu::archive {
namespace {

namespace fs = std::filesystem;
using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;
using test::ReadBytes;
using test::TempDir;

// Test mode with the unit streaming: a test started now records readings at once.
const std::string kStreaming =
    "wait-for 15 MAINPANEL MESSAGE \"Data Streaming is on. To begin test, click Start.\"\n";

const char kConnected[] =
    "wait-for 15 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n";

// One test from Start to Stop, then the verdict the main panel shows ("" for none). again: a test
// ran before it in this run, so Start asks whether to start a new one.
std::string RunOneTest(const std::string& verdict, bool again = false) {
  return std::string(again ? "answer yes\n" : "") +
         "commit MAINPANEL START\n"
         "wait 1\n"
         "commit MAINPANEL STOP\n" +
         (verdict.empty() ? std::string("wait 0.2\nexpect MAINPANEL VERDICT \"\"\n")
                          : "wait-for 10 MAINPANEL VERDICT " + verdict + "\n");
}

class SpecimenProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.units.push_back(sim::defaultUnit(1));
    simulator_ = std::make_unique<sim::Simulator>(scenario);
    simulator_->setProfile(1, sim::LoadProfile::constant(500.0));
    simulator_->start();
  }
  void TearDown() override { simulator_->stop(); }

  fs::path home() const { return dir_.path(); }
  std::string Env() const {
    return "STRANDLINE_HOME='" + home().string() + "' STRANDLINE_COM1='" + simulator_->slavePath() +
           "' ";
  }
  // The scripted mode as it runs on a bench without a display.
  ProgramRun Script(const std::string& script) const {
    const fs::path path = home() / "script.txt";
    std::ofstream(path, std::ios::binary) << script;
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Env() + "'" +
                      BinaryDir() + "/strandline-rudu' --headless --script '" + path.string() +
                      "' 2>&1");
  }
  ProgramRun Archive(const std::string& args) const {
    return RunCommand(Env() + "'" + BinaryDir() + "/strandline-rudu' archive " + args);
  }
  nlohmann::json List(const std::string& args = "") const {
    const ProgramRun run = Archive("list --json " + args + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << run.output;
    return nlohmann::json::parse(run.output, nullptr, false);
  }
  // pdftotext of the report of test id (empty when there is no report writer).
  std::string ReportText(const std::string& id) const {
#ifdef RUDU_WITH_REPORTS
    const fs::path pdf = home() / "report.pdf";
    const ProgramRun run =
        RunCommand("env -u DISPLAY " + Env() + "'" + BinaryDir() +
                   "/strandline-rudu' archive report " + id + " '" + pdf.string() + "' 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const ProgramRun text = RunCommand("pdftotext -layout '" + pdf.string() + "' - 2>&1");
    EXPECT_EQ(text.status, 0) << text.output;
    const ProgramRun info = RunCommand("pdfinfo '" + pdf.string() + "' 2>&1");
    const std::size_t pages = info.output.find("\nPages:");
    EXPECT_TRUE(pages != std::string::npos && std::atoi(info.output.c_str() + pages + 7) == 1)
        << info.output;
    return text.output;
#else
    (void)id;
    return {};
#endif
  }

  TempDir dir_;
  std::unique_ptr<sim::Simulator> simulator_;
};

TEST_F(SpecimenProgramTest, ThreeTestsOfABatchWithLimitsOneFailsAndTheIdsStepOn) {
  ProgramRun run = Script(std::string(kConnected) +
                          "commit MAINPANEL SPECIMEN\n"
                          "expect-panel SPECIMENPANEL shown\n"
                          "set SPECIMENPANEL SPECIMENID B12-004\n"
                          "set SPECIMENPANEL BATCH B12\n"
                          "set SPECIMENPANEL MATERIAL \"PA66 GF30\"\n"
                          "set SPECIMENPANEL CUSTOMER \"Order 7781\"\n"
                          "set SPECIMENPANEL OPERATOR mkeller\n"
                          "set SPECIMENPANEL NOTES \"dry, 23 C\"\n"
                          "commit SPECIMENPANEL LIMITON Peak\n"
                          "set SPECIMENPANEL LOWER 100\n"
                          "set SPECIMENPANEL UPPER 1000\n"
                          "commit SPECIMENPANEL OK\n"
                          "expect-panel SPECIMENPANEL hidden\n"
                          "commit MAINPANEL MODESWITCH Test\n" +
                          kStreaming + "expect MAINPANEL VERDICT \"\"\n" + RunOneTest("PASS") +
                          RunOneTest("PASS", true) +
                          "commit MAINPANEL SPECIMEN\n"
                          "expect SPECIMENPANEL SPECIMENID B12-006\n"
                          "commit SPECIMENPANEL CANCEL\n"
                          "commit MAINPANEL MODESWITCH Connect\n"
                          "menu MENUBAR_FILE_EXIT\n");
  ASSERT_EQ(run.status, 0) << run.output;

  // The next run keeps every field and the batch's limits; this specimen is over the upper one.
  simulator_->setProfile(1, sim::LoadProfile::constant(1500.0));
  run = Script(std::string(kConnected) +
               "menu MENUBAR_TEST_SPECIMEN\n"
               "expect SPECIMENPANEL SPECIMENID B12-006\n"
               "expect SPECIMENPANEL BATCH B12\n"
               "expect SPECIMENPANEL OPERATOR mkeller\n"
               "expect SPECIMENPANEL NOTES \"dry, 23 C\"\n"
               "expect SPECIMENPANEL UPPER 1000\n"
               "commit SPECIMENPANEL CANCEL\n"
               "commit MAINPANEL MODESWITCH Test\n" +
               kStreaming + RunOneTest("FAIL") +
               "answer yes\n"
               "commit MAINPANEL START\n"
               "expect MAINPANEL VERDICT \"\"\n"  // the next test's start takes it down
               "commit MAINPANEL STOP\n"
               "wait 0.2\n"
               "commit MAINPANEL MODESWITCH Connect\n"
               "menu MENUBAR_FILE_EXIT\n");
  ASSERT_EQ(run.status, 0) << run.output;

  nlohmann::json listed = List("--batch B12");
  ASSERT_EQ(listed.size(), 4u) << listed.dump(1);
  const char* const ids[] = {"B12-007", "B12-006", "B12-005", "B12-004"};  // newest first
  const char* const verdicts[] = {"", "FAIL", "PASS", "PASS"};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(ids[i]);
    const nlohmann::json& t = listed[i];
    EXPECT_EQ(t["specimen_id"], ids[i]);
    EXPECT_EQ(t["batch"], "B12");
    EXPECT_EQ(t["material"], "PA66 GF30");
    EXPECT_EQ(t["customer"], "Order 7781");
    EXPECT_EQ(t["operator"], "mkeller");
    EXPECT_EQ(t["notes"], "dry, 23 C");
    EXPECT_EQ(t["limits_on"], "peak");
    EXPECT_EQ(t["limit_lower"], 100.0);
    EXPECT_EQ(t["limit_upper"], 1000.0);
    ASSERT_TRUE(t["final"].is_number());
    // The default sample area is 1 sq in: the stress is the peak, in the test unit per sq in.
    ASSERT_TRUE(t["peak_stress"].is_number());
    EXPECT_DOUBLE_EQ(t["peak_stress"].get<double>(), t["peak"].get<double>());
    EXPECT_EQ(t["stress_unit"], t["unit_label"].get<std::string>() + "/sq in");
    if (*verdicts[i])
      EXPECT_EQ(t["verdict"], verdicts[i]);
    else
      EXPECT_TRUE(t["verdict"].is_null() || t["verdict"] == "PASS" || t["verdict"] == "FAIL");
  }
  EXPECT_GT(listed[1]["peak"].get<double>(), 1000.0);
  EXPECT_LT(listed[2]["peak"].get<double>(), 1000.0);
  EXPECT_TRUE(List("--batch B1").empty());

  const ProgramRun text = Archive("list --batch B12");
  EXPECT_NE(text.output.find("B12-006       B12           FAIL"), std::string::npos) << text.output;

  const std::string failed = listed[1]["id"];
  const std::string report = ReportText(failed);
#ifdef RUDU_WITH_REPORTS
  for (const char* want : {"Specimen", "B12-006", "PA66 GF30", "Order 7781", "mkeller",
                           "Peak stress", "Acceptance limits", "100.000 to 1000.000", "FAIL"})
    EXPECT_NE(report.find(want), std::string::npos) << want << "\n" << report;
#endif

  // The export file is as it always was: nothing of the specimen in it.
  const fs::path exported = home() / "exported.txt";
  ASSERT_EQ(Archive("export " + failed + " '" + exported.string() + "'").status, 0);
  const std::string bytes = ReadBytes(exported);
  EXPECT_NE(bytes.find("Morvane Serial Number"), std::string::npos);
  for (const char* absent : {"B12", "PA66", "mkeller", "Order 7781", "FAIL", "Specimen"})
    EXPECT_EQ(bytes.find(absent), std::string::npos) << absent;

  // The batch's statistics agree with its listing: n, mean, sample sd of the peaks, verdicts.
  const ProgramRun statsRun = Archive("stats --batch B12 --json 2>/dev/null");
  ASSERT_EQ(statsRun.status, 0) << statsRun.output;
  const nlohmann::json stats = nlohmann::json::parse(statsRun.output, nullptr, false);
  ASSERT_FALSE(stats.is_discarded()) << statsRun.output;
  double sum = 0, squares = 0;
  long long passed = 0, failedCount = 0;
  for (const nlohmann::json& t : listed) {
    sum += t["peak"].get<double>();
    passed += t["verdict"] == "PASS";
    failedCount += t["verdict"] == "FAIL";
  }
  const double mean = sum / 4;
  for (const nlohmann::json& t : listed) squares += std::pow(t["peak"].get<double>() - mean, 2);
  EXPECT_EQ(stats["tests"], 4);
  EXPECT_EQ(stats["passed"], passed);
  EXPECT_EQ(stats["failed"], failedCount);
  EXPECT_GE(failedCount, 1);
  ASSERT_EQ(stats["results"].size(), 1u) << stats.dump(1);
  const nlohmann::json& peak = stats["results"][0]["peak"];
  EXPECT_EQ(peak["n"], 4);
  EXPECT_NEAR(peak["mean"].get<double>(), mean, 1e-9 * std::fabs(mean));
  EXPECT_NEAR(peak["sd"].get<double>(), std::sqrt(squares / 3),
              1e-9 * std::sqrt(squares / 3) + 1e-12);

#ifdef RUDU_WITH_REPORTS
  // The batch report holds every specimen with its verdict on its line.
  const fs::path batchPdf = home() / "batch.pdf";
  ASSERT_EQ(RunCommand("env -u DISPLAY " + Env() + "'" + BinaryDir() +
                       "/strandline-rudu' archive report --batch B12 '" + batchPdf.string() + "'")
                .status,
            0);
  const std::string batchText =
      RunCommand("pdftotext -layout '" + batchPdf.string() + "' - 2>&1").output;
  for (const nlohmann::json& t : listed) {
    const std::string id = t["specimen_id"],
                      verdict = t["verdict"].is_string() ? t["verdict"] : "-";
    const std::size_t at = batchText.find("\n" + id + " ");
    ASSERT_NE(at, std::string::npos) << id << "\n" << batchText;
    const std::string line = batchText.substr(at + 1, batchText.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(verdict.empty() ? "-" : verdict), std::string::npos) << line;
  }
#endif

  // The CSV read back by Python's csv module: a row per test as listed.
  const fs::path csv = home() / "b12.csv";
  ASSERT_EQ(Archive("export --csv --batch B12 '" + csv.string() + "'").status, 0);
  const ProgramRun read = RunCommand(
      "python3 -c 'import csv, json, sys; print(json.dumps(list(csv.DictReader(open(sys.argv[1], "
      "newline=\"\", encoding=\"utf-8\")))))' '" +
      csv.string() + "'");
  ASSERT_EQ(read.status, 0) << read.output;
  const nlohmann::json rows = nlohmann::json::parse(read.output, nullptr, false);
  ASSERT_EQ(rows.size(), 4u) << read.output;
  for (const nlohmann::json& t : listed) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const nlohmann::json& r) { return r["test_id"] == t["id"]; });
    ASSERT_NE(row, rows.end()) << t["id"];
    EXPECT_EQ((*row)["specimen_id"], t["specimen_id"]);
    EXPECT_EQ((*row)["notes"], "dry, 23 C");
    EXPECT_EQ(std::stod((*row)["peak"].get<std::string>()), t["peak"].get<double>());
    EXPECT_EQ((*row)["verdict"], t["verdict"].is_string() ? t["verdict"].get<std::string>() : "");
  }
}

// Each field refuses a control character, an invalid UTF-8 byte and 10,000 characters, saying
// so, and keeps what it had; quotes, markup and other scripts are kept and shown as text.
TEST_F(SpecimenProgramTest, HostileTextIsRefusedOrKeptAndShownAsText) {
  const char* const fields[] = {"SPECIMENID", "BATCH", "MATERIAL", "CUSTOMER", "OPERATOR", "NOTES"};
  const struct {
    std::string text;
    const char* says;
  } refused[] = {
      {"bell\x07here", "the text has a control character"},
      {"esc\x1b[2Jhere", "the text has a control character"},
      {"latin1\xE9here", "the text is not valid UTF-8"},
      {std::string(10000, 'W'), "the text is 10000 characters long"},
  };
  std::string script = std::string(kConnected) +
                       "menu MENUBAR_TEST_SPECIMEN\n"
                       "set SPECIMENPANEL SPECIMENID S-1\n"
                       "set SPECIMENPANEL BATCH keep\n"
                       "commit SPECIMENPANEL OK\n";
  for (const char* field : fields)
    for (const auto& r : refused) {
      script += "menu MENUBAR_TEST_SPECIMEN\n";
      script += std::string("set SPECIMENPANEL ") + field + " \"" + r.text + "\"\n";
      script += "commit SPECIMENPANEL OK\n";
      script += std::string("expect-popup ") + r.says + "\n";
      script += "expect-panel SPECIMENPANEL shown\n";
      script += "commit SPECIMENPANEL CANCEL\n";
    }
  // Refused on OK, nothing was kept: the panel shows what it had.
  script +=
      "menu MENUBAR_TEST_SPECIMEN\n"
      "expect SPECIMENPANEL SPECIMENID S-1\n"
      "expect SPECIMENPANEL BATCH keep\n"
      "commit SPECIMENPANEL CANCEL\n";
  const std::string hostile = "\\\"q\\\" 'x' <script>alert(1)</script> &amp; \xE6\x9D\xB1 %s";
  script += "menu MENUBAR_TEST_SPECIMEN\n";
  for (const char* field : fields)
    script += std::string("set SPECIMENPANEL ") + field + " \"" + hostile + "\"\n";
  script +=
      "commit SPECIMENPANEL OK\n"
      "expect-panel SPECIMENPANEL hidden\n"
      "commit MAINPANEL MODESWITCH Test\n" +
      kStreaming + RunOneTest("") +
      "commit MAINPANEL MODESWITCH Connect\n"
      "menu MENUBAR_FILE_EXIT\n";
  const ProgramRun run = Script(script);
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 20000);

  const std::string kept = "\"q\" 'x' <script>alert(1)</script> &amp; \xE6\x9D\xB1 %s";
  const nlohmann::json listed = List();
  ASSERT_EQ(listed.size(), 1u);
  for (const char* key : {"specimen_id", "batch", "material", "customer", "operator", "notes"})
    EXPECT_EQ(listed[0][key], kept) << key;
  EXPECT_TRUE(listed[0]["verdict"].is_null());  // no limits
  EXPECT_TRUE(listed[0]["limits_on"].is_null());
  const ProgramRun text = Archive("list");
  EXPECT_NE(text.output.find("<script>"), std::string::npos) << text.output;
#ifdef RUDU_WITH_REPORTS
  const std::string report = ReportText(listed[0]["id"]);
  EXPECT_NE(report.find("<script>alert(1)</script>"), std::string::npos) << report;
#endif
}

}  // namespace
}  // namespace rudu::archive
