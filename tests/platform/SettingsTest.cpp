// The installation settings file and the access passwords.
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::path(::testing::TempDir()) / ("rudu-settings-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ::setenv("STRANDLINE_HOME", home.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(home); }
  std::string fileText() {
    std::ifstream in(home / "settings.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path home;
};

TEST_F(SettingsTest, KeysAreStoredAndReplaced) {
  EXPECT_FALSE(RuduSetting("com1").has_value());
  EXPECT_EQ(RuduSetSetting("com1", "/dev/ttyUSB0"), 0);
  EXPECT_EQ(RuduSetSetting("com2", "/dev/pts/7"), 0);
  EXPECT_EQ(RuduSetSetting("com1", "/dev/ttyUSB1"), 0);
  EXPECT_EQ(RuduSetting("com1").value_or(""), "/dev/ttyUSB1");
  EXPECT_EQ(RuduSetting("com2").value_or(""), "/dev/pts/7");
  EXPECT_EQ(fileText(), "com1=/dev/ttyUSB1\ncom2=/dev/pts/7\n");
  EXPECT_FALSE(fs::exists(home / "settings.ini.tmp"));

  EXPECT_EQ(RuduSetSetting("bad key", "x"), -1);
  EXPECT_EQ(RuduSetSetting("a=b", "x"), -1);
  EXPECT_EQ(RuduSetSetting("com3", "two\nlines"), -1);
  EXPECT_EQ(fileText(), "com1=/dev/ttyUSB1\ncom2=/dev/pts/7\n");
}

TEST_F(SettingsTest, PasswordsAreStoredAsHashesAndChecked) {
  EXPECT_EQ(RuduCheckPassword("board", "anything"), -1);  // none set
  EXPECT_EQ(RuduSetPassword("board", "Tr0ub4dor"), 0);
  EXPECT_EQ(RuduCheckPassword("board", "Tr0ub4dor"), 1);
  EXPECT_EQ(RuduCheckPassword("board", "tr0ub4dor"), 0);
  EXPECT_EQ(RuduCheckPassword("board", ""), 0);
  EXPECT_EQ(RuduCheckPassword("dac", "Tr0ub4dor"), -1);
  EXPECT_EQ(RuduCheckPassword("root", "Tr0ub4dor"), -1);
  EXPECT_EQ(RuduSetPassword("backup", ""), -1);
  EXPECT_EQ(RuduSetPassword("other", "x"), -1);
  EXPECT_EQ(fileText().find("Tr0ub4dor"), std::string::npos);
  EXPECT_EQ(fs::status(home / "settings.ini").permissions() & fs::perms::others_read,
            fs::perms::none);
}

// The file of hashes is the owner's alone whatever lay there before: a stale temporary file of
// the old fixed name (0644), or a settings file left 0644.
TEST_F(SettingsTest, TheFileIsOwnerOnlyWhateverWasThereBefore) {
  fs::create_directories(home);
  const fs::path stale = home / "settings.ini.tmp";
  std::ofstream(stale) << "left by a crash\n";
  fs::permissions(stale, fs::perms(0644));
  std::ofstream(home / "settings.ini") << "com1=/dev/ttyS0\n";
  fs::permissions(home / "settings.ini", fs::perms(0644));

  ASSERT_EQ(RuduSetPassword("backup", "Tr0ub4dor"), 0);
  EXPECT_EQ(fs::status(home / "settings.ini").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(RuduCheckPassword("backup", "Tr0ub4dor"), 1);
  EXPECT_EQ(RuduSetting("com1").value_or(""), "/dev/ttyS0");
  // The stale file was not written through.
  std::ifstream staleIn(stale);
  std::string line;
  EXPECT_TRUE(std::getline(staleIn, line) && line == "left by a crash");
  // No temporary file of this write is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(home)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // settings.ini and the stale file
}

// A FIFO left in place of the settings file is not read (opening it would wait for a writer);
// the settings read as unset and the next write puts a regular file in its place.
TEST_F(SettingsTest, AFifoInPlaceOfTheFileIsNotWaitedOn) {
  fs::create_directories(home);
  const fs::path file = home / "settings.ini";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::optional<std::string> value = std::string("unread");
  EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting([&] { value = RuduSetting("com1"); }, file));
  EXPECT_FALSE(value.has_value());
  EXPECT_EQ(RuduSetSetting("com1", "/dev/ttyUSB0"), 0);
  EXPECT_EQ(fileText(), "com1=/dev/ttyUSB0\n");
}

// A password the password box cannot take (it holds 20 characters) could never be typed: it is
// refused, and nothing is stored.
TEST_F(SettingsTest, PasswordsTheBoxCannotTakeAreRefused) {
  const std::string longest(RUDU_PASSWORD_MAX_LENGTH, 'x');
  EXPECT_EQ(RuduPasswordProblem(longest.c_str()), "");
  EXPECT_EQ(RuduSetPassword("dac", longest.c_str()), 0);
  EXPECT_EQ(RuduCheckPassword("dac", longest.c_str()), 1);

  const std::string tooLong = longest + "y";
  EXPECT_EQ(RuduPasswordProblem(tooLong.c_str()),
            "it is 21 characters long; the password box takes at most 20");
  EXPECT_EQ(RuduSetPassword("board", tooLong.c_str()), -3);
  EXPECT_NE(RuduPasswordProblem("tab\there").find("control character"), std::string::npos);
  EXPECT_EQ(RuduSetPassword("board", "tab\there"), -3);
  EXPECT_EQ(RuduCheckPassword("board", tooLong.c_str()), -1);  // still none set
  EXPECT_EQ(RuduCheckPassword("dac", longest.c_str()), 1);     // the other one kept
}

}  // namespace
