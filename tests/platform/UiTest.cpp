// The panel model through the calls the application makes, driven by the headless front end.
#include "TestResources.h"

#include "platform/Backend.h"
#include "platform/PasswordCtrl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
namespace headless = rudu::headless;

namespace {

// Control ids of the first panel in test.uir, counting up from 2: MESSAGE is 5, START is 9 and
// READING is 13. The order must match the resource, and TestCtrlCB uses 9 and 5 as plain numbers,
// so moving an entry breaks the callback as well.
enum { NUMBER = 2, COUNT, NAME, MESSAGE, LOG, MODE, UNITS, START, LAMP, TICK, PASSWORD, READING };

TEST_F(UiFixture, PanelsLoadWithTheResourceSettings) {
  char title[64];
  ASSERT_EQ(GetPanelAttribute(panel, ATTR_TITLE, title), 0);
  EXPECT_STREQ(title, "Test Panel");
  // Starts at 1, the opposite of what is expected, so a call that wrote nothing would fail the
  // check below.
  int visible = 1;
  GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 0);  // loaded hidden
  double number = 0;
  EXPECT_EQ(GetCtrlVal(panel, NUMBER, &number), 0);
  EXPECT_DOUBLE_EQ(number, 1.5);
  int precision = 0;
  GetCtrlAttribute(panel, NUMBER, ATTR_PRECISION, &precision);
  EXPECT_EQ(precision, 3);
  int mode = 0;
  GetCtrlAttribute(panel, READING, ATTR_CTRL_MODE, &mode);
  EXPECT_EQ(mode, VAL_INDICATOR);
  int color = 0;
  GetCtrlAttribute(panel, LAMP, ATTR_ON_COLOR, &color);
  EXPECT_EQ(color, VAL_RED);

  // A second resource of the same file gets a handle of its own, and FindPanel looks it up by the
  // constant in the resource, not by the title.
  int second = LoadPanel(0, TestResource("test.uir").c_str(), 2);
  EXPECT_GT(second, 0);
  EXPECT_NE(second, panel);
  EXPECT_EQ(headless::FindPanel("SECONDPANEL"), second);
}

// Each call has one thing wrong and the rest valid, so each code points at one cause: the resource
// id, the file, the menu bar id or the parent panel. The text of GetUILoadError must name the id
// that was asked for, here 99.
TEST_F(UiFixture, LoadFailuresSayWhy) {
  EXPECT_EQ(LoadPanel(0, TestResource("test.uir").c_str(), 99), UIE_NO_SUCH_RESOURCE);
  EXPECT_NE(std::strstr(GetUILoadError(), "99"), nullptr);
  EXPECT_EQ(LoadPanel(0, TestResource("missing.uir").c_str(), 1), UIE_RESOURCE_NOT_FOUND);
  EXPECT_EQ(LoadMenuBar(panel, TestResource("test.uir").c_str(), 7), UIE_NO_SUCH_RESOURCE);
  EXPECT_EQ(LoadPanel(12345, TestResource("test.uir").c_str(), 1), UIE_BAD_PANEL);
}

TEST_F(UiFixture, TheResourceFileIsFoundThroughTheEnvironment) {
  ::setenv("STRANDLINE_UIR", TestResource("test.uir").c_str(), 1);
  // The name passed differs from the file that is loaded: the variable points at test.uir. It is
  // unset straight after the load, before the checks, so that later loads are not affected by it.
  int second = LoadPanel(0, "Strandline.uir", 2);
  ::unsetenv("STRANDLINE_UIR");
  EXPECT_GT(second, 0) << GetUILoadError();
  EXPECT_EQ(headless::FindPanel("SECONDPANEL"), second);
}

TEST_F(UiFixture, UnknownCallbackIsALoadErrorNamingIt) {
  int rc = LoadPanel(0, TestResource("bad.uir").c_str(), 1);
  EXPECT_EQ(rc, UIE_UNKNOWN_CALLBACK);
  EXPECT_NE(std::strstr(GetUILoadError(), "NoSuchCallback"), nullptr) << GetUILoadError();
  // A load that fails on a callback name leaves no panel behind to be found.
  EXPECT_EQ(headless::FindPanel("BADPANEL"), 0);
}

