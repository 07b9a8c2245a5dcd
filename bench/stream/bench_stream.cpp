// Streaming under load, end to end: the whole program (start-up, connect, the main panel on the
// headless front end) against the in-process simulator streaming 120 readings a second. It
// presses Tare 100 times while the unit streams (first half), records one test for the second
// half, stops and saves it, and then reports
//   - readings lost: readings the simulator sent between the saved file's first and last row
//     that are not a row of the file (0 when every reading was recorded, in order);
//   - tares not confirmed: Tare presses that ended in a "did not respond" popup.
//
//   bench_stream [SECONDS]        (or RUDU_BENCH_SECONDS; default 300)
//
// Run it beside the load you want to measure under, e.g. two `yes >/dev/null`. Exit status 0
// when nothing was lost and every tare was confirmed, 1 otherwise, 2 when the run itself failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "platform/Headless.h"
#include "protocol/Bcd.h"
#include "sim/Simulator.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTarePresses = 100;
constexpr int kDefaultSeconds = 300;

std::string Scenario(int seconds) {
  // A slow ramp over the whole run keeps neighbouring readings distinct.
  return R"({"units": [{"address": 1, "firmware": 7.03, "sampleRate": 120, "name": "BENCH",
    "profile": "ramp:0:900:)" +
         std::to_string(seconds + 30) + R"(",
    "sensors": [{"slot": 1, "type": "load", "serial": "LC000120",
      "calibration": {"type": "two-point", "unit": "Lbs", "ratedLoad": 1000,
        "points": [{"load": 0, "counts": 1000}, {"load": 1000, "counts": 501000}]},
      "setup": {"units": "Lbs", "digits": 3, "filter": 1}}]}]})";
}

