// Loading panels and menu bars from the JSON resource, and binding their callbacks by name.
#include "platform/UiModel.h"

#include <nlohmann/json.hpp>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef RUDU_RESOURCE_DIR
// The build may define this folder beforehand. The default is relative, so it resolves against the
// working directory of the process.
#define RUDU_RESOURCE_DIR "resources"
#endif
// Where an installed program keeps its resources, relative to the folder of the executable.
#ifndef RUDU_INSTALLED_RESOURCE_DIR
#define RUDU_INSTALLED_RESOURCE_DIR "../share/strandline-rudu"
#endif

namespace fs = std::filesystem;
using nlohmann::json;

namespace rudu::ui::detail {
namespace {

// Carries a failure from the builders up to LoadPanel or LoadMenuBar, which pass it to fail(). The
// code becomes their return value in place of a handle, and the message becomes the load error.
struct LoadFailure {
  int code;
  std::string message;
};

// Follows the Linux link to the running binary, so /opt/app/bin/prog gives /opt/app/bin whatever
// the working directory is. An unreadable link gives an empty string, on which resolveResource
// skips the folders near the executable.
std::string executableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// A bare name: $STRANDLINE_UIR, then beside the executable, then the installed resources, then
// the source tree's resources.
std::string resolveResource(const std::string& name) {
  // A name with a slash is taken as a path and skips the search, including the environment
  // variable.
  if (name.find('/') != std::string::npos) return name;
  // The variable holds the path of a file, not a folder: it is returned as it stands and the
  // requested name is not appended to it.
  if (const char* env = std::getenv("STRANDLINE_UIR"); env && *env) return env;
  std::error_code ec;
  std::string dir = executableDir();
  if (!dir.empty()) {
    // With the program in /usr/bin, the second candidate for panels.json is
    // /usr/bin/../share/strandline-rudu/panels.json, which lexically_normal shortens to
    // /usr/share/strandline-rudu/panels.json. The error_code overload makes an inaccessible
    // candidate count as absent instead of throwing.
    for (const fs::path& candidate :
         {fs::path(dir) / name, fs::path(dir) / RUDU_INSTALLED_RESOURCE_DIR / name})
      if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
  }
  // Returned without checking that the file exists. If it does not, readResource fails to open it
  // and reports this path.
  return (fs::path(RUDU_RESOURCE_DIR) / name).string();
}

// Parsed resources by path; a file is read once per run.
std::map<std::string, std::shared_ptr<const json>>& cache() {
  // The map has no lock of its own. LoadPanel and LoadMenuBar reach it through readResource while
  // they hold the state mutex, and a new caller must do the same.
  static std::map<std::string, std::shared_ptr<const json>> files;
  return files;
}

// Returns the parsed document, or null with failure filled in. Since a hit in the cache returns
// before the file is opened, edits to a file that was already loaded go unseen until the program
// restarts.
std::shared_ptr<const json> readResource(const std::string& path, LoadFailure& failure) {
  if (auto it = cache().find(path); it != cache().end()) return it->second;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    failure = {UIE_RESOURCE_NOT_FOUND, "cannot read the resource file " + path};
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The false argument turns parse exceptions off, so bad syntax yields a discarded value, tested
  // on the next line. A document whose top level is an array is refused as well, because the lists
  // are looked up by key.
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    failure = {UIE_RESOURCE_INVALID, "the resource file " + path + " is not valid JSON"};
    return nullptr;
  }
  auto shared = std::make_shared<const json>(std::move(doc));
  // Stored after the checks have passed, so a failed read is not remembered and a later load tries
  // the file again.
  cache()[path] = shared;
  return shared;
}

// Finds the first entry of the named list with this resource number. The result points into doc,
// so the caller must keep the document alive while using it.
const json* findByResource(const json& doc, const char* list, int resource) {
  auto it = doc.find(list);
  if (it == doc.end() || !it->is_array()) return nullptr;
  for (const auto& entry : *it)
    if (entry.is_object() && entry.value("resource", -1) == resource) return &entry;
  return nullptr;
}

// Returns 0 for an unknown or missing kind, which buildControl treats as an error. A new control
// kind needs an entry here, and its constant must not be 0.
int kindOf(const std::string& kind) {
  static const std::map<std::string, int> kinds = {
      {"numeric", CTRL_KIND_NUMERIC}, {"string", CTRL_KIND_STRING},
      {"textbox", CTRL_KIND_TEXTBOX}, {"textmsg", CTRL_KIND_TEXTMSG},
      {"ring", CTRL_KIND_RING},       {"slide", CTRL_KIND_SLIDE},
      {"binary", CTRL_KIND_BINARY},   {"checkbox", CTRL_KIND_CHECKBOX},
      {"led", CTRL_KIND_LED},         {"command", CTRL_KIND_COMMAND},
      {"timer", CTRL_KIND_TIMER},     {"decoration", CTRL_KIND_DECORATION},
      {"table", CTRL_KIND_TABLE}};
  auto it = kinds.find(kind);
  return it == kinds.end() ? 0 : it->second;
}

// An integer is used directly as the color value. An unknown name, or a value of another JSON
// type, gives green rather than a load failure.
int colorOf(const json& c) {
  if (c.is_number_integer()) return c.get<int>();
  static const std::map<std::string, int> colors = {
      {"green", VAL_GREEN}, {"red", VAL_RED},     {"yellow", VAL_YELLOW}, {"blue", VAL_BLUE},
      {"black", VAL_BLACK}, {"white", VAL_WHITE}, {"gray", VAL_GRAY},     {"orange", VAL_ORANGE}};
  if (c.is_string())
    if (auto it = colors.find(c.get<std::string>()); it != colors.end()) return it->second;
  return VAL_GREEN;
}

Value jsonValue(const json& v) {
  // Integers are tested first because is_number() also accepts them: 3 becomes an int, while 3.0
  // becomes a double. A boolean becomes 1 or 0, and null, arrays and objects give an empty Value.
  if (v.is_number_integer()) return Value(v.get<int>());
  if (v.is_number()) return Value(v.get<double>());
  if (v.is_string()) return Value(v.get<std::string>());
  if (v.is_boolean()) return Value(v.get<bool>() ? 1 : 0);
  return Value();
}

// Picks the data type when the resource names none. A ring or slide takes the widest type among
// its items: 1 and 2 give integer, 1 and 2.5 give double, and one string among them gives string
// at once. An empty list gives integer.
int defaultType(int kind, const std::vector<ItemInfo>& items) {
  switch (kind) {
    case CTRL_KIND_NUMERIC:
      return VAL_DOUBLE;
    case CTRL_KIND_STRING:
    case CTRL_KIND_TEXTBOX:
    case CTRL_KIND_TEXTMSG:
    case CTRL_KIND_TABLE:  // the tag of the selected row
      return VAL_STRING;
    case CTRL_KIND_RING:
    case CTRL_KIND_SLIDE: {
      int type = VAL_INTEGER;
      for (const auto& item : items) {
        if (std::holds_alternative<std::string>(item.value)) return VAL_STRING;
        if (std::holds_alternative<double>(item.value)) type = VAL_DOUBLE;
      }
      return type;
    }
    case CTRL_KIND_BINARY:
    case CTRL_KIND_CHECKBOX:
    case CTRL_KIND_LED:
      return VAL_INTEGER;
    default:
      return VAL_NO_TYPE;
  }
}

// The starting value for a control without a given one. Its type must match the data type, because
// sameValue and the text box code later work on the result.
Value zeroOf(int type) {
  switch (type) {
    case VAL_INTEGER:
      return Value(0);
    case VAL_DOUBLE:
      return Value(0.0);
    case VAL_STRING:
      return Value(std::string());
    default:
      return Value();
  }
}

// Binary switches are left out on purpose: their items are labels, so their values are neither
// converted nor searched for the initial value.
bool hasItemList(int kind) {
  return kind == CTRL_KIND_RING || kind == CTRL_KIND_SLIDE;
}

// Builds one control; a failure names the panel and the control.
bool buildControl(const State& s, const std::string& panelName, const json& j, Control& c,
                  LoadFailure& failure) {
  ControlInfo& info = c.info;
  // Read before any check, since the failure messages below name the control by it.
  info.constant = j.value("constant", std::string());
  std::string where = "control " + panelName + "_" + info.constant;
  // Presence is tested before j["id"] is read, because operator[] on a const json object requires
  // the key to exist.
  if (!j.contains("id") || !j["id"].is_number_integer()) {
    failure = {UIE_RESOURCE_INVALID, where + " has no numeric id"};
    return false;
  }
  info.id = j["id"].get<int>();
  info.kind = kindOf(j.value("kind", std::string()));
  if (info.kind == 0) {
    failure = {UIE_RESOURCE_INVALID, where + " has an unknown kind"};
    return false;
  }
  info.label = j.value("label", std::string());
  info.left = j.value("left", 0);
  info.top = j.value("top", 0);
  info.width = j.value("width", 0);
  info.height = j.value("height", 0);
  // The items must be read before the data type is chosen, as defaultType looks at their values.
  if (auto items = j.find("items"); items != j.end() && items->is_array())
    for (const auto& item : *items)
      if (item.is_object())
        info.items.push_back({item.value("label", std::string()),
                              item.contains("value") ? jsonValue(item["value"]) : Value()});
  if (auto columns = j.find("columns"); columns != j.end() && columns->is_array())
    for (const auto& column : *columns)
      if (column.is_string()) info.columns.push_back(column.get<std::string>());
  if (info.kind == CTRL_KIND_TABLE && info.columns.empty()) {
    failure = {UIE_RESOURCE_INVALID, where + " is a table without columns"};
    return false;
  }
  std::string type = j.value("datatype", std::string());
  // A recognised datatype overrides the one derived from the kind. Any other text, or none, falls
  // back to defaultType. This must be settled before coerce is called, since coerce converts to
  // the type held in the control.
  info.dataType = type == "int"      ? VAL_INTEGER
                  : type == "double" ? VAL_DOUBLE
                  : type == "string" ? VAL_STRING
                                     : defaultType(info.kind, info.items);
  // Binary switches keep their items as the off and on labels only.
  if (hasItemList(info.kind))
    for (auto& item : info.items) {
      Value v;
      // Converts the items to the control's data type, so that they can be compared with the
      // initial value further down. With items 1 and 2.5 the type is double, and the integer item
      // is converted too.
      if (coerce(c, item.value, v) < 0) {
        failure = {UIE_RESOURCE_INVALID, where + " has an item value of the wrong type"};
        return false;
      }
      item.value = v;
    }
  std::string mode = j.value("mode", std::string("normal"));
  info.mode = mode == "hot" ? VAL_HOT : mode == "indicator" ? VAL_INDICATOR : VAL_NORMAL;
  // Two decimals by default for doubles and none for other types, so the data type has to be known
  // by now.
  info.precision = j.value("precision", info.dataType == VAL_DOUBLE ? 2 : 0);
  std::string format = j.value("format", std::string("decimal"));
  info.format = format == "scientific" ? VAL_SCIENTIFIC_FORMAT
                : format == "hex"      ? VAL_HEX_FORMAT
                                       : VAL_DECIMAL_FORMAT;
  // A range needs both limits as numbers. With one limit alone the control is treated as having no
  // range.
  if (j.contains("min") && j.contains("max") && j["min"].is_number() && j["max"].is_number()) {
    info.hasRange = true;
    info.min = j["min"].get<double>();
    info.max = j["max"].get<double>();
  }
  info.shortcut = j.value("shortcut", std::string());
  info.visible = j.value("visible", true);
  info.dimmed = j.value("dimmed", false);
  info.color = j.contains("color") ? colorOf(j["color"])
                                   : (info.kind == CTRL_KIND_LED ? VAL_GREEN : VAL_BLACK);
  // Timers are hidden whatever the resource says about visibility, which is why this comes after
  // that key is read.
  if (info.kind == CTRL_KIND_TIMER) {
    info.interval = j.value("interval", 1.0);
    info.timerEnabled = j.value("enabled", true);
    info.visible = false;
    // The negated comparison refuses zero and negative intervals, and would refuse a NaN too,
    // which a plain <= 0 test would let through.
    if (!(info.interval > 0)) {
      failure = {UIE_RESOURCE_INVALID, where + " has no positive interval"};
      return false;
    }
  }

  // The initial value.
  Value initial = zeroOf(info.dataType);
  // A missing or null value keeps the zero value of the data type.
  if (auto v = j.find("value"); v != j.end() && !v->is_null()) {
    Value given = jsonValue(*v);
    // For text boxes and controls without a data type, a value that is not a string is replaced by
    // the zero value instead of failing the load. Other controls go on to coerce, which can refuse
    // the value.
    if (info.kind == CTRL_KIND_TEXTBOX || info.dataType == VAL_NO_TYPE)
      given = std::holds_alternative<std::string>(given) ? given : initial;
    if (coerce(c, given, initial) < 0) {
      failure = {UIE_RESOURCE_INVALID, where + " has an initial value of the wrong type"};
      return false;
    }
  }
  // The value of a ring or slide must be one of its items. With items 10, 20 and 30, an initial 20
  // selects index 1, while 25 matches nothing and falls back to index 0 and the value 10. Among
  // equal items the first wins. An empty list gives index -1 and an empty value.
  if (hasItemList(info.kind)) {
    info.index = info.items.empty() ? -1 : 0;
    for (std::size_t i = 0; i < info.items.size(); ++i)
      if (sameValue(info.items[i].value, initial)) {
        info.index = static_cast<int>(i);
        break;
      }
    initial = info.index >= 0 ? info.items[info.index].value : Value();
  }
  // A value given for a table has passed the type check above but is dropped here.
  if (info.kind == CTRL_KIND_TABLE) {  // no row yet, so none selected
    initial = Value(std::string());
    info.index = -1;
  }
  c.initial = initial;
  // Text goes through appendText so that the stored lines and the value agree. The value is first
  // set to an empty string, then rebuilt from the lines.
  if (info.kind == CTRL_KIND_TEXTBOX) {
    info.value = Value(std::string());
    appendText(c, std::get<std::string>(initial));
    info.value = Value(joinedLines(c));
  } else {
    info.value = initial;
  }

  // The callback, bound by name.
  info.callbackName = j.value("callback", std::string());
  // Names are resolved once, at load time, so callbacks must be registered before the panel is
  // loaded. The control keeps the function found now, and registering the name again later does
  // not change it.
  if (!info.callbackName.empty()) {
    auto it = s.ctrlCallbacks.find(info.callbackName);
    if (it == s.ctrlCallbacks.end()) {
      failure = {UIE_UNKNOWN_CALLBACK,
                 "unknown callback " + info.callbackName + " (" + where + ")"};
      return false;
    }
    c.callback = it->second;
  }
  return true;
}

// Fills p from its JSON entry, using buildControl for the controls. On failure p may be half
// filled, and LoadPanel discards it without touching the shared state.
bool buildPanel(const State& s, const json& j, Panel& p, LoadFailure& failure) {
  PanelInfo& info = p.info;
  info.resource = j.value("resource", 0);
  info.constant = j.value("constant", std::string());
  info.title = j.value("title", std::string());
  info.width = j.value("width", 400);
  info.height = j.value("height", 300);
  info.resizable = j.value("resizable", false);
  std::string cb = j.value("callback", std::string());
  if (!cb.empty()) {
    auto it = s.ctrlCallbacks.find(cb);
    if (it == s.ctrlCallbacks.end()) {
      failure = {UIE_UNKNOWN_CALLBACK, "unknown callback " + cb + " (panel " + info.constant + ")"};
      return false;
    }
    p.callback = it->second;
  }
  if (auto controls = j.find("controls"); controls != j.end() && controls->is_array()) {
    for (const auto& cj : *controls) {
      if (!cj.is_object()) {
        failure = {UIE_RESOURCE_INVALID,
                   "panel " + info.constant + " has a control that is not an object"};
        return false;
      }
      Control c;
      if (!buildControl(s, info.constant, cj, c, failure)) return false;
      // Panel::find returns the first control with an id, so a second one with the same id could
      // not be reached through it.
      if (p.find(c.info.id)) {
        failure = {UIE_RESOURCE_INVALID, "panel " + info.constant + " has two controls with id " +
                                             std::to_string(c.info.id)};
        return false;
      }
      p.controls.push_back(std::move(c));
    }
  }
  // The button the close box stands for, on a panel without a panel callback.
  if (std::string closer = j.value("closeControl", std::string()); !closer.empty()) {
    // The id is taken from the controls just built, so this step must follow the loop above.
    for (const auto& c : p.controls)
      if (c.info.constant == closer && c.info.kind == CTRL_KIND_COMMAND)
        info.closeControl = c.info.id;
    if (!info.closeControl || p.callback) {
      failure = {UIE_RESOURCE_INVALID, "panel " + info.constant + ": the close control " + closer +
                                           (p.callback ? " is given beside a panel callback"
                                                       : " is not a command button of the panel")};
      return false;
    }
  }
  return true;
}

// More lenient about structure than buildPanel: a bar without menus is valid, and entries that are
// not objects are skipped. An unknown callback name still fails the whole bar.
bool buildMenuBar(const State& s, const json& j, MenuBar& m, LoadFailure& failure) {
  MenuBarInfo& info = m.info;
  info.resource = j.value("resource", 0);
  info.constant = j.value("constant", std::string());
  auto menus = j.find("menus");
  if (menus == j.end() || !menus->is_array()) return true;
  for (const auto& mj : *menus) {
    if (!mj.is_object()) continue;
    MenuInfo menu;
    menu.constant = info.constant + "_" + mj.value("constant", std::string());
    menu.label = mj.value("label", std::string());
    menu.id = mj.value("id", 0);
    if (auto items = mj.find("items"); items != mj.end() && items->is_array()) {
      for (const auto& ij : *items) {
        if (!ij.is_object()) continue;
        MenuItemInfo item;
        item.separator = ij.value("separator", false);
        item.id = ij.value("id", 0);
        // Constants are chained from the bar down: bar MAIN, menu FILE and item OPEN give
        // MAIN_FILE_OPEN. Separators get an empty constant.
        item.constant = item.separator ? std::string()
                                       : menu.constant + "_" + ij.value("constant", std::string());
        item.label = ij.value("label", std::string());
        item.shortcut = ij.value("shortcut", std::string());
        item.dimmed = ij.value("dimmed", false);
        item.checked = ij.value("checked", false);
        std::string cb = ij.value("callback", std::string());
        if (!cb.empty()) {
          auto it = s.menuCallbacks.find(cb);
          if (it == s.menuCallbacks.end()) {
            failure = {UIE_UNKNOWN_CALLBACK,
                       "unknown callback " + cb + " (menu item " + item.constant + ")"};
            return false;
          }
          // Keyed by item id across all menus of the bar, so items with callbacks need ids that
          // are unique within the bar, not just within their menu.
          m.callbacks[item.id] = it->second;
        }
        menu.items.push_back(std::move(item));
      }
    }
    info.menus.push_back(std::move(menu));
  }
  return true;
}

// Writes the shared load error, so the caller must hold the state mutex. Returning the code lets
// callers write return fail(...).
int fail(State& s, const LoadFailure& failure) {
  s.loadError = failure.message;
  std::fprintf(stderr, "strandline-rudu: cannot load the user interface: %s\n",
               failure.message.c_str());
  return failure.code;
}

}  // namespace
}  // namespace rudu::ui::detail