// The type of the variable passed in decides the conversion on reading, and the kind of control
// decides which types are accepted. Refused calls are checked by their code: a wrong type, an
// unknown control and an unknown panel each have their own.
TEST_F(UiFixture, ValuesRoundTripAndWrongTypesAreRefused) {
  EXPECT_EQ(SetCtrlVal(panel, NUMBER, 2.25), 0);
  EXPECT_EQ(SetCtrlVal(panel, COUNT, 7), 0);
  EXPECT_EQ(SetCtrlVal(panel, NAME, "second"), 0);
  double d = 0;
  int i = 0;
  char text[32];
  GetCtrlVal(panel, NUMBER, &d);
  GetCtrlVal(panel, COUNT, &i);
  GetCtrlVal(panel, NAME, text);
  EXPECT_DOUBLE_EQ(d, 2.25);
  EXPECT_EQ(i, 7);
  EXPECT_STREQ(text, "second");

  // Numbers convert between int and double controls; text and numbers do not mix.
  EXPECT_EQ(SetCtrlVal(panel, NUMBER, 3), 0);
  // NUMBER is a double control that was just set from an int; it is read back as int, short and
  // float, and each gives 3.
  GetCtrlVal(panel, NUMBER, &i);
  EXPECT_EQ(i, 3);
  short shortValue = 0;
  float floatValue = 0;
  EXPECT_EQ(GetCtrlVal(panel, NUMBER, &shortValue), 0);
  EXPECT_EQ(GetCtrlVal(panel, NUMBER, &floatValue), 0);
  EXPECT_EQ(shortValue, 3);
  EXPECT_FLOAT_EQ(floatValue, 3.0f);
  EXPECT_EQ(SetCtrlVal(panel, NAME, 5), UIE_BAD_TYPE);
  EXPECT_EQ(SetCtrlVal(panel, NUMBER, "5"), UIE_BAD_TYPE);
  EXPECT_EQ(GetCtrlVal(panel, NUMBER, text), UIE_BAD_TYPE);
  // A command button has no value to read.
  EXPECT_EQ(GetCtrlVal(panel, START, &i), UIE_BAD_TYPE);
  EXPECT_EQ(SetCtrlVal(panel, 99, 1), UIE_BAD_CONTROL);
  EXPECT_EQ(SetCtrlVal(999, NUMBER, 1), UIE_BAD_PANEL);

  // A char array is filled no further than its size.
  SetCtrlVal(panel, NAME, "a rather long name");
  // Six bytes hold five characters and the terminator, so "a rather long name" comes back as "a
  // rat".
  char small[6];
  EXPECT_EQ(GetCtrlVal(panel, NAME, small), 0);
  EXPECT_STREQ(small, "a rat");

  // A lamp is on or off.
  SetCtrlVal(panel, LAMP, 5);
  // The 5 written above is stored as 1, not kept as it was given.
  GetCtrlVal(panel, LAMP, &i);
  EXPECT_EQ(i, 1);

  // Goes back to the value from the resource, not to the one set before: NAME has held "second"
  // and the long name by now.
  EXPECT_EQ(DefaultCtrl(panel, NAME), 0);
  GetCtrlVal(panel, NAME, text);
  EXPECT_STREQ(text, "first");
}

TEST_F(UiFixture, AttributesRoundTrip) {
  struct Case {
    int control, attribute, value;
  } cases[] = {
      {NUMBER, ATTR_DIMMED, 1},
      {NUMBER, ATTR_VISIBLE, 0},
      {NUMBER, ATTR_CTRL_MODE, VAL_INDICATOR},
      {COUNT, ATTR_CTRL_MODE, VAL_HOT},
      {NUMBER, ATTR_PRECISION, 6},
      {NUMBER, ATTR_FORMAT, VAL_SCIENTIFIC_FORMAT},
      {TICK, ATTR_ENABLED, 1},
      {LAMP, ATTR_ON_COLOR, VAL_GREEN},
  };
  // Writes each value and reads it back through the same attribute, so covering another int
  // attribute takes one more row. The attribute is printed on failure because the loop would
  // otherwise hide which row failed. NUMBER is dimmed, hidden and an indicator after the first
  // rows, and still takes the later settings: those states stop the user, not the program.
  for (const auto& c : cases) {
    EXPECT_EQ(SetCtrlAttribute(panel, c.control, c.attribute, c.value), 0) << c.attribute;
    int got = -1;
    EXPECT_EQ(GetCtrlAttribute(panel, c.control, c.attribute, &got), 0);
    EXPECT_EQ(got, c.value) << "attribute " << c.attribute;
  }
  EXPECT_EQ(SetCtrlAttribute(panel, NUMBER, ATTR_LABEL_TEXT, "Peak"), 0);
  char label[16];
  GetCtrlAttribute(panel, NUMBER, ATTR_LABEL_TEXT, label);
  EXPECT_STREQ(label, "Peak");
  // The interval is a double in seconds, so it cannot go through the int table above.
  EXPECT_EQ(SetCtrlAttribute(panel, TICK, ATTR_INTERVAL, 0.25), 0);
  double interval = 0;
  GetCtrlAttribute(panel, TICK, ATTR_INTERVAL, &interval);
  EXPECT_DOUBLE_EQ(interval, 0.25);

  EXPECT_EQ(SetCtrlAttribute(panel, NUMBER, ATTR_ENABLED, 1), UIE_BAD_ATTRIBUTE);  // not a timer
  // The attribute fits the control but 42 is no control mode, hence a bad argument; the next line
  // has the right attribute with a value of the wrong type.
  EXPECT_EQ(SetCtrlAttribute(panel, NUMBER, ATTR_CTRL_MODE, 42), UIE_BAD_ARGUMENT);
  EXPECT_EQ(SetCtrlAttribute(panel, NUMBER, ATTR_LABEL_TEXT, 3), UIE_BAD_TYPE);

  EXPECT_EQ(SetPanelAttribute(panel, ATTR_TITLE, "Renamed"), 0);
  char title[16];
  GetPanelAttribute(panel, ATTR_TITLE, title);
  EXPECT_STREQ(title, "Renamed");
  DisplayPanel(panel);
  int visible = 0;
  GetPanelAttribute(panel, ATTR_VISIBLE, &visible);
  EXPECT_EQ(visible, 1);
}