std::string Number(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The user's session: connect, Test mode, Tare spread over the first half of the run (Tare is
// dimmed while a test records), Start, record the second half, Stop, Save.
std::string Script(int seconds, const fs::path& exportFile) {
  const double gap = static_cast<double>(seconds) / 2 / (kTarePresses + 1);
  std::string s;
  s += "wait-for 30 MAINPANEL MESSAGE \"Strandline RUDU is successfully connected to unit.\"\n";
  s += "commit MAINPANEL MODESWITCH Test\n";
  s += "wait-for 20 MAINPANEL MESSAGE \"Data Streaming is on. To begin test, click Start.\"\n";
  for (int i = 0; i < kTarePresses; i++) {
    s += "wait " + Number(gap) + "\n";
    s += "commit MAINPANEL TARE\n";
  }
  s += "wait " + Number(gap) + "\n";
  s += "commit MAINPANEL START\n";
  s += "wait-for 20 MAINPANEL MESSAGE \"Test started manually.\"\n";
  s += "wait " + Number(seconds / 2.0) + "\n";
  s += "commit MAINPANEL STOP\n";
  s += "wait 0.5\n";
  s += "file " + exportFile.string() + "\n";
  s += "commit MAINPANEL SAVE\n";
  s += "wait-for 30 MAINPANEL MESSAGE \"Test Saved.\"\n";
  s += "commit MAINPANEL MODESWITCH Connect\n";
  s += "wait 1\n";
  s += "quit\n";
  return s;
}

// The reading column of the saved file, as written ("%lf").
std::vector<std::string> SavedReadings(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> rows;
  bool inRows = false;
  for (std::string line; std::getline(in, line);) {
    if (!inRows) {
      if (line.rfind("Time(Sec)", 0) == 0) {
        std::getline(in, line);  // the blank line under the heading
        inRows = true;
      }
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) rows.push_back(line.substr(tab + 1));
  }
  return rows;
}

// The readings the simulator sent, formatted as the file writes them.
std::vector<std::string> SentReadings(sim::Simulator& simulator) {
  std::vector<std::string> values;
  for (const sim::LogEntry& e : simulator.log().snapshot()) {
    const std::vector<std::uint8_t>& b = e.bytes;
    if (e.direction != sim::Direction::Sent || b.size() != 8 || b[0] != 0x0A || b[2] != 0x82)
      continue;
    const std::uint32_t word =
        std::uint32_t{b[4]} << 24 | std::uint32_t{b[5]} << 16 | std::uint32_t{b[6]} << 8 | b[7];
    float value = 0;
    BCDtoFloat(word, &value);
    char text[64];
    std::snprintf(text, sizeof text, "%lf", static_cast<double>(value));
    values.push_back(text);
  }
  return values;
}

struct Alignment {
  std::size_t span = 0;       // readings sent from the first row's reading to the last row's
  std::size_t unmatched = 0;  // rows that are no reading sent after the previous row's
};

// Matches the rows, in order, against the readings sent, starting at each reading equal to the
// first row; keeps the start with the fewest readings left out.
std::optional<Alignment> Align(const std::vector<std::string>& sent,
                               const std::vector<std::string>& rows) {
  std::optional<Alignment> best;
  if (rows.empty()) return best;
  for (std::size_t start = 0; start < sent.size(); start++) {
    if (sent[start] != rows[0]) continue;
    Alignment a;
    std::size_t at = start;
    for (std::size_t r = 1; r < rows.size(); r++) {
      std::size_t next = at + 1;
      while (next < sent.size() && sent[next] != rows[r]) next++;
      if (next == sent.size()) {
        a.unmatched++;
        continue;
      }
      at = next;
    }
    a.span = at - start + 1;
    if (!best || a.unmatched < best->unmatched ||
        (a.unmatched == best->unmatched && a.span < best->span))
      best = a;
  }
  return best;
}

int Seconds(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : std::getenv("RUDU_BENCH_SECONDS");
  if (text == nullptr) return kDefaultSeconds;
  const int seconds = std::atoi(text);
  return seconds >= 10 ? seconds : 10;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = Seconds(argc, argv);
  char homeTemplate[] = "/tmp/rudu-bench-stream-XXXXXX";
  if (mkdtemp(homeTemplate) == nullptr) {
    std::perror("bench_stream: mkdtemp");
    return 2;
  }
  const fs::path home = homeTemplate;
  setenv("STRANDLINE_HOME", home.c_str(), 1);
  const fs::path exportFile = home / "ExportFiles" / "bench.txt";
  const fs::path scriptFile = home / "bench.script";
  std::ofstream(scriptFile) << Script(seconds, exportFile);

  auto simulator = std::make_unique<sim::Simulator>(sim::parseScenario(Scenario(seconds), "bench"));
  simulator->start();
  setenv("STRANDLINE_COM1", simulator->slavePath().c_str(), 1);

  std::fprintf(stderr, "bench_stream: %d s at 120 readings a second, %d tares (home %s)\n", seconds,
               kTarePresses, home.c_str());
  const auto began = std::chrono::steady_clock::now();
  const int status = rudu::headless::RunHeadless(scriptFile.c_str(), RuduMain);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  simulator->stop();

  int notConfirmed = 0;
  for (const rudu::headless::Popup& p : rudu::headless::PopupLog()) {
    std::fprintf(stderr, "popup \"%s\": %s\n", p.title.c_str(), p.text.c_str());
    if (p.text.find("not respond") != std::string::npos) notConfirmed++;
  }
  std::size_t tareRequests = 0;
  for (const sim::LogEntry& e : simulator->log().snapshot())
    if (e.direction == sim::Direction::Received && e.bytes.size() == 8 && e.bytes[2] == 0xB1)
      tareRequests++;

  const std::vector<std::string> rows = SavedReadings(exportFile);
  const std::vector<std::string> sent = SentReadings(*simulator);
  const std::optional<Alignment> aligned = Align(sent, rows);

  std::printf("run                 %.1f s (script status %d)\n", elapsed, status);
  std::printf("readings sent       %zu\n", sent.size());
  std::printf("rows saved          %zu\n", rows.size());
  if (!aligned) {
    std::printf("readings lost       ? (the first row is no reading the simulator sent)\n");
    return 2;
  }
  const std::size_t matched = rows.size() - aligned->unmatched;
  const std::size_t lost = aligned->span - matched;
  std::printf("readings in span    %zu\n", aligned->span);
  std::printf("readings lost       %zu\n", lost);
  std::printf("rows not sent       %zu\n", aligned->unmatched);
  std::printf("tare presses        %d (requests on the line %zu)\n", kTarePresses, tareRequests);
  std::printf("tares not confirmed %d\n", notConfirmed);
  std::fflush(stdout);

  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (status != 0 || rows.empty()) return 2;
  return lost == 0 && aligned->unmatched == 0 && notConfirmed == 0 ? 0 : 1;
}
