// The installation settings file and the access passwords.
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

}  // namespace