// MODE holds three items with the values 0, 2 and 4 at the indexes 0, 1 and 2. Values and indexes
// differ on purpose here: value 4 is index 2, value 3 belongs to no item, and index 3 is past the
// end.
TEST_F(UiFixture, RingsSelectByValueAndIndex) {
  int value = -1, index = -1, count = 0;
  GetCtrlVal(panel, MODE, &value);
  EXPECT_EQ(value, 2);  // the initial value picks the item
  EXPECT_EQ(SetCtrlVal(panel, MODE, 4), 0);
  GetCtrlIndex(panel, MODE, &index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(SetCtrlVal(panel, MODE, 3), UIE_ITEM_NOT_FOUND);
  EXPECT_EQ(GetIndexFromValue(panel, MODE, &index, 0), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(GetValueFromIndex(panel, MODE, 1, &value), 0);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(GetValueFromIndex(panel, MODE, 3, &value), UIE_BAD_INDEX);

  EXPECT_EQ(ClearListCtrl(panel, UNITS), 0);
  GetNumListItems(panel, UNITS, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetCtrlVal(panel, UNITS, &value), UIE_BAD_INDEX);  // nothing to select
  // Index -1 appends and 0 puts the item in front. The first item put into the empty ring becomes
  // the selection, so psi is selected without any call to select it.
  EXPECT_EQ(InsertListItem(panel, UNITS, -1, "psi", 100), 0);
  EXPECT_EQ(InsertListItem(panel, UNITS, -1, "MPa", 101), 0);
  EXPECT_EQ(InsertListItem(panel, UNITS, 0, "bar", 102), 0);
  GetNumListItems(panel, UNITS, &count);
  EXPECT_EQ(count, 3);
  // The list is now bar 102, psi 100, MPa 101. The selection moved with psi from index 0 to 1; a
  // selection kept as a bare index would give 102.
  GetCtrlVal(panel, UNITS, &value);
  EXPECT_EQ(value, 100);  // inserting before the selection keeps it
  // Replaces both the label and the value of the item, so selecting index 2 below yields 103 and
  // no longer 101.
  EXPECT_EQ(ReplaceListItem(panel, UNITS, 2, "MPa*", 103), 0);
  char label[16];
  GetLabelFromIndex(panel, UNITS, 2, label);
  EXPECT_STREQ(label, "MPa*");
  EXPECT_EQ(SetCtrlIndex(panel, UNITS, 2), 0);
  GetCtrlVal(panel, UNITS, &value);
  EXPECT_EQ(value, 103);
  EXPECT_EQ(SetCtrlIndex(panel, UNITS, 3), UIE_BAD_INDEX);
  // The items of this ring have int values, so a string value is refused.
  EXPECT_EQ(InsertListItem(panel, UNITS, -1, "text", "x"), UIE_BAD_TYPE);
  // A numeric control has no list to clear.
  EXPECT_EQ(ClearListCtrl(panel, NUMBER), UIE_BAD_ATTRIBUTE);
}

TEST_F(UiFixture, TextBoxLines) {
  int lines = -1;
  GetNumTextBoxLines(panel, LOG, &lines);
  EXPECT_EQ(lines, 0);
  // Built out of order: -1 appends and 0 inserts before the first line, which gives first, second,
  // third.
  InsertTextBoxLine(panel, LOG, -1, "second");
  InsertTextBoxLine(panel, LOG, 0, "first");
  InsertTextBoxLine(panel, LOG, -1, "third");
  GetNumTextBoxLines(panel, LOG, &lines);
  EXPECT_EQ(lines, 3);
  char line[16];
  GetTextBoxLineText(panel, LOG, 1, line, sizeof line);
  EXPECT_STREQ(line, "second");
  EXPECT_EQ(DeleteTextBoxLine(panel, LOG, 1), 0);
  // Two lines are left after the delete above, so index 5 names none of them and nothing is
  // removed.
  EXPECT_EQ(DeleteTextBoxLine(panel, LOG, 5), UIE_BAD_INDEX);
  char all[64];
  GetCtrlVal(panel, LOG, all);
  // Read as a value, the box gives its lines joined, each ended by a newline, the last one too.
  EXPECT_STREQ(all, "first\nthird\n");

  // SetCtrlVal appends; a text without a newline leaves the line open for the next.
  ResetTextBox(panel, LOG, "a\nb");
  // The box holds "a" and the open line "b". The appended text continues that line, so the lines
  // are "a", "bc" and "d": three, not four.
  SetCtrlVal(panel, LOG, "c\nd\n");
  GetNumTextBoxLines(panel, LOG, &lines);
  EXPECT_EQ(lines, 3);
  GetTextBoxLineText(panel, LOG, 1, line, sizeof line);
  EXPECT_STREQ(line, "bc");
  ResetTextBox(panel, LOG, "");
  GetNumTextBoxLines(panel, LOG, &lines);
  EXPECT_EQ(lines, 0);
}

TEST_F(UiFixture, UserActionsReachTheCallbacks) {
  // The fixture loads the panel hidden, and hidden panels refuse input, so it has to be displayed
  // first.
  DisplayPanel(panel);
  EXPECT_EQ(headless::CommitValue(panel, COUNT, 25), 0);
  int count = 0;
  GetCtrlVal(panel, COUNT, &count);
  EXPECT_EQ(count, 10);  // clamped into the range
  // TestCtrlCB opens a confirm popup on this commit. No answer is queued, so the headless front
  // end answers no and the test does not block.
  EXPECT_EQ(headless::Commit(panel, START), 0);
  EXPECT_EQ(headless::RightClick(panel, READING), 0);  // indicators take right clicks
  EXPECT_EQ(headless::ClosePanel(panel), 0);
  // take hands over the events and empties the recorder, so the check at the end of the test sees
  // only what came after this point.
  auto events = Recorded().take();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].control, COUNT);
  EXPECT_EQ(events[0].event, EVENT_COMMIT);
  EXPECT_EQ(events[1].control, START);
  EXPECT_EQ(events[2].event, EVENT_RIGHT_CLICK);
  // Control 0 stands for the panel itself.
  EXPECT_EQ(events[3].control, 0);
  EXPECT_EQ(events[3].event, EVENT_CLOSE);

  // No input for indicators, dimmed controls or hidden panels.
  EXPECT_EQ(headless::Commit(panel, READING), UIE_BAD_CONTROL);
  // START took a commit above, so the dimming is the only thing that can make it refuse now.
  // TakesInput gives the reason as text, where Commit gives just a code.
  SetCtrlAttribute(panel, START, ATTR_DIMMED, 1);
  EXPECT_EQ(headless::Commit(panel, START), UIE_BAD_CONTROL);
  EXPECT_NE(rudu::ui::TakesInput(panel, START, EVENT_COMMIT).find("dimmed"), std::string::npos);
  HidePanel(panel);
  // COUNT itself is still usable; the hidden panel is what refuses, and so the code is the panel's
  // and not the control's.
  EXPECT_EQ(headless::Commit(panel, COUNT), UIE_BAD_PANEL);
  EXPECT_TRUE(Recorded().take().empty());
}