using namespace rudu::ui;
using namespace rudu::ui::detail;

// Control and panel callbacks share this table. Registering a name again replaces the function for
// later loads.
void RegisterCtrlCallback(const char* name, CtrlCallbackPtr function) {
  if (!name) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.ctrlCallbacks[name] = function;
}

// Menu callbacks have a table of their own, so a name registered here is not found for a control
// or panel.
void RegisterMenuCallback(const char* name, MenuCallbackPtr function) {
  if (!name) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.menuCallbacks[name] = function;
}

// The text is copied into a thread-local string so that the pointer outlives the lock. It stays
// valid until the same thread calls this again. After a successful load the text is empty.
const char* GetUILoadError(void) {
  static thread_local std::string copy;
  State& s = state();
  std::lock_guard lock(s.mutex);
  copy = s.loadError;
  return copy.c_str();
}

// Builds the panel in a local object under the lock and publishes it when complete, so a failed
// load leaves no partial panel behind. Returns the new handle or the failure's code. A parent of 0
// means none.
int LoadPanel(int parentPanel, const char* fileName, int panelResource) {
  State& s = state();
  int handle = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!fileName) return fail(s, {UIE_BAD_ARGUMENT, "no resource file name"});
    if (parentPanel != 0 && !findPanel(s, parentPanel))
      return fail(
          s, {UIE_BAD_PANEL, "the parent panel " + std::to_string(parentPanel) + " is not loaded"});
    std::string path = resolveResource(fileName);
    LoadFailure failure{0, {}};
    auto doc = readResource(path, failure);
    if (!doc) return fail(s, failure);
    const json* pj = findByResource(*doc, "panels", panelResource);
    if (!pj)
      return fail(s, {UIE_NO_SUCH_RESOURCE, "no panel with resource number " +
                                                std::to_string(panelResource) + " in " + path});
    Panel panel;
    bool built = false;
    // json::value() throws when a key is present with the wrong type, such as a text for "left".
    // Catching it here turns that into an ordinary load failure.
    try {
      built = buildPanel(s, *pj, panel, failure);
    } catch (const json::exception& e) {
      failure = {UIE_RESOURCE_INVALID, "panel " + std::to_string(panelResource) + ": " + e.what()};
    }
    if (!built) return fail(s, failure);
    // Taken after the build has succeeded, so failed loads use up no handle.
    handle = s.nextPanel++;
    panel.info.handle = handle;
    panel.info.parent = parentPanel;
    panel.resourcePath = path;
    // One time is read for all timers, so those with equal intervals start in step. The first tick
    // is due a full interval after loading: 0.5 means 500 ms from now.
    auto now = Clock::now();
    for (auto& c : panel.controls)
      if (c.info.kind == CTRL_KIND_TIMER)
        c.nextTick = now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(c.info.interval));
    s.panels.emplace(handle, std::move(panel));
    s.panelOrder.push_back(handle);
    s.loadError.clear();
  }
  // Called after the lock is released, because std::mutex is not recursive and a backend that
  // asked for panel data through a locking function would deadlock.
  backend()->panelLoaded(handle);
  return handle;
}

