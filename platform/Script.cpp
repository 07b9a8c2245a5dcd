// The scripted mode: parses a script and plays it, one step per turn of the headless loop.
#include "platform/Script.h"

#include "platform/Headless.h"
#include "platform/UiModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace rudu::headless {

namespace {

struct VerbRule {
    std::size_t minArgs, maxArgs;
};

const std::map<std::string, VerbRule>& verbs()
{
    static const std::map<std::string, VerbRule> rules = {
        {"commit", {2, 1000}},         {"set", {3, 1000}},          {"right-click", {1, 2}},
        {"close", {1, 1}},             {"menu", {1, 1}},            {"answer", {1, 1}},
        {"file", {1, 1000}},           {"wait", {1, 1}},            {"wait-for", {4, 1000}},
        {"expect", {2, 1000}},         {"expect-contains", {3, 1000}}, {"expect-popup", {1, 1000}},
        {"expect-attr", {4, 1000}},    {"expect-panel", {2, 2}},    {"log", {0, 1000}},
        {"expect-title", {2, 1000}},   {"expect-menu", {3, 3}},
        {"quit", {0, 0}},
    };
    return rules;
}

// Splits a line into words; "..." makes one word (with \" and \\ inside).
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (ch == '"') {
                    closed = true;
                    break;
                } else {
                    word += ch;
                }
            }
            if (!closed) {
                error = "a quote is not closed";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

std::string joinFrom(const std::vector<std::string>& words, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i)
        out += (i > from ? " " : "") + words[i];
    return out;
}

bool parseDouble(const std::string& text, double* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*out);
}

bool parseInt(const std::string& text, int* out)
{
    double d = 0;
    if (!parseDouble(text, &d) || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        return false;
    *out = static_cast<int>(d);
    return true;
}

// What a control shows, as text.
std::string shownText(const ui::ControlInfo& c)
{
    if (c.kind == CTRL_KIND_TEXTBOX) {
        std::string out;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            out += (i ? "\n" : "") + c.lines[i];
        return out;
    }
    return ui::detail::valueText(c.value);
}

}  // namespace

bool Script::parse(const std::string& text, const std::string& name, std::string& error)
{
    name_ = name;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words;
        std::string why;
        if (!splitWords(line, words, why)) {
            error = name + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        if (words.empty() || words[0][0] == '#')
            continue;
        Step step{number, words[0], {words.begin() + 1, words.end()}};
        auto rule = verbs().find(step.verb);
        std::string where = name + ":" + std::to_string(number) + ": ";
        if (rule == verbs().end()) {
            error = where + "unknown action \"" + step.verb + "\"";
            return false;
        }
        if (step.args.size() < rule->second.minArgs || step.args.size() > rule->second.maxArgs) {
            error = where + "wrong number of words after \"" + step.verb + "\"";
            return false;
        }
        double seconds = 0;
        if ((step.verb == "wait" || step.verb == "wait-for") && (!parseDouble(step.args[0], &seconds) || seconds < 0)) {
            error = where + "\"" + step.args[0] + "\" is not a number of seconds";
            return false;
        }
        if (step.verb == "answer" && step.args[0] != "yes" && step.args[0] != "no" && step.args[0] != "ok") {
            error = where + "answer takes yes, no or ok";
            return false;
        }
        steps_.push_back(std::move(step));
    }
    return true;
}

void Script::queueLeadingAnswers()
{
    while (next_ < steps_.size() && (steps_[next_].verb == "answer" || steps_[next_].verb == "file")) {
        run(steps_[next_]);
        ++next_;
    }
}

bool Script::ready(ui::Clock::time_point now, ui::Clock::time_point* resumeAt) const
{
    if (finished())
        return false;
    if (now >= resumeAt_)
        return true;
    *resumeAt = resumeAt_;
    return false;
}

void Script::step()
{
    if (finished())
        return;
    const Step& s = steps_[next_];
    if (run(s)) {
        ++next_;
        waiting_ = false;
    }
    if (failed_)
        QuitUserInterface(1);
    else if (quitByScript_ || next_ >= steps_.size())
        QuitUserInterface(0);
}