// The close box of a panel without a panel callback is its closing button: that button's
// callback gets the commit, with the button's own checks (dimmed: the panel stays).
TEST_F(UiFixture, TheCloseBoxOfAPanelWithoutCallbackPressesItsClosingButton) {
  // The id of the button on the second panel. It equals NUMBER, but ids count per panel, so the
  // two do not clash.
  enum { OK = 2 };
  const int second = LoadPanel(0, TestResource("test.uir").c_str(), 2);
  ASSERT_GT(second, 0) << GetUILoadError();
  rudu::ui::PanelInfo info;
  ASSERT_TRUE(rudu::ui::GetPanelInfo(second, info));
  EXPECT_EQ(info.closeControl, OK);
  DisplayPanel(second);
  EXPECT_EQ(headless::ClosePanel(second), 0);
  auto events = Recorded().take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].panel, second);
  // The callback sees a plain commit of the button and cannot tell it from a click on it; no
  // EVENT_CLOSE is recorded.
  EXPECT_EQ(events[0].control, OK);
  EXPECT_EQ(events[0].event, EVENT_COMMIT);

  SetCtrlAttribute(second, OK, ATTR_DIMMED, 1);
  EXPECT_EQ(headless::ClosePanel(second), UIE_BAD_CONTROL);
  // Asked about control 0 and EVENT_CLOSE, TakesInput answers for the closing button and names it
  // by panel and control constant.
  EXPECT_NE(rudu::ui::TakesInput(second, 0, EVENT_CLOSE).find("SECONDPANEL_OK is dimmed"),
            std::string::npos);
  EXPECT_TRUE(Recorded().take().empty());

  // A panel callback gets the close box itself.
  DisplayPanel(panel);
  EXPECT_EQ(headless::ClosePanel(panel), 0);
  events = Recorded().take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].control, 0);
  EXPECT_EQ(events[0].event, EVENT_CLOSE);
}

TEST_F(UiFixture, ACloseControlThatIsNoButtonOfThePanelIsALoadError) {
  // Three ways to get closeControl wrong: a name that no control has, a control that is not a
  // command button, and a button named while the panel has a callback too, which would give the
  // close box two receivers. Each text is a part of the message the loader must give.
  const struct {
    const char* panel;
    const char* why;
  } cases[] = {
      {R"({"resource": 1, "constant": "P", "title": "P", "width": 100, "height": 100,
           "closeControl": "NONE", "controls": [
             {"constant": "OK", "id": 2, "kind": "command", "left": 1, "top": 1}]})",
       "the close control NONE is not a command button"},
      {R"({"resource": 1, "constant": "P", "title": "P", "width": 100, "height": 100,
           "closeControl": "TEXT", "controls": [
             {"constant": "TEXT", "id": 2, "kind": "string", "left": 1, "top": 1}]})",
       "the close control TEXT is not a command button"},
      {R"({"resource": 1, "constant": "P", "title": "P", "width": 100, "height": 100,
           "callback": "TestPanelCB", "closeControl": "OK", "controls": [
             {"constant": "OK", "id": 2, "kind": "command", "left": 1, "top": 1}]})",
       "beside a panel callback"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The counter gives each case a file of its own.
    const std::string path = ::testing::TempDir() + "close-control-" + std::to_string(++n) + ".uir";
    {
      std::FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, R"({"panels": [%s], "menubars": []})", c.panel);
      // Closing writes out what stdio still buffers; LoadPanel opens the file by its path and
      // could otherwise find it empty or cut short.
      std::fclose(f);
    }
    EXPECT_EQ(LoadPanel(0, path.c_str(), 1), UIE_RESOURCE_INVALID);
    EXPECT_NE(std::strstr(GetUILoadError(), c.why), nullptr) << GetUILoadError();
    std::remove(path.c_str());
  }
}

TEST_F(UiFixture, MenuPicks) {
  int bar = LoadMenuBar(panel, TestResource("test.uir").c_str(), 1);
  ASSERT_GT(bar, 0) << GetUILoadError();
  EXPECT_EQ(GetPanelMenuBar(panel), bar);
  int foundBar = 0;
  // Searches by the item's full constant and also reports the bar that holds it, since an item id
  // means something only together with its bar.
  int quit = headless::FindMenuItem("TESTMENU_FILE_QUIT", &foundBar);
  EXPECT_EQ(quit, 5);
  EXPECT_EQ(foundBar, bar);
  // TestMenuCB records the pick and then asks to quit; no loop runs in this test, so the test
  // simply goes on.
  EXPECT_EQ(headless::ChooseMenuItem(bar, quit), 0);
  EXPECT_EQ(SetMenuBarAttribute(bar, 3, ATTR_DIMMED, 1), 0);
  int dimmed = 0;
  GetMenuBarAttribute(bar, 3, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 1);
  EXPECT_EQ(headless::ChooseMenuItem(bar, 3), UIE_BAD_MENU);
  SetMenuBarAttribute(bar, 2, ATTR_DIMMED, 1);  // the whole menu
  // Item 5 is not dimmed itself; it is refused because the menu above it is. Of the three picks in
  // this test only the first reaches the callback, which is why the record holds a single 5.
  EXPECT_EQ(headless::ChooseMenuItem(bar, quit), UIE_BAD_MENU);
  EXPECT_EQ(Recorded().menuItems, std::vector<int>{5});

  // Discarding the panel takes its menu bar along.
  EXPECT_EQ(DiscardPanel(panel), 0);
  EXPECT_EQ(GetMenuBarAttribute(bar, 3, ATTR_DIMMED, &dimmed), UIE_BAD_MENU);
  EXPECT_EQ(SetCtrlVal(panel, NUMBER, 1.0), UIE_BAD_PANEL);
  // The handle is dead after the discard; zero keeps the fixture from holding on to it.
  panel = 0;
}

