// Installation settings: a small key=value file, settings.ini in the data home. Keys in use:
// com1..com16 (device path of each COM port), password.board, password.dac, password.backup
// (salted password hashes, never the passwords themselves).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of a key, or nothing when the file or the key is missing.
std::optional<std::string> RuduSetting(std::string_view key);
// Sets a key (the file is written to a new temporary file of its own, readable by the owner only,
// and renamed into place, so a crash never leaves half a file and the file is 0600 whatever was
// there before). Keys must not hold '=', spaces or newlines; values no newline.
// Returns 0, -1 for a bad key or value, -2 when the file cannot be written.
int RuduSetSetting(std::string_view key, std::string_view value);

// The longest password the password boxes take (their maximum length, in bytes).
constexpr int RUDU_PASSWORD_MAX_LENGTH = 20;

// Why a password cannot be typed into a password box: "" when it can; else the reason, e.g.
// "it is 25 characters long; the password box takes at most 20".
std::string RuduPasswordProblem(const char* password);

// which: "board", "dac" or "backup".
// Stores a salted, slow hash of the password. Returns 0, -1 for an unknown which or an empty
// password, -2 when hashing or storing failed, -3 for a password the password box cannot take
// (RuduPasswordProblem says why): it could never be typed.
int RuduSetPassword(const char* which, const char* password);
// 1 when typed matches the stored password, 0 when it does not, -1 when none is set (or which is
// unknown).
int RuduCheckPassword(const char* which, const char* typed);
// The settings file's path (for messages).
std::string RuduSettingsPath(void);
