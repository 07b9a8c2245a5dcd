// The program's command line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct Run {
    int status;
    std::string output;
};

// The build directory: from the environment, else two levels above this test.
std::string BinaryDir()
{
    if (const char* dir = std::getenv("RUDU_BINARY_DIR"); dir && *dir)
        return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().string();
}

Run RunProgram(const std::string& args, const std::string& input = "", const std::string& env = "")
{
    std::string bin = BinaryDir();
    std::string home = ::testing::TempDir() + "rudu-program-home";
    std::string command = (input.empty() ? std::string() : "printf '%s\\n' '" + input + "' | ") + env + " STRANDLINE_HOME='" + home + "' '" + bin +
                          "/strandline-rudu' " + args + " 2>&1";
    Run run{-1, {}};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        run.output += buffer.data();
    int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(Program, HelpAndVersion)
{
    auto version = RunProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.output.find("strandline-rudu 2.0.0"), std::string::npos);
    auto help = RunProgram("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--script FILE"), std::string::npos);
    auto bad = RunProgram("--frobnicate");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("unknown option \"--frobnicate\""), std::string::npos);
}

TEST(Program, BadScriptsAreRefusedBeforeTheProgramStarts)
{
    auto missing = RunProgram("--headless --script /nonexistent/script");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.output.find("cannot read the script"), std::string::npos);
}

TEST(Program, AScriptNamingAnUnknownControlFailsAndSaysWhich)
{
    std::string script = ::testing::TempDir() + "rudu-program-unknown.script";
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# no such control on the main panel\ncommit MAINPANEL NOSUCHCONTROL 1\n", f);
    std::fclose(f);
    auto run = RunProgram("--script '" + script + "'", "", "STRANDLINE_COM1=/nonexistent/tty");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("panel MAINPANEL has no control NOSUCHCONTROL"), std::string::npos) << run.output;
}

TEST(Program, SetPasswordReadsStandardInput)
{
    auto empty = RunProgram("--set-password board < /dev/null");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.output.find("no password given"), std::string::npos);
    auto wrong = RunProgram("--set-password root < /dev/null");
    EXPECT_EQ(wrong.status, 2);
    auto set = RunProgram("--set-password dac", "open sesame");
    EXPECT_EQ(set.status, 0) << set.output;
    EXPECT_EQ(set.output.find("open sesame"), std::string::npos);
}

}  // namespace