TEST_F(UiFixture, TimerControlsTickFromTheLoopOnly) {
  SetCtrlAttribute(panel, TICK, ATTR_ENABLED, 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Recorded().ticks.load(), 0);  // nobody ran the loop
  // Every 10 ms while the loop runs; never more often, however late the loop gets to them.
  const auto pumpFrom = std::chrono::steady_clock::now();
  // Stops as soon as five ticks are in. The 10 s are only a limit for a slow machine, so a normal
  // run takes a small part of that.
  while (Recorded().ticks.load() < 5 && std::chrono::steady_clock::now() - pumpFrom < 10s)
    headless::Pump(10ms);
  int ticks = Recorded().ticks.load();
  EXPECT_GE(ticks, 5);
  // Dividing two durations gives a whole number: after 57 ms it is 5, and the 1 added allows for a
  // tick that was already due when the loop started, so at most 6. Ticks missed during the sleep
  // above must not be made up for, or this bound would break.
  EXPECT_LE(ticks, (std::chrono::steady_clock::now() - pumpFrom) / 10ms + 1);

  SuspendTimerCallbacks();
  // Zeroed after the suspension, so only ticks that slip through it are counted. The 60 ms that
  // follow would hold about six ticks of a running timer.
  Recorded().ticks = 0;
  headless::Pump(60ms);
  EXPECT_EQ(Recorded().ticks.load(), 0);
  ResumeTimerCallbacks();
  const auto resumedAt = std::chrono::steady_clock::now();
  // Waits for one tick with the same 10 s limit, since a fixed pause could be too short on a busy
  // machine.
  while (Recorded().ticks.load() == 0 && std::chrono::steady_clock::now() - resumedAt < 10s)
    headless::Pump(10ms);
  EXPECT_GT(Recorded().ticks.load(), 0);
}

TEST_F(UiFixture, ATimerSwitchedOnFromAnotherThreadWakesTheLoop) {
  // The pause lets the loop go idle first, so the attribute is set while the loop is asleep.
  std::thread worker([this] {
    std::this_thread::sleep_for(10ms);
    SetCtrlAttribute(panel, TICK, ATTR_ENABLED, 1);
  });
  headless::Pump(90ms);  // the idle loop would otherwise sleep 100 ms and see no tick
  // The worker uses the fixture through this, so it must end before the test does.
  worker.join();
  EXPECT_GE(Recorded().ticks.load(), 1);
}

// The main window closed while the program still starts asks to quit before the loop runs: the
// loop ends as soon as it starts instead of running on with the program half ended.
TEST_F(UiFixture, AQuitAskedBeforeTheLoopRunsEndsItAtOnceAndIsUsedUp) {
  QuitUserInterface(3);
  // The loop returns the code given to the earlier quit. The request is then cleared; if it
  // stayed, the next loop would end at once as well.
  EXPECT_EQ(RunUserInterface(), 3);
  EXPECT_FALSE(rudu::ui::QuitRequested());
}

TEST_F(UiFixture, EventsPostedFromAnotherThreadRunOnTheLoopThread) {
  DisplayPanel(panel);
  std::thread worker([this] {
    SetCtrlVal(panel, NUMBER, 9.5);  // any thread may set values
    rudu::ui::PostControlEvent(panel, START, EVENT_COMMIT);
  });
  // Joining first makes sure the event has been posted, so the empty record on the next line shows
  // that it waits in the queue and did not run on the worker.
  worker.join();
  EXPECT_TRUE(Recorded().take().empty());
  headless::Pump(20ms);
  auto events = Recorded().take();
  ASSERT_EQ(events.size(), 1u);
  // The pump runs the callback on the thread that calls it, here the test's own.
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  double d = 0;
  GetCtrlVal(panel, NUMBER, &d);
  EXPECT_DOUBLE_EQ(d, 9.5);
}

