// Password controls: a string control whose text is masked. The typed text is read and set with
// ATTR_PASSWORD_VAL; GetCtrlVal on it gives only the mask. The text is never logged.
#pragma once

#include "platform/UiConstants.h"

#include <cstddef>

// Turns a string control into a password control; returns the control id, or a negative code.
int PasswordCtrl_ConvertFromString(int panel, int stringControl);
// ATTR_PASSWORD_VAL (char*, room for MAX_PATHNAME_LEN chars), ATTR_PASSWORD_MAX_LENGTH (int*),
// ATTR_PASSWORD_MASK_CHARACTER (int*).
int PasswordCtrl_GetAttribute(int panel, int passwordControl, int attribute, void* value);
// ATTR_PASSWORD_VAL with a const char*; ATTR_PASSWORD_MAX_LENGTH (0: no limit) and
// ATTR_PASSWORD_MASK_CHARACTER with an int.
int PasswordCtrl_SetAttribute(int panel, int passwordControl, int attribute, const char* text);
int PasswordCtrl_SetAttribute(int panel, int passwordControl, int attribute, int value);
