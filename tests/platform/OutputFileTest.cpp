// Writing a file the user names (an export, a report, a saved plot), and reading one without
// waiting on it.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/SpecialFiles.h"

namespace fs = std::filesystem;

namespace {

// Checks writing to a path the user names and bounded reading from one, largely by comparing files
// and folders before and after a call. The fixture makes two sibling folders, a data home
// announced through STRANDLINE_HOME and an output folder, so a test can aim an output at the
// program's own files by name, by symbolic link or by hard link. Read and Write use plain streams
// and not the calls under test, which makes them an independent look at the bytes.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("rudu-output-" + std::to_string(::getpid()));
    fs::remove_all(root);
    home = root / "home";
    out = root / "out";
    fs::create_directories(home);
    fs::create_directories(out);
    ::setenv("STRANDLINE_HOME", home.c_str(), 1);
    // The mask belongs to the whole process. Fixing it at 022 makes the expected mode of a new
    // file 0644 (0666 without the 022 bits) whatever the caller's mask was, and the old value is
    // kept for TearDown.
    previousMask = ::umask(022);
  }
  void TearDown() override {
    ::umask(previousMask);
    fs::remove_all(root);
  }
  // The names in a folder, to show that no temporary file was left.
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  fs::path root, home, out;
  mode_t previousMask = 022;
};