TEST_F(UiFixture, PopupsAreAnsweredFromTheQueueAndLogged) {
  // Answers are used in the order they were queued, one for each confirm popup: the first gets 1,
  // the second 0, and the third finds the queue empty and counts as no.
  headless::QueueAnswer(1);
  headless::QueueAnswer(0);
  EXPECT_EQ(MessagePopup("Note", "no answer needed"), 0);  // leaves the yes for the confirm
  EXPECT_EQ(ConfirmPopup("Save", "Save the test?"), 1);
  EXPECT_EQ(ConfirmPopup("Save", "Save again?"), 0);
  EXPECT_EQ(ConfirmPopup("Save", "Nothing queued"), 0);

  char path[MAX_PATHNAME_LEN];
  // File answers have a queue of their own, apart from the yes and no answers. The third popup
  // below finds nothing queued and reports that no file was selected.
  headless::QueueFile("/tmp/some file.txt");
  headless::QueueFile("");
  EXPECT_GT(FileSelectPopup("/tmp", "*.txt", "*.txt", "Export", VAL_SAVE_BUTTON, VAL_SELECT_TO_SAVE,
                            0, 1, 1, 1, path),
            0);
  EXPECT_STREQ(path, "/tmp/some file.txt");
  EXPECT_EQ(FileSelectPopup("/tmp", "*.txt", "*.txt", "Export", VAL_SAVE_BUTTON, VAL_SELECT_TO_SAVE,
                            0, 1, 1, 1, path),
            VAL_NO_FILE_SELECTED);
  EXPECT_EQ(FileSelectPopup("/tmp", "*.txt", "*.txt", "Export", VAL_SAVE_BUTTON, VAL_SELECT_TO_SAVE,
                            0, 1, 1, 1, path),
            VAL_NO_FILE_SELECTED);

  auto log = headless::PopupLog();
  // One message, three confirms and three file popups make seven entries in the order of the
  // calls, so index 1 is the first confirm and index 4 the first file popup.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].text, "no answer needed");
  EXPECT_EQ(log[1].answer, "yes");
  EXPECT_EQ(log[4].answer, "/tmp/some file.txt");
}

// A file popup answers as the window's dialog does: to open, a missing file is refused and the
// next queued path taken; to save, a new name gets the filter's extension; a bad mode is refused.
TEST_F(UiFixture, FilePopupsOpenOnlyExistingFilesAndSaveNewOnes) {
  // mkdtemp writes the name it chose over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/rudu-files-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string existing = dir + "/bench.set";
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // first popup looks for it.
  std::ofstream(existing) << "x";
  char path[MAX_PATHNAME_LEN];

  headless::ClearPopupLog();
  headless::QueueFile(dir + "/missing.set");
  headless::QueueFile(existing);
  // One call uses up both queued paths: the missing one is refused and the existing one taken. The
  // next popup has only a missing path, so it runs out of answers and ends as a cancel.
  EXPECT_EQ(FileSelectPopup(dir.c_str(), "*.set", "*.set", "Load", VAL_LOAD_BUTTON,
                            VAL_SELECT_TO_OPEN, 0, 1, 1, 0, path),
            VAL_EXISTING_FILE_SELECTED);
  EXPECT_EQ(std::string(path), existing);
  headless::QueueFile(dir + "/missing.set");
  EXPECT_EQ(FileSelectPopup(dir.c_str(), "*.set", "*.set", "Load", VAL_LOAD_BUTTON,
                            VAL_SELECT_TO_OPEN, 0, 1, 1, 0, path),
            VAL_NO_FILE_SELECTED);

  // "new" gets the extension of the filter, "new.txt" keeps the one it has, and "bench" becomes
  // bench.set. That file exists, so the result says existing: the extension is added before the
  // check for the file.
  const struct {
    std::string typed, chosen;
    int result;
  } saves[] = {{dir + "/new", dir + "/new.set", VAL_NEW_FILE_SELECTED},
               {dir + "/new.txt", dir + "/new.txt", VAL_NEW_FILE_SELECTED},
               {dir + "/bench", existing, VAL_EXISTING_FILE_SELECTED}};
  for (const auto& c : saves) {
    headless::QueueFile(c.typed);
    EXPECT_EQ(FileSelectPopup(dir.c_str(), "*.set", "*.set", "Save", VAL_OK_BUTTON,
                              VAL_SELECT_TO_SAVE, 0, 0, 1, 1, path),
              c.result)
        << c.typed;
    EXPECT_EQ(std::string(path), c.chosen);
  }
  EXPECT_EQ(
      FileSelectPopup(dir.c_str(), "*.set", "*.set", "Save", VAL_OK_BUTTON, 7, 0, 0, 1, 1, path),
      UIE_BAD_ARGUMENT);

  const auto log = headless::PopupLog();
  // The first popup logs two entries, a refusal and the choice; the second logs a refusal and a
  // cancel; the three saves log one each. That makes seven, so the call with the bad mode leaves
  // no entry.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].mode, "open");
  EXPECT_EQ(log[0].answer, "refused, not found: " + dir + "/missing.set");
  EXPECT_EQ(log[1].answer, existing);
  EXPECT_EQ(log[3].answer, "cancel (none queued)");
  EXPECT_EQ(log[4].mode, "save");
  std::filesystem::remove_all(dir);
}

TEST_F(UiFixture, PasswordControlsKeepTheTextAndShowAMask) {
  DisplayPanel(panel);
  // Converts the string control in place: the id returned is the one passed in, so the panel's
  // other calls go on using it.
  EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, PASSWORD), PASSWORD);
  EXPECT_EQ(PasswordCtrl_SetAttribute(panel, PASSWORD, ATTR_PASSWORD_MAX_LENGTH, 6), 0);
  EXPECT_EQ(headless::CommitValue(panel, PASSWORD, std::string("secret-and-more")), 0);
  char typed[MAX_PATHNAME_LEN];
  EXPECT_EQ(PasswordCtrl_GetAttribute(panel, PASSWORD, ATTR_PASSWORD_VAL, typed), 0);
  // The limit of 6 cuts the typed text. The real text comes only through the password attribute;
  // an ordinary GetCtrlVal gives one asterisk for each character kept.
  EXPECT_STREQ(typed, "secret");
  char shown[32];
  GetCtrlVal(panel, PASSWORD, shown);
  EXPECT_STREQ(shown, "******");
  EXPECT_EQ(PasswordCtrl_SetAttribute(panel, PASSWORD, ATTR_PASSWORD_VAL, ""), 0);
  PasswordCtrl_GetAttribute(panel, PASSWORD, ATTR_PASSWORD_VAL, typed);
  EXPECT_STREQ(typed, "");
  // NAME is a string control too, but it was not converted, so it has no password to give.
  EXPECT_EQ(PasswordCtrl_GetAttribute(panel, NAME, ATTR_PASSWORD_VAL, typed), UIE_BAD_CONTROL);
}

