// Running the built program (or another command) from a test and collecting what it printed.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace rudu::test {

// The build directory: RUDU_BINARY_DIR, else two levels above the running test.
inline std::string BinaryDir() {
  if (const char* dir = std::getenv("RUDU_BINARY_DIR"); dir && *dir) return dir;
  return std::filesystem::read_symlink("/proc/self/exe")
      .parent_path()
      .parent_path()
      .parent_path()
      .string();
}

struct ProgramRun {
  int status;          // the exit status; -1 when it did not start or did not exit normally
  std::string output;  // standard output (and standard error when the command redirects it)
};

// Runs command through the shell and waits for it.
inline ProgramRun RunCommand(const std::string& command) {
  ProgramRun run{-1, {}};
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.output += buffer.data();
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace rudu::test
