// uirgen refuses broken resources with a message naming the fault, and writes the constants
// header and the callback registration for a sound one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs the uirgen program as a child process on small JSON resources and judges it by its exit
// status, its messages and the files it leaves. The fixture makes a temporary directory per test,
// generate writes the document there and runs the tool, and read fetches a generated file from the
// "out" directory beneath it. One test feeds it the sound resource and searches the output for
// expected lines. The other damages a fresh copy in one way per case and expects a refusal.
struct Outcome {
  // The raw value from pclose, not the exit code itself: on Linux an exit code of 1 arrives as
  // 256. Compare it only with 0.
  int status;
  std::string output;
};

// Owns the temporary directory, which is removed with its contents after each test.
class UirgenTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in the string it is given, so it needs a writable buffer,
  // and the directory's real name is known only after the call.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "uirgen-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A small resource: one panel with two controls, a menu bar with one item.
  static json fixture() {
    // Parsed anew on each call, so a caller may change its copy freely. Ids are numbered
    // separately for the panel and the menu bar, which is why 2 and 3 appear in both. The timer
    // has no position or size.
    return json::parse(R"({
      "panels": [
        {"resource": 3, "constant": "PANEL", "title": "P", "width": 300, "height": 200,
         "callback": "PanelCB", "controls": [
          {"constant": "MODE", "id": 2, "kind": "slide", "label": "Mode", "callback": "ModeCB",
           "left": 10, "top": 30, "width": 120, "height": 40,
           "items": [{"label": "Off", "value": 0}, {"label": "On", "value": 2}]},
          {"constant": "GO", "id": 3, "kind": "command", "label": "Go", "callback": "GoCB",
           "left": 10, "top": 100, "width": 80, "height": 28},
          {"constant": "TICK", "id": 4, "kind": "timer", "callback": "TickCB", "interval": 0.1}
        ]}
      ],
      "menubars": [
        {"resource": 1, "constant": "BAR", "menus": [
          {"constant": "FILE", "id": 2, "label": "File", "items": [
            {"constant": "QUIT", "id": 3, "label": "Quit", "callback": "QuitCB"},
            {"separator": true}
          ]}
        ]}
      ]
    })");
  }

  Outcome generate(const json& doc) {
    fs::path in = dir_ / "test.uir";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before the child process opens it.
    std::ofstream(in) << doc.dump(2);
    // The quotes keep paths with spaces in one piece. The redirection sends error messages into
    // the same pipe, as popen captures only standard output.
    std::string cmd = std::string("\"") + UIRGEN_PATH + "\" \"" + in.string() + "\" \"" +
                      (dir_ / "out").string() + "\" 2>&1";
    // A status of -1 remains if the process can't be started, so a test expecting success fails.
    Outcome run{-1, {}};
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) run.output += buf;
    // Called only once the output has been read to its end, so the child can't be left blocked on
    // a full pipe.
    run.status = pclose(pipe);
    return run;
  }

  // A file that doesn't exist gives an empty string, so the searches for expected lines fail and
  // name the line.
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / "out" / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(UirgenTest, WritesConstantsDeclarationsAndRegistration) {
  Outcome run = generate(fixture());
  ASSERT_EQ(run.status, 0) << run.output;
  std::string h = read("Strandline.h");
  // The constants include the line end, so that "PANEL 3" isn't satisfied by a line defining 30.
  for (const char* line :
       {"#define PANEL 3\n", "#define PANEL_MODE 2\n", "#define PANEL_GO 3\n",
        "#define PANEL_TICK 4\n", "#define BAR 1\n", "#define BAR_FILE 2\n",
        "#define BAR_FILE_QUIT 3\n", "#include \"platform/UserInterface.h\"",
        "int CVICALLBACK ModeCB(int panel, int control, int event, void *callbackData, "
        "int eventData1, int eventData2);",
        "int CVICALLBACK PanelCB(", "int CVICALLBACK TickCB(",
        "void CVICALLBACK QuitCB(int menuBar, int menuItem, void *callbackData, int panel);"})
    EXPECT_NE(h.find(line), std::string::npos) << line;
  std::string cpp = read("StrandlineCallbacks.cpp");
  // Panel and control callbacks share one signature and one registration call. Menu callbacks take
  // other arguments and have their own.
  for (const char* line :
       {"void RegisterStrandlineCallbacks(void)", "RegisterCtrlCallback(\"ModeCB\", ModeCB);",
        "RegisterCtrlCallback(\"GoCB\", GoCB);", "RegisterCtrlCallback(\"PanelCB\", PanelCB);",
        "RegisterCtrlCallback(\"TickCB\", TickCB);", "RegisterMenuCallback(\"QuitCB\", QuitCB);"})
    EXPECT_NE(cpp.find(line), std::string::npos) << line;
}

