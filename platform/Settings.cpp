// The installation settings file and the access-password hashes.
#include "platform/Settings.h"

#include "platform/Utility.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex settingsMutex;

struct Line {
  std::string key;   // empty: a comment or blank line, kept as it is
  std::string text;  // the value, or the whole line
};

std::vector<Line> readLines(const std::string& path) {
  std::vector<Line> lines;
  // Only a regular file is read: opening a FIFO left in its place would wait for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return lines;
  std::ifstream in(path);
  std::string raw;
  while (std::getline(in, raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    auto eq = raw.find('=');
    if (raw.empty() || raw[0] == '#' || eq == std::string::npos || eq == 0) {
      lines.push_back({"", raw});
      continue;
    }
    std::string key = raw.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = raw.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    lines.push_back({key, value});
  }
  return lines;
}

bool validKey(std::string_view key) {
  if (key.empty()) return false;
  for (char ch : key)
    if (ch == '=' || ch == '\n' || ch == '\r' || ch == ' ' || ch == '\t' || ch == '#') return false;
  return true;
}

bool writeWhole(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes a rename into the folder of path durable (best effort: the file itself was synced).
void syncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

const char* passwordKey(const char* which) {
  if (!which) return nullptr;
  std::string_view w(which);
  if (w == "board") return "password.board";
  if (w == "dac") return "password.dac";
  if (w == "backup") return "password.backup";
  return nullptr;
}

}  // namespace

std::string RuduSettingsPath(void) {
  char dir[MAX_PATHNAME_LEN];
  if (GetProjectDir(dir) < 0) return {};
  return std::string(dir) + "/settings.ini";
}

std::optional<std::string> RuduSetting(std::string_view key) {
  std::lock_guard lock(settingsMutex);
  std::string path = RuduSettingsPath();
  if (path.empty()) return std::nullopt;
  for (const auto& line : readLines(path))
    if (!line.key.empty() && line.key == key) return line.text;
  return std::nullopt;
}

int RuduSetSetting(std::string_view key, std::string_view value) {
  if (!validKey(key) || value.find_first_of("\r\n") != std::string_view::npos) return -1;
  std::lock_guard lock(settingsMutex);
  std::string path = RuduSettingsPath();
  if (path.empty()) return -2;
  auto lines = readLines(path);
  bool found = false;
  for (auto& line : lines)
    if (line.key == key) {
      line.text = std::string(value);
      found = true;
    }
  if (!found) lines.push_back({std::string(key), std::string(value)});
  std::string text;
  for (const auto& line : lines)
    text += line.key.empty() ? line.text + "\n" : line.key + "=" + line.text + "\n";

  // Written to a new file of its own beside the settings file (created 0600 and exclusively, so
  // neither a stale temporary file nor a link planted under its name is ever used) and renamed
  // over it: the file holds hashes and stays readable by the owner only.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return -2;
  bool ok = ::fchmod(fd, 0600) == 0 && writeWhole(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return -2;
  }
  syncFolderOf(path);
  return 0;
}

std::string RuduPasswordProblem(const char* password) {
  if (!password || !*password) return "it is empty";
  const std::size_t length = std::char_traits<char>::length(password);
  if (length > static_cast<std::size_t>(RUDU_PASSWORD_MAX_LENGTH))
    return "it is " + std::to_string(length) + " characters long; the password box takes at most " +
           std::to_string(RUDU_PASSWORD_MAX_LENGTH);
  for (std::size_t i = 0; i < length; ++i) {
    const auto ch = static_cast<unsigned char>(password[i]);
    if (ch < 0x20 || ch == 0x7f)
      return "it holds a control character (position " + std::to_string(i + 1) +
             "), which cannot be typed into the password box";
  }
  return {};
}

int RuduSetPassword(const char* which, const char* password) {
  const char* key = passwordKey(which);
  if (!key || !password || !*password) return -1;
  if (!RuduPasswordProblem(password).empty()) return -3;
  if (sodium_init() < 0) return -2;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password, std::char_traits<char>::length(password),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return -2;
  return RuduSetSetting(key, hash) == 0 ? 0 : -2;
}

int RuduCheckPassword(const char* which, const char* typed) {
  const char* key = passwordKey(which);
  if (!key) return -1;
  auto hash = RuduSetting(key);
  if (!hash || hash->empty()) return -1;
  if (!typed || sodium_init() < 0) return 0;
  return crypto_pwhash_str_verify(hash->c_str(), typed, std::char_traits<char>::length(typed)) == 0
             ? 1
             : 0;
}
