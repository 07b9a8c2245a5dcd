// Password controls over string controls of the panel model.
#include "platform/PasswordCtrl.h"

#include "platform/UiModel.h"

#include <algorithm>
#include <cstring>

using namespace rudu::ui;
using namespace rudu::ui::detail;

namespace {

// Runs f on a string control (a password control when requirePassword) and reports a change.
template <class F>
int withPassword(int panel, int control, bool requirePassword, F&& f) {
  // Conversion passes requirePassword as false, since its target may still be a plain string
  // control; the text and int setters pass true and get UIE_BAD_CONTROL for such a control.
  auto wrong = [requirePassword](const Control& c) {
    return c.info.kind != CTRL_KIND_STRING || (requirePassword && !c.info.password)
               ? UIE_BAD_CONTROL
               : 0;
  };
  int rc = withControl(panel, control, ATTR_CTRL_VAL, wrong, f);
  return rc < 0 ? rc : 0;
}

}  // namespace

int PasswordCtrl_ConvertFromString(int panel, int stringControl) {
  int rc = withPassword(panel, stringControl, false, [](Control& c) -> int {
    // Converting twice must change nothing: by then info.value holds the mask, and without this
    // test the mask would overwrite the real text in passwordText.
    if (!c.info.password) {
      c.info.password = true;
      c.passwordText = std::get<std::string>(c.info.value);
      c.info.value = mask(c.passwordText, c.maskChar);
    }
    return 0;
  });
  return rc < 0 ? rc : stringControl;
}

int PasswordCtrl_GetAttribute(int panel, int passwordControl, int attribute, void* value) {
  if (!value) return UIE_BAD_ARGUMENT;
  State& s = state();
  std::lock_guard lock(s.mutex);
  int error = 0;
  Control* c = findControl(s, panel, passwordControl, &error);
  if (!c) return error;
  if (!c->info.password) return UIE_BAD_CONTROL;
  switch (attribute) {
    case ATTR_PASSWORD_VAL: {
      // Copied straight into the caller's buffer: no temporary copy of the text is left behind.
      const std::size_t n =
          std::min(c->passwordText.size(), static_cast<std::size_t>(MAX_PATHNAME_LEN) - 1);
      // At most MAX_PATHNAME_LEN - 1 characters are copied, which leaves room in the caller's
      // buffer for the terminator written next. A longer password is cut without an error.
      std::memcpy(value, c->passwordText.data(), n);
      static_cast<char*>(value)[n] = '\0';
      return 0;
    }
    case ATTR_PASSWORD_MAX_LENGTH:
      *static_cast<int*>(value) = c->info.maxLength;
      return 0;
    case ATTR_PASSWORD_MASK_CHARACTER:
      *static_cast<int*>(value) = c->maskChar;
      return 0;
    default:
      return UIE_BAD_ATTRIBUTE;
  }
}

int PasswordCtrl_SetAttribute(int panel, int passwordControl, int attribute, const char* text) {
  if (attribute != ATTR_PASSWORD_VAL) return UIE_BAD_ATTRIBUTE;
  return withPassword(panel, passwordControl, true, [text](Control& c) -> int {
    // The old text is wiped before assign, because assign may move to a larger buffer and free the
    // old one with its characters still in it.
    wipe(c.passwordText);
    // Only what the box takes is copied: a shortened copy would keep the rest in its buffer.
    const std::size_t length = text ? std::strlen(text) : 0;
    // With maxLength 8 a text of 12 characters gives 8 here; with maxLength 0, meaning no limit,
    // all 12 are taken.
    const std::size_t taken = c.info.maxLength > 0
                                  ? std::min(length, static_cast<std::size_t>(c.info.maxLength))
                                  : length;
    c.passwordText.assign(text ? text : "", taken);
    c.info.value = mask(c.passwordText, c.maskChar);
    return 0;
  });
}

int PasswordCtrl_SetAttribute(int panel, int passwordControl, int attribute, int value) {
  if (attribute != ATTR_PASSWORD_MAX_LENGTH && attribute != ATTR_PASSWORD_MASK_CHARACTER)
    return UIE_BAD_ATTRIBUTE;
  // Zero is allowed as a maximum length and lifts the limit, while a mask character has to be
  // printable ASCII, 32 to 126.
  if (value < 0 || (attribute == ATTR_PASSWORD_MASK_CHARACTER && (value < 32 || value > 126)))
    return UIE_BAD_ARGUMENT;
  return withPassword(panel, passwordControl, true, [attribute, value](Control& c) -> int {
    if (attribute == ATTR_PASSWORD_MAX_LENGTH) {
      c.info.maxLength = value;
      if (value > 0 && c.passwordText.size() > static_cast<std::size_t>(value)) {
        // Shrinking the string in place would leave the cut characters in its buffer. With a limit
        // of 4, "abcdef" is copied as "abcd", the full text is wiped, and the swap leaves the
        // wiped string in kept.
        std::string kept(c.passwordText, 0, static_cast<std::size_t>(value));
        wipe(c.passwordText);
        c.passwordText.swap(kept);
      }
    } else {
      c.maskChar = static_cast<char>(value);
    }
    // Both attributes affect what the box shows, so the mask is rebuilt after either change.
    c.info.value = mask(c.passwordText, c.maskChar);
    return 0;
  });
}