// Follows the same steps as LoadPanel. A panel of 0 loads a bar without an owner.
int LoadMenuBar(int panel, const char* fileName, int menuBarResource) {
  State& s = state();
  int handle = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!fileName) return fail(s, {UIE_BAD_ARGUMENT, "no resource file name"});
    // The pointer stays usable down to the assignment below because the lock is held throughout
    // and no panel is removed in between.
    Panel* owner = panel ? findPanel(s, panel) : nullptr;
    if (panel != 0 && !owner)
      return fail(s, {UIE_BAD_PANEL, "the panel " + std::to_string(panel) + " is not loaded"});
    std::string path = resolveResource(fileName);
    LoadFailure failure{0, {}};
    auto doc = readResource(path, failure);
    if (!doc) return fail(s, failure);
    const json* mj = findByResource(*doc, "menubars", menuBarResource);
    if (!mj)
      return fail(s, {UIE_NO_SUCH_RESOURCE, "no menu bar with resource number " +
                                                std::to_string(menuBarResource) + " in " + path});
    MenuBar bar;
    bool built = false;
    try {
      built = buildMenuBar(s, *mj, bar, failure);
    } catch (const json::exception& e) {
      failure = {UIE_RESOURCE_INVALID,
                 "menu bar " + std::to_string(menuBarResource) + ": " + e.what()};
    }
    if (!built) return fail(s, failure);
    handle = s.nextMenuBar++;
    bar.info.handle = handle;
    bar.info.panel = panel;
    // Done after the build has succeeded, so a failed load leaves the panel with the menu bar it
    // had.
    if (owner) owner->info.menuBar = handle;
    s.menuBars.emplace(handle, std::move(bar));
    s.loadError.clear();
  }
  backend()->menuBarLoaded(handle);
  return handle;
}