int Script::status() const
{
    if (failed_)
        return 1;
    return next_ >= steps_.size() || quitByScript_ ? 0 : 2;
}

std::string Script::error() const
{
    if (status() == 2)
        return name_ + ":" + std::to_string(steps_[next_].line) + ": the program ended before this step (" +
               steps_[next_].verb + ")";
    return error_;
}

void Script::fail(const Step& step, const std::string& message)
{
    failed_ = true;
    error_ = name_ + ":" + std::to_string(step.line) + ": " + message;
    std::fprintf(stderr, "script: %s\n", error_.c_str());
}

bool Script::run(const Step& s)
{
    const auto& a = s.args;
    auto now = ui::Clock::now();

    auto panelOf = [&](const std::string& name) {
        int panel = FindPanel(name);
        if (!panel)
            fail(s, "no panel " + name + " is loaded");
        return panel;
    };
    auto controlOf = [&](int panel, const std::string& panelName, const std::string& name) {
        int control = FindControl(panel, name);
        if (!control)
            fail(s, "panel " + panelName + " has no control " + name);
        return control;
    };
    auto refusal = [&](int panel, int control, int event, int rc) {
        std::string why = ui::TakesInput(panel, control, event);
        return why.empty() ? std::string(GetUIErrorString(rc)) : why;
    };

    if (s.verb == "answer") {
        if (a[0] == "ok")
            QueueOk();
        else
            QueueAnswer(a[0] == "yes" ? 1 : 0);
        return true;
    }
    if (s.verb == "file") {
        std::string path = joinFrom(a, 0);
        QueueFile(path == "cancel" ? "" : path);
        return true;
    }
    if (s.verb == "wait") {
        double seconds = std::strtod(a[0].c_str(), nullptr);
        if (!waiting_) {
            waiting_ = true;
            resumeAt_ = now + std::chrono::duration_cast<ui::Clock::duration>(std::chrono::duration<double>(seconds));
            return false;
        }
        return true;
    }
    if (s.verb == "log") {
        std::fprintf(stderr, "script: %s\n", joinFrom(a, 0).c_str());
        return true;
    }
    if (s.verb == "quit") {
        quitByScript_ = true;
        return true;
    }
    if (s.verb == "menu") {
        int menuBar = 0;
        int item = FindMenuItem(a[0], &menuBar);
        if (!item) {
            fail(s, "no menu item " + a[0] + " in the loaded menu bars");
            return false;
        }
        std::fprintf(stderr, "script: menu %s\n", a[0].c_str());
        if (int rc = ChooseMenuItem(menuBar, item); rc < 0) {
            fail(s, "menu item " + a[0] + " cannot be chosen: it is dimmed");
            return false;
        }
        return true;
    }
    if (s.verb == "expect-popup") {
        std::string text = joinFrom(a, 0);
        auto log = PopupLog();
        for (std::size_t i = popupCursor_; i < log.size(); ++i)
            if (log[i].text.find(text) != std::string::npos || log[i].title.find(text) != std::string::npos) {
                popupCursor_ = i + 1;
                return true;
            }
        std::string seen;
        for (std::size_t i = popupCursor_; i < log.size(); ++i)
            seen += "\n  \"" + log[i].title + "\": " + log[i].text;
        fail(s, "no popup said \"" + text + "\"" + (seen.empty() ? " (there was no popup)" : "; the popups were:" + seen));
        return false;
    }
    if (s.verb == "wait-for") {
        double seconds = std::strtod(a[0].c_str(), nullptr);
        if (!waiting_) {
            waiting_ = true;
            waitDeadline_ = now + std::chrono::duration_cast<ui::Clock::duration>(std::chrono::duration<double>(seconds));
        }
        std::string text = joinFrom(a, 3);
        int panel = FindPanel(a[1]);
        int control = panel ? FindControl(panel, a[2]) : 0;
        ui::ControlInfo c;
        bool found = control && ui::GetControlInfo(panel, control, c);
        if (found && shownText(c).find(text) != std::string::npos)
            return true;
        if (now >= waitDeadline_) {
            fail(s, a[1] + "_" + a[2] + " did not show \"" + text + "\" within " + a[0] + " s" +
                        (found ? " (it shows \"" + shownText(c) + "\")" : panel ? " (no such control)" : " (the panel is not loaded)"));
            return false;
        }
        resumeAt_ = now + std::chrono::milliseconds(20);
        return false;
    }
    if (s.verb == "expect-panel") {
        int panel = FindPanel(a[0]);
        ui::PanelInfo info;
        bool loaded = panel && ui::GetPanelInfo(panel, info);
        const std::string& want = a[1];
        bool ok = want == "loaded" ? loaded
                : want == "gone"   ? !loaded
                : want == "shown"  ? loaded && info.visible
                : want == "hidden" ? loaded && !info.visible
                                   : false;
        if (want != "loaded" && want != "gone" && want != "shown" && want != "hidden") {
            fail(s, "expect-panel takes shown, hidden, loaded or gone");
            return false;
        }
        if (!ok) {
            std::string is = !loaded ? "not loaded" : info.visible ? "shown" : "hidden";
            fail(s, "panel " + a[0] + " is " + is + ", expected " + want);
        }
        return ok;
    }

    if (s.verb == "expect-menu") {
        int menuBar = 0;
        int item = FindMenuItem(a[0], &menuBar);
        ui::MenuBarInfo bar;
        if (!item || !ui::GetMenuBarInfo(menuBar, bar)) {
            fail(s, "no menu item " + a[0] + " in the loaded menu bars");
            return false;
        }
        if (a[1] != "dimmed" && a[1] != "checked") {
            fail(s, "expect-menu takes dimmed or checked");
            return false;
        }
        std::string have;
        for (const auto& menu : bar.menus)
            for (const auto& entry : menu.items)
                if (!entry.separator && entry.id == item)
                    have = (a[1] == "dimmed" ? entry.dimmed : entry.checked) ? "1" : "0";
        if (have != a[2])
            fail(s, "menu item " + a[0] + " " + a[1] + " is \"" + have + "\", expected \"" + a[2] + "\"");
        return have == a[2];
    }
    if (s.verb == "expect-title") {
        int panel = panelOf(a[0]);
        ui::PanelInfo info;
        if (!panel || !ui::GetPanelInfo(panel, info))
            return false;
        std::string want = joinFrom(a, 1);
        if (info.title != want)
            fail(s, "panel " + a[0] + " is titled \"" + info.title + "\", expected \"" + want + "\"");
        return info.title == want;
    }

    // The remaining actions name a panel and (mostly) a control.
    int panel = panelOf(a[0]);
    if (!panel)
        return false;
    if (s.verb == "close") {
        std::fprintf(stderr, "script: close %s\n", a[0].c_str());
        if (int rc = ClosePanel(panel); rc < 0) {
            fail(s, "cannot close " + a[0] + ": " + refusal(panel, 0, EVENT_CLOSE, rc));
            return false;
        }
        return true;
    }
    if (s.verb == "right-click" && a.size() == 1) {
        if (int rc = RightClick(panel, 0); rc < 0) {
            fail(s, "cannot right-click " + a[0] + ": " + refusal(panel, 0, EVENT_RIGHT_CLICK, rc));
            return false;
        }
        return true;
    }
    int control = controlOf(panel, a[0], a[1]);
    if (!control)
        return false;
    ui::ControlInfo c;
    if (!ui::GetControlInfo(panel, control, c)) {
        fail(s, "panel " + a[0] + " has no control " + a[1]);
        return false;
    }
    std::string name = a[0] + "_" + c.constant;
    std::string rest = joinFrom(a, 2);

    if (s.verb == "right-click") {
        std::fprintf(stderr, "script: right-click %s\n", name.c_str());
        if (int rc = RightClick(panel, control); rc < 0) {
            fail(s, "cannot right-click " + name + ": " + refusal(panel, control, EVENT_RIGHT_CLICK, rc));
            return false;
        }
        return true;
    }
    if (s.verb == "commit" || s.verb == "set") {
        bool withValue = a.size() > 2;
        ui::Value value;
        if (withValue) {
            bool ok = true;
            bool isList = c.kind == CTRL_KIND_RING || c.kind == CTRL_KIND_SLIDE;
            bool matched = false;
            if (isList)
                for (const auto& item : c.items)
                    if (item.label == rest) {
                        value = item.value;
                        matched = true;
                        break;
                    }
            if (!matched) {
                if (c.dataType == VAL_STRING) {
                    value = rest;
                } else if (c.dataType == VAL_INTEGER) {
                    int i = 0;
                    ok = parseInt(rest, &i);
                    value = i;
                } else if (c.dataType == VAL_DOUBLE) {
                    double d = 0;
                    ok = parseDouble(rest, &d);
                    value = d;
                } else {
                    fail(s, name + " takes no value");
                    return false;
                }
            }
            if (!ok) {
                fail(s, name + " takes a number, not \"" + rest + "\"");
                return false;
            }
        }
        std::fprintf(stderr, "script: %s %s%s\n", s.verb.c_str(), name.c_str(),
                     !withValue ? "" : c.password ? " ****" : (" \"" + rest + "\"").c_str());
        int rc = 0;
        if (withValue) {
            rc = ui::SetValueFromUser(panel, control, value);
            if (rc < 0) {
                fail(s, "cannot set " + name + ": " + refusal(panel, control, EVENT_COMMIT, rc));
                return false;
            }
        }
        if (s.verb == "commit") {
            rc = Commit(panel, control);
            if (rc < 0) {
                fail(s, "cannot commit " + name + ": " + refusal(panel, control, EVENT_COMMIT, rc));
                return false;
            }
        }
        return true;
    }
    if (s.verb == "expect" || s.verb == "expect-contains") {
        if (c.password) {
            fail(s, name + " is a password box; its text cannot be expected");
            return false;
        }
        std::string shown = shownText(c);
        bool ok = false;
        if (s.verb == "expect-contains") {
            ok = shown.find(rest) != std::string::npos;
        } else {
            double want = 0, have = 0;
            if (c.dataType != VAL_STRING && parseDouble(rest, &want) && ui::NumberFromValue(c.value, &have) == 0)
                ok = std::fabs(want - have) <= 1e-9 * std::max(1.0, std::fabs(want));
            else
                ok = shown == rest;
            if (!ok && c.index >= 0 && c.index < static_cast<int>(c.items.size()))
                ok = c.items[c.index].label == rest;
        }
        if (!ok)
            fail(s, name + " shows \"" + shown + "\", expected " + (s.verb == "expect" ? "" : "it to contain ") +
                        "\"" + rest + "\"");
        return ok;
    }
    if (s.verb == "expect-attr") {
        const std::string& attr = a[2];
        std::string want = joinFrom(a, 3);
        std::string have;
        if (attr == "dimmed")
            have = c.dimmed ? "1" : "0";
        else if (attr == "visible")
            have = c.visible ? "1" : "0";
        else if (attr == "enabled")
            have = c.timerEnabled ? "1" : "0";
        else if (attr == "mode")
            have = c.mode == VAL_INDICATOR ? "indicator" : c.mode == VAL_HOT ? "hot" : "normal";
        else if (attr == "label")
            have = c.label;
        else if (attr == "index")
            have = std::to_string(c.index);
        else {
            fail(s, "expect-attr takes dimmed, visible, enabled, mode, label or index");
            return false;
        }
        if (have != want)
            fail(s, name + " " + attr + " is \"" + have + "\", expected \"" + want + "\"");
        return have == want;
    }
    fail(s, "unknown action \"" + s.verb + "\"");
    return false;
}

}  // namespace rudu::headless