// Each output that is not a file of the user's is refused before anything is written, and what
// was there stays as it was.
TEST_F(OutputFileTest, WhatIsNotTheUsersRegularFileIsRefusedAndNothingReplaced) {
  Write(home / "TestArchive.sqlite", "the archive");
  Write(home / "settings.ini", "key=value\n");
  Write(home / "StrandlineRudu.dat", "configuration");
  ::mkfifo((out / "fifo.txt").c_str(), 0644);
  fs::create_directory(out / "folder.txt");
  fs::create_symlink("/dev/null", out / "null.txt");
  fs::create_symlink(out / "fifo.txt", out / "to-fifo.txt");
  fs::create_symlink(home / "TestArchive.sqlite", out / "to-archive.pdf");
  // A hard link is a second name for the same file, with no target path to follow, so this case
  // cannot be recognised by resolving links to the data home.
  fs::create_hard_link(home / "TestArchive.sqlite", out / "archive-copy.pdf");
  fs::create_symlink(home, root / "home-link");
  // The target is never created, so the link exists while following it fails.
  fs::create_symlink(out / "nowhere", out / "dangling.txt");

  // The -wal, -shm and program.lock entries name files that do not exist, so their refusal cannot
  // depend on finding a file there.
  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      {"/dev/null", "it is a character device, not a regular file"},
      {out / "null.txt", "it is a character device, not a regular file"},
      {out / "fifo.txt", "it is a FIFO (named pipe), not a regular file"},
      {out / "to-fifo.txt", "it is a FIFO (named pipe), not a regular file"},
      {out / "folder.txt", "it is a folder, not a regular file"},
      {out / "dangling.txt", "it is a link to a file that cannot be reached"},
      {home / "TestArchive.sqlite", "it is one of the program's own files in the data home"},
      {home / "TestArchive.sqlite-wal", "it is one of the program's own files in the data home"},
      {home / "settings.ini", "it is one of the program's own files in the data home"},
      {home / "StrandlineRudu.dat", "it is one of the program's own files in the data home"},
      {home / "program.lock", "it is one of the program's own files in the data home"},
      {out / "to-archive.pdf", "it is one of the program's own files in the data home"},
      {out / "archive-copy.pdf", "it is one of the program's own files in the data home"},
      {root / "home-link" / "TestArchive.sqlite-shm",
       "it is one of the program's own files in the data home"},
  };
  // Taken after the links and special files are made, so a later difference can only come from the
  // write calls.
  const auto before = Names(out);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // rfind with position 0 matches only at the start, so this is a "begins with" test and the
    // refusal may go on with more text.
    EXPECT_EQ(rudu::OutputFileRefusal(c.path.string()).rfind(c.reason, 0), 0u);
    std::string reason;
    // Becomes true only if the producer runs and its sink accepts the bytes.
    bool produced = false;
    // Opening a FIFO can block until its other end is opened, so the call runs under a helper that
    // reports whether it came back.
    const bool returned = rudu::test::ReturnsWithoutWaiting(
        [&] {
          EXPECT_EQ(
              rudu::WriteOutputFile(
                  c.path.string(),
                  [&](const rudu::OutputSink& sink) { return produced = sink("PDF"); }, &reason),
              -1);
        },
        out / "fifo.txt");
    EXPECT_TRUE(returned);
    EXPECT_FALSE(produced);
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  }
  // Replacing by rename would leave a regular file under these names, so the kind of each node is
  // checked as well as the contents. lstat and is_symlink look at the name itself and do not
  // follow a link.
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat((out / "fifo.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_symlink(out / "null.txt"));
  EXPECT_EQ(Read(home / "TestArchive.sqlite"), "the archive");
  EXPECT_EQ(Read(home / "settings.ini"), "key=value\n");
  EXPECT_EQ(Read(home / "StrandlineRudu.dat"), "configuration");
  EXPECT_FALSE(fs::exists(home / "TestArchive.sqlite-wal"));
  EXPECT_FALSE(fs::exists(home / "program.lock"));
  EXPECT_EQ(Names(out), before) << "no temporary file is left";
}

// A link planted under the old fixed temporary name, or any other, is never written through; a
// new file gets what the umask gives, a replaced one keeps its mode, a link to the user's file
// stays a link.
TEST_F(OutputFileTest, TheTemporaryFileIsTheWritersOwn) {
  Write(out / "victim", "not yours");
  fs::create_symlink(out / "victim", out / "report.pdf.saving");
  std::string reason;
  ASSERT_EQ(rudu::WriteOutputFile((out / "report.pdf").string(), "new report", &reason), 0)
      << reason;
  EXPECT_EQ(Read(out / "report.pdf"), "new report");
  EXPECT_EQ(Read(out / "victim"), "not yours");
  // The exact set shows two things at once: the planted link is still there and no other temporary
  // name was added.
  EXPECT_EQ(Names(out), (std::set<std::string>{"report.pdf", "report.pdf.saving", "victim"}));
  EXPECT_EQ(fs::status(out / "report.pdf").permissions() & fs::perms::all,
            fs::perms(0644) & fs::perms::all);

  // 0600 differs from the 0644 a new file would get under the fixture's mask, so finding it
  // afterwards shows that the mode came from the replaced file.
  fs::permissions(out / "report.pdf", fs::perms(0600));
  ASSERT_EQ(rudu::WriteOutputFile((out / "report.pdf").string(), "newer", &reason), 0) << reason;
  EXPECT_EQ(Read(out / "report.pdf"), "newer");
  EXPECT_EQ(fs::status(out / "report.pdf").permissions() & fs::perms::all, fs::perms(0600));

  fs::create_symlink(out / "report.pdf", out / "latest.pdf");
  // The link has to be resolved before the replacement: renaming onto latest.pdf itself would turn
  // it into a regular file and leave "newer" in report.pdf.
  ASSERT_EQ(rudu::WriteOutputFile((out / "latest.pdf").string(), "through the link", &reason), 0);
  EXPECT_TRUE(fs::is_symlink(out / "latest.pdf"));
  EXPECT_EQ(Read(out / "report.pdf"), "through the link");
}

// A failure while writing or a missing folder leaves the older file whole and nothing beside it.
TEST_F(OutputFileTest, AFailedWriteLeavesTheOlderFile) {
  Write(out / "export.txt", "older");
  std::string reason;
  // The producer hands over some bytes and then reports failure, because "&& false" makes its
  // result false even when the sink took them.
  EXPECT_EQ(rudu::WriteOutputFile(
                (out / "export.txt").string(),
                [](const rudu::OutputSink& sink) { return sink("half of it") && false; }, &reason),
            -1);
  EXPECT_EQ(Read(out / "export.txt"), "older");
  EXPECT_EQ(Names(out), std::set<std::string>{"export.txt"});

  // The missing folder is reported by its own reason; the call does not create it.
  EXPECT_EQ(rudu::WriteOutputFile((out / "missing" / "a.txt").string(), "x", &reason), -1);
  EXPECT_EQ(reason, "its folder cannot be reached (No such file or directory)");
}

// A FIFO, a folder or a device is refused at once; a /proc file whose size reads 0 is read whole
// up to the limit; a file over the limit is told as too large.
TEST_F(OutputFileTest, ReadingTakesRegularFilesOnlyAndWithABound) {
  for (const auto& special : rudu::test::SpecialFiles()) {
    SCOPED_TRACE(special.kind);
    const fs::path path = out / "special";
    special.make(path);
    std::string bytes, reason;
    EXPECT_TRUE(rudu::test::ReturnsWithoutWaiting(
        [&] {
          EXPECT_EQ(rudu::ReadRegularFile(path.string(), 1000, &bytes, &reason),
                    rudu::ReadOutcome::Refused);
        },
        path));
    EXPECT_EQ(reason, special.reason);
    // The kinds share one path, so each must be removed before the next can be made there.
    fs::remove(path);
  }
  std::string bytes, reason;
  ASSERT_EQ(rudu::ReadRegularFile("/proc/self/status", 1 << 20, &bytes, &reason),
            rudu::ReadOutcome::Read)
      << reason;
  EXPECT_NE(bytes.find("Name:"), std::string::npos);
  // The same file with a limit of 10 must be refused for what is read, since its reported size of
  // 0 would pass the limit.
  EXPECT_EQ(rudu::ReadRegularFile("/proc/self/status", 10, &bytes, &reason),
            rudu::ReadOutcome::TooLarge);

  Write(out / "eleven.txt", "eleven byte");
  // The text is 11 bytes long, so a limit of 10 is one too small and a limit of 11 just fits: the
  // bound is inclusive.
  EXPECT_EQ(rudu::ReadRegularFile((out / "eleven.txt").string(), 10, &bytes, &reason),
            rudu::ReadOutcome::TooLarge);
  ASSERT_EQ(rudu::ReadRegularFile((out / "eleven.txt").string(), 11, &bytes, &reason),
            rudu::ReadOutcome::Read);
  EXPECT_EQ(bytes, "eleven byte");
  EXPECT_EQ(rudu::ReadRegularFile((out / "none").string(), 11, &bytes, &reason),
            rudu::ReadOutcome::Refused);
  EXPECT_EQ(reason, "there is no file " + (out / "none").string());
}

}  // namespace
