// The program's command line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ProgramRun.h"

namespace {

using rudu::test::BinaryDir;
using rudu::test::ProgramRun;
using rudu::test::RunCommand;

// Runs the built program through the shell and judges it by its exit status and printed text.
// RunProgram joins an optional printf pipe for standard input, the environment, the binary and its
// arguments, and merges standard error into the output so that messages can be searched. Its runs
// share one data home that it does not clear, so settings from one run can reach the next. The
// last test goes around the helper and lays out an installed tree with a home of its own.
ProgramRun RunProgram(const std::string& args, const std::string& input = "",
                      const std::string& env = "") {
  std::string bin = BinaryDir();
  std::string home = ::testing::TempDir() + "rudu-program-home";
  std::string command = (input.empty() ? std::string() : "printf '%s\\n' '" + input + "' | ") +
                        env + " STRANDLINE_HOME='" + home + "' '" + bin + "/strandline-rudu' " +
                        args + " 2>&1";
  return RunCommand(command);
}

TEST(Program, HelpAndVersion) {
  auto version = RunProgram("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.output.find("strandline-rudu 2.0.0"), std::string::npos);
  auto help = RunProgram("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--script FILE"), std::string::npos);
  auto bad = RunProgram("--frobnicate");
  // Status 2 stands for a command line that is refused, here and for the unreadable script and the
  // unknown password name below; a run that starts its work and fails gives 1.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("unknown option \"--frobnicate\""), std::string::npos);
}

TEST(Program, BadScriptsAreRefusedBeforeTheProgramStarts) {
  auto missing = RunProgram("--headless --script /nonexistent/script");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("cannot read the script"), std::string::npos);
}

TEST(Program, AScriptNamingAnUnknownControlFailsAndSaysWhich) {
  std::string script = ::testing::TempDir() + "rudu-program-unknown.script";
  std::FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# no such control on the main panel\ncommit MAINPANEL NOSUCHCONTROL 1\n", f);
  std::fclose(f);
  // The port is set to a path that does not exist, so the run does not use a real device of the
  // machine.
  auto run = RunProgram("--script '" + script + "'", "", "STRANDLINE_COM1=/nonexistent/tty");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("panel MAINPANEL has no control NOSUCHCONTROL"), std::string::npos)
      << run.output;
}

TEST(Program, SetPasswordReadsStandardInput) {
  // With no input given RunProgram builds no pipe, so the redirection in the arguments supplies
  // standard input, which ends at once.
  auto empty = RunProgram("--set-password board < /dev/null");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.output.find("no password given"), std::string::npos);
  auto wrong = RunProgram("--set-password root < /dev/null");
  EXPECT_EQ(wrong.status, 2);
  auto set = RunProgram("--set-password dac", "open sesame");
  EXPECT_EQ(set.status, 0) << set.output;
  // The output includes standard error, so this covers both streams: the password must not be
  // echoed on either.
  EXPECT_EQ(set.output.find("open sesame"), std::string::npos);
}

// The password box takes 20 characters: a longer password would lock the panel for good, so the
// setter refuses it and says why; one of 20 is taken.
TEST(Program, SetPasswordRefusesWhatThePasswordBoxCannotTake) {
  const std::string home = ::testing::TempDir() + "rudu-program-home";
  // The data home is shared with the test above, which may have stored a password; without this
  // the check that no file was written could fail on an old one.
  std::filesystem::remove(home + "/settings.ini");
  // The letters a to u make 21 characters, one over the limit; the accepted password below stops
  // at t and has 20.
  auto tooLong = RunProgram("--set-password backup", "abcdefghijklmnopqrstu");
  EXPECT_EQ(tooLong.status, 1) << tooLong.output;
  EXPECT_NE(tooLong.output.find("the backup password is refused: it is 21 characters long; the "
                                "password box takes at most 20. Nothing changed"),
            std::string::npos)
      << tooLong.output;
  // Searching for the first ten letters also catches a password that is echoed only in part.
  EXPECT_EQ(tooLong.output.find("abcdefghij"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home + "/settings.ini"));
  auto longest = RunProgram("--set-password backup", "abcdefghijklmnopqrst");
  EXPECT_EQ(longest.status, 0) << longest.output;
}

// An installed program (bin/strandline-rudu) reads its resource from share/strandline-rudu/.
TEST(Program, InstalledProgramReadsTheResourceUnderShare) {
  namespace fs = std::filesystem;
  const fs::path prefix = fs::path(BinaryDir()) / "installed-layout-test";
  fs::remove_all(prefix);
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/strandline-rudu");
  std::error_code linked;
  // Unlike a symbolic link, a hard link has no target path that could lead back to the build
  // folder. The error_code form does not throw, so where linking fails, as across file systems,
  // the copy below takes over.
  fs::create_hard_link(fs::path(BinaryDir()) / "strandline-rudu", prefix / "bin/strandline-rudu",
                       linked);
  if (linked)
    fs::copy_file(fs::path(BinaryDir()) / "strandline-rudu", prefix / "bin/strandline-rudu");
  const fs::path resource = prefix / "share/strandline-rudu/Strandline.uir";
  const fs::path script = prefix / "start.script";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("expect-panel MAINPANEL shown\nquit\n", f);
    std::fclose(f);
  }
  auto start = [&] {
    return RunCommand(
        "STRANDLINE_COM1=/nonexistent/tty STRANDLINE_HOME='" + (prefix / "home").string() + "' '" +
        (prefix / "bin/strandline-rudu").string() + "' --script '" + script.string() + "' 2>&1");
  };

  // A damaged copy is the one read, not the source tree's.
  {
    std::FILE* f = std::fopen(resource.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("{ not json", f);
    std::fclose(f);
  }
  const auto damaged = start();
  EXPECT_NE(damaged.status, 0) << damaged.output;
  EXPECT_NE(damaged.output.find("the resource file " + resource.string() + " is not valid JSON"),
            std::string::npos)
      << damaged.output;

  // Whoever runs the tests must set this variable to the source tree; otherwise the test stops
  // here.
  const char* source = std::getenv("RUDU_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // The damaged copy is still in place, and copy_file reports an error for an existing target
  // unless told to overwrite it.
  fs::copy_file(fs::path(source) / "resources/Strandline.uir", resource,
                fs::copy_options::overwrite_existing);
  const auto installed = start();
  EXPECT_EQ(installed.status, 0) << installed.output;
  fs::remove_all(prefix);
}

}  // namespace
