#pragma once
// Gives a GUI test an X display: the one in $DISPLAY, else a private Xvfb started for the
// test process and stopped with it.

#include <sys/types.h>

namespace rudu::test {

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ok() const { return ok_; }

 private:
  pid_t server_ = -1;
  bool ok_ = false;
};

}  // namespace rudu::test
