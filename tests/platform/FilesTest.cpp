// The data home, directories and the file calls.
#include "platform/Utility.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Exercises the data home lookup and the handle-based file calls in a folder private to the
// process. SetUp removes the folder and points STRANDLINE_HOME at it without creating it, so the
// tests rely on GetProjectDir to make it before a file can be opened there.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::path(::testing::TempDir()) / ("rudu-files-" + std::to_string(::getpid())) / "home";
    fs::remove_all(home.parent_path());
    ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home.parent_path()); }
  fs::path home;
};

TEST_F(FilesTest, ProjectDirIsTheDataHomeAndIsCreated) {
  char dir[MAX_PATHNAME_LEN];
  ASSERT_EQ(GetProjectDir(dir), 0);
  EXPECT_EQ(std::string(dir), home.string());
  EXPECT_TRUE(fs::is_directory(home));

  ::unsetenv("STRANDLINE_HOME");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  // With STRANDLINE_HOME unset, the path comes from XDG_DATA_HOME with a strandline-rudu folder
  // added.
  ASSERT_EQ(GetProjectDir(dir), 0);
  EXPECT_EQ(std::string(dir), (home / "strandline-rudu").string());
  ::unsetenv("XDG_DATA_HOME");

  std::string sub = home.string() + "/SensorSetups";
  EXPECT_EQ(MakeDir(sub.c_str()), 0);
  // A folder that already exists (-9) is told apart from one whose parent is missing (-1).
  EXPECT_EQ(MakeDir(sub.c_str()), -9);
  EXPECT_EQ(MakeDir((home.string() + "/no/such/parent").c_str()), -1);
}

TEST_F(FilesTest, WriteAndReadBack) {
  char dir[MAX_PATHNAME_LEN];
  GetProjectDir(dir);
  std::string path = std::string(dir) + "/export.txt";
  int out = OpenFile(path.c_str(), VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_ASCII);
  ASSERT_GE(out, 0);
  EXPECT_EQ(WriteLine(out, "Time\tLoad", -1), 9);
  EXPECT_EQ(WriteLine(out, "0.1\t12.5 and the rest", 8), 8);
  EXPECT_EQ(WriteFile(out, "xyz", 3), 3);
  EXPECT_EQ(CloseFile(out), 0);
  EXPECT_EQ(CloseFile(out), -1);

  long size = 0;
  EXPECT_EQ(GetFileInfo(path.c_str(), &size), 1);
  // WriteLine adds a newline that its return value leaves out: 9 + 1, 8 + 1 and the 3 raw bytes of
  // WriteFile make 22.
  EXPECT_EQ(size, 10 + 9 + 3);
  int in = OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII);
  ASSERT_GE(in, 0);
  // Eight bytes hold 7 characters and the terminating null, so no ReadLine below may ask for more
  // than 7.
  char line[8];
  EXPECT_EQ(ReadLine(in, line, 4), 4);  // a longer line is cut and its rest skipped
  EXPECT_STREQ(line, "Time");
  EXPECT_EQ(ReadLine(in, line, 7), 7);
  EXPECT_STREQ(line, "0.1\t12.");
  // The last line, "xyz", has no newline and still counts as a line; only the read after it
  // reports the end with -2.
  EXPECT_EQ(ReadLine(in, line, 7), 3);
  EXPECT_EQ(ReadLine(in, line, 7), -2);
  // The line reads have reached the end, so the position must go back to 0 before ReadFile can see
  // all 22 bytes.
  EXPECT_EQ(SetFilePtr(in, 0, 0), 0);
  char bytes[64];
  EXPECT_EQ(ReadFile(in, bytes, sizeof bytes), 22);
  CloseFile(in);

  int append = OpenFile(path.c_str(), VAL_WRITE_ONLY, VAL_APPEND, VAL_BINARY);
  WriteFile(append, "!", 1);
  CloseFile(append);
  GetFileInfo(path.c_str(), &size);
  EXPECT_EQ(size, 23);

  EXPECT_EQ(
      OpenFile((std::string(dir) + "/missing").c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_BINARY),
      -1);
  EXPECT_EQ(ReadFile(STDIN_FILENO, bytes, 1), -1);  // not a handle OpenFile gave
  EXPECT_EQ(GetFileInfo((std::string(dir) + "/missing").c_str(), &size), 0);
}

TEST(DateTime, Formats) {
  // The values change from run to run, so only the lengths and separators are checked.
  std::string date = DateStr();
  std::string time = TimeStr();
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(date[5], '-');
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
}

}  // namespace