TEST_F(UirgenTest, RefusesBrokenResourcesNamingTheFault) {
  struct Case {
    const char* name;
    // Changes the document in place. It gets a new fixture each time, so faults don't add up from
    // case to case.
    std::function<void(json&)> breakIt;
    const char* message;
  };
  // Each message is searched for as part of the output, so it can leave out what comes before it.
  // In the "not an object" case the document becomes a JSON string holding a brace: still valid
  // JSON, but of the wrong type.
  const Case cases[] = {
      {"duplicate control id", [](json& d) { d["panels"][0]["controls"][1]["id"] = 2; },
       "panel PANEL: duplicate control id 2 (MODE and GO)"},
      {"duplicate control constant",
       [](json& d) { d["panels"][0]["controls"][1]["constant"] = "MODE"; },
       "panel PANEL: duplicate control constant MODE"},
      {"duplicate panel resource",
       [](json& d) {
         // The copy keeps resource number 3 and gets another constant, so the number is the clash
         // being tested.
         json second = d["panels"][0];
         second["constant"] = "OTHER";
         d["panels"].push_back(second);
       },
       "panel OTHER: duplicate panel resource number 3 (also panel PANEL)"},
      {"unknown kind", [](json& d) { d["panels"][0]["controls"][1]["kind"] = "knob"; },
       "control GO: unknown kind \"knob\""},
      {"id below 2", [](json& d) { d["panels"][0]["controls"][1]["id"] = 1; },
       "control GO: control id 1 is below 2"},
      {"menu id below 2", [](json& d) { d["menubars"][0]["menus"][0]["items"][0]["id"] = 0; },
       "item QUIT: menu id 0 is below 2"},
      {"callback with both signatures",
       [](json& d) { d["menubars"][0]["menus"][0]["items"][0]["callback"] = "GoCB"; },
       "callback GoCB is used as a menu callback here and as a control callback by panel "
       "PANEL control GO"},
      {"clashing constants",
       [](json& d) {
         // Panel PANEL with control MODE already yields PANEL_MODE. The new resource number and
         // the empty control list keep other clashes out of the way.
         json second = d["panels"][0];
         second["constant"] = "PANEL_MODE";
         second["resource"] = 4;
         second["controls"] = json::array();
         d["panels"].push_back(second);
       },
       "constant PANEL_MODE is already defined"},
      {"not an object", [](json& d) { d = "{"; }, "the document: must be a JSON object"},
      {"table without columns", [](json& d) { d["panels"][0]["controls"][1]["kind"] = "table"; },
       "control GO: a table needs \"columns\""},
      {"columns of a button",
       [](json& d) { d["panels"][0]["controls"][1]["columns"] = json::array({"A"}); },
       "control GO: only a table has columns"},
      {"a heading that is no text",
       [](json& d) {
         // The kind has to become a table first, otherwise the columns themselves would be
         // refused, as in the case before.
         d["panels"][0]["controls"][1]["kind"] = "table";
         d["panels"][0]["controls"][1]["columns"] = json::array({"A", 2});
       },
       "control GO: every column heading is a string"},
      {"a key that is no hot key",
       [](json& d) { d["panels"][0]["controls"][1]["shortcut"] = "Ctrl+1"; },
       "control GO: unknown shortcut \"Ctrl+1\""},
      {"resizable that is no flag", [](json& d) { d["panels"][0]["resizable"] = "yes"; },
       "panel PANEL: \"resizable\" must be true or false"},
  };
  for (const Case& c : cases) {
    json doc = fixture();
    c.breakIt(doc);
    Outcome run = generate(doc);
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
    // A refusal must come before the header is written, so a failed run leaves no header for a
    // build to pick up.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "Strandline.h")) << c.name;
  }
}

}  // namespace