// A backend that counts notifications, to check the contract a front end relies on.
class CountingBackend : public rudu::ui::Backend {
 public:
  std::atomic<int> values{0}, panels{0}, loaded{0}, discarded{0};
  void panelLoaded(int) override { ++loaded; }
  void panelDiscarded(int) override { ++discarded; }
  void panelChanged(int, int) override { ++panels; }
  // Counts changes of the value alone; a change of another attribute also arrives here and is
  // passed over.
  void controlChanged(int, int, int attribute) override {
    if (attribute == ATTR_CTRL_VAL) ++values;
  }
  void menuBarLoaded(int) override {}
  void menuBarDiscarded(int) override {}
  void menuBarChanged(int, int, int) override {}
  int messagePopup(const std::string&, const std::string&) override { return 0; }
  // Answers yes, where the headless front end says no when nothing is queued. A yes in the test
  // therefore shows that the popup reached this backend.
  int confirmPopup(const std::string&, const std::string&) override { return 1; }
  int fileSelectPopup(const rudu::ui::FileRequest&, std::string&) override { return 0; }
  int printPanel(int, const std::string&, int, int, int, std::string&) override { return 0; }
  int runLoop() override { return 0; }
  void wake() override {}
  void processDrawEvents() override {}
};

TEST_F(UiFixture, FrontEndsAreToldOfChangesOnlyWhenSomethingChanged) {
  auto counting = std::make_shared<CountingBackend>();
  // The fixture loaded its panel before this call, so only the second panel counts as loaded. The
  // test keeps its own shared pointer to read the counters.
  rudu::ui::SetBackend(counting);
  int second = LoadPanel(0, TestResource("test.uir").c_str(), 2);
  EXPECT_EQ(counting->loaded.load(), 1);
  SetCtrlVal(panel, NUMBER, 5.0);
  SetCtrlVal(panel, NUMBER, 5.0);  // same value: no notification
  SetCtrlVal(panel, MESSAGE, "Connected");
  // Three calls but two changes: 1.5 to 5.0, and the new message.
  EXPECT_EQ(counting->values.load(), 2);
  DisplayPanel(panel);
  EXPECT_EQ(counting->panels.load(), 1);
  EXPECT_EQ(ConfirmPopup("t", "q"), 1);
  rudu::ui::PanelInfo info;
  ASSERT_TRUE(rudu::ui::GetPanelInfo(panel, info));
  EXPECT_EQ(info.constant, "TESTPANEL");
  // One more than the enum at the top names; adding a control to the panel in test.uir changes
  // this number.
  EXPECT_EQ(info.controls.size(), 13u);
  DiscardPanel(second);
  EXPECT_EQ(counting->discarded.load(), 1);
  // Puts the headless front end back in place of the counting one, which would answer the popups
  // of later tests itself.
  headless::Install();
}

}  // namespace

namespace {

// A panel with one table of three columns, its callback recording the events.
int LoadTablePanel() {
  const std::string path = ::testing::TempDir() + "table.uir";
  std::FILE* f = std::fopen(path.c_str(), "w");
  // A negative handle makes the caller's ASSERT_GT stop the test, as a failed load does.
  if (!f) return -1;
  std::fputs(R"({"panels": [{"resource": 1, "constant": "T", "title": "T", "width": 400,
    "height": 300, "controls": [{"constant": "TABLE", "id": 2, "kind": "table", "left": 1,
    "top": 20, "width": 300, "height": 200, "callback": "TestCtrlCB",
    "columns": ["Name", "Peak", "Date"]}]}], "menubars": []})",
             f);
  std::fclose(f);
  // The resource names TestCtrlCB, so the load works only after the callbacks are registered,
  // which the fixture's SetUp does.
  return LoadPanel(0, path.c_str(), 1);
}

// Reads one column from top to bottom in the current row order, so comparing it with a list checks
// both the order and the number of rows.
std::vector<std::string> Column(int panel, int control, int column) {
  int n = 0;
  GetNumTableRows(panel, control, &n);
  std::vector<std::string> out;
  for (int row = 0; row < n; ++row) {
    char text[64] = "";
    // gtest's ASSERT macros need a function that returns void, so a failed read is reported here
    // and the loop goes on.
    EXPECT_EQ(GetTableCellText(panel, control, row, column, text, sizeof text), 0);
    out.push_back(text);
  }
  return out;
}

}  // namespace

