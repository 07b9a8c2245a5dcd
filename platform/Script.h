// Internal: the scripted mode's player (the language is described in docs/scripting.md).
#pragma once

#include "platform/Backend.h"

#include <string>
#include <vector>

namespace rudu::headless {

class Script {
 public:
  struct Step {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;  // words; a quoted "..." word may hold spaces
  };

  // Parses the text; false with the reason in error (naming the line).
  bool parse(const std::string& text, const std::string& name, std::string& error);

  // Queues the answers and files that lead the script (they answer start-up popups).
  void queueLeadingAnswers();
  // True when the next step may run now; else *resumeAt says when to look again.
  bool ready(ui::Clock::time_point now, ui::Clock::time_point* resumeAt) const;
  // Runs the next step; at the end, on quit or on a failure it asks the loop to quit.
  void step();
  bool finished() const { return next_ >= steps_.size() || failed_; }

  int status() const;  // 0 ran through, 1 failed, 2 not finished
  std::string error() const;

 private:
  struct Actions;  // the verbs: their words, checks and run functions (Script.cpp)

  void fail(const Step& step, const std::string& message);
  bool run(const Step& step);  // false: failed (reason recorded) or still waiting

  std::string name_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  ui::Clock::time_point resumeAt_{};
  ui::Clock::time_point waitDeadline_{};
  bool waiting_ = false;  // inside a wait-for step
  bool failed_ = false;
  bool quitByScript_ = false;
  std::size_t popupCursor_ = 0;
  std::string error_;
};

}  // namespace rudu::headless