// Rows of cells under the resource's headings, each with a tag: the value is the selected row's
// tag; a heading click sorts (numbers as numbers, then the other way) and keeps the selection.
TEST_F(UiFixture, TablesHoldRowsSortByAHeadingAndSelectByTag) {
  enum { TABLE = 2 };
  const int t = LoadTablePanel();
  ASSERT_GT(t, 0) << GetUILoadError();
  rudu::ui::ControlInfo info;
  ASSERT_TRUE(rudu::ui::GetControlInfo(t, TABLE, info));
  EXPECT_EQ(info.columns, (std::vector<std::string>{"Name", "Peak", "Date"}));
  // The question mark shows whether the call wrote anything; with no row selected the tag comes
  // back empty.
  char tag[64] = "?";
  EXPECT_EQ(GetCtrlVal(t, TABLE, tag), 0);
  EXPECT_STREQ(tag, "");

  // The peaks are chosen so that the two ways to sort differ: as text "10.25" comes before "9.5",
  // as numbers after it.
  const char* rows[][3] = {{"beta", "9.5", "2026-12-01 10:00:00"},
                           {"alpha", "10.25", "2026-11-30 09:00:00"},
                           {"gamma", "-2", "2026-12-02 08:00:00"}};
  // The first cell doubles as the tag, which is what the selection is set and read by.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(InsertTableRow(t, TABLE, -1, rows[i][0], rows[i], 3), 0);
  const char* tooMany[] = {"a", "b", "c", "d"};
  EXPECT_EQ(InsertTableRow(t, TABLE, -1, "x", tooMany, 4), UIE_BAD_ARGUMENT);
  const char* one[] = {"delta"};
  ASSERT_EQ(InsertTableRow(t, TABLE, 0, "delta", one, 1), 0);  // the other cells empty
  // Row 0 was inserted in front of the others, so every earlier row moved down by one; alpha is at
  // index 2 from here on.
  EXPECT_EQ(Column(t, TABLE, 0), (std::vector<std::string>{"delta", "beta", "alpha", "gamma"}));
  EXPECT_EQ(Column(t, TABLE, 1), (std::vector<std::string>{"", "9.5", "10.25", "-2"}));

  // Selecting: by tag from the program, by row from the user (a commit).
  EXPECT_EQ(SetCtrlVal(t, TABLE, "alpha"), 0);
  int index = -1;
  GetCtrlAttribute(t, TABLE, ATTR_CTRL_INDEX, &index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(SetCtrlVal(t, TABLE, "nobody"), UIE_ITEM_NOT_FOUND);
  DisplayPanel(t);
  // Drops whatever was recorded so far, so the count of four further down covers the user's
  // actions only.
  Recorded().take();
  EXPECT_EQ(headless::SelectRow(t, TABLE, 1), 0);
  GetCtrlVal(t, TABLE, tag);
  EXPECT_STREQ(tag, "beta");
  EXPECT_EQ(headless::SelectRow(t, TABLE, 7), UIE_BAD_INDEX);

  // A heading click sorts by that column, numbers as numbers; a second click the other way.
  EXPECT_EQ(headless::ClickHeader(t, TABLE, 1), 0);
  // The empty cell sorts before the numbers: empty, -2, 9.5, 10.25. The second click gives the
  // exact reverse.
  EXPECT_EQ(Column(t, TABLE, 0), (std::vector<std::string>{"delta", "gamma", "beta", "alpha"}));
  EXPECT_EQ(headless::ClickHeader(t, TABLE, 1), 0);
  EXPECT_EQ(Column(t, TABLE, 0), (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));
  int column = -1, descending = -1;
  GetCtrlAttribute(t, TABLE, ATTR_SORT_COLUMN, &column);
  GetCtrlAttribute(t, TABLE, ATTR_SORT_DESCENDING, &descending);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(descending, 1);
  GetCtrlVal(t, TABLE, tag);
  EXPECT_STREQ(tag, "beta");  // the selection followed its row
  GetCtrlAttribute(t, TABLE, ATTR_CTRL_INDEX, &index);
  // beta was selected at row 1, went to row 2 with the first sort and is back at row 1 after the
  // second.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(SortTableRows(t, TABLE, 2, 0), 0);  // dates as text
  // The year comes first and the fields have fixed widths, so the order of the text is also the
  // order in time; the empty cell leads again.
  EXPECT_EQ(Column(t, TABLE, 0), (std::vector<std::string>{"delta", "alpha", "beta", "gamma"}));
  // Columns count from 0, so 3 is one past the last.
  EXPECT_EQ(SortTableRows(t, TABLE, 3, 0), UIE_BAD_INDEX);

  // A double click selects the row as well, but records one event and no separate commit.
  EXPECT_EQ(headless::DoubleClickRow(t, TABLE, 3), 0);
  GetCtrlVal(t, TABLE, tag);
  EXPECT_STREQ(tag, "gamma");
  auto events = Recorded().take();
  // A row click, two heading clicks and the double click. The refused SelectRow and the program's
  // own SortTableRows calls leave no event.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event, EVENT_COMMIT);
  EXPECT_EQ(events[1].event, EVENT_COLUMN_CLICK);
  EXPECT_EQ(events[2].event, EVENT_COLUMN_CLICK);
  EXPECT_EQ(events[3].event, EVENT_LEFT_DOUBLE_CLICK);

  // Deleting the selected row selects none; clearing empties the table.
  EXPECT_EQ(DeleteTableRow(t, TABLE, 3), 0);
  GetCtrlVal(t, TABLE, tag);
  EXPECT_STREQ(tag, "");
  SetCtrlVal(t, TABLE, "beta");
  // The rows are delta, alpha, beta, with beta selected at 2. Removing delta moves beta to 1, and
  // the selection must go with it instead of staying at 2, which is past the end now.
  EXPECT_EQ(DeleteTableRow(t, TABLE, 0), 0);
  EXPECT_EQ(GetTableRowOfTag(t, TABLE, "beta"), 1);
  GetCtrlAttribute(t, TABLE, ATTR_CTRL_INDEX, &index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(ClearTableRows(t, TABLE), 0);
  int n = -1;
  GetNumTableRows(t, TABLE, &n);
  EXPECT_EQ(n, 0);
  GetCtrlVal(t, TABLE, tag);
  EXPECT_STREQ(tag, "");
  // Rows are no ring items.
  EXPECT_EQ(InsertListItem(t, TABLE, -1, "x", 1), UIE_BAD_ATTRIBUTE);
}
