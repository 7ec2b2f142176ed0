// File operation tests that rely on POSIX: file size limits, modes, read-only directories and symbolic links.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qinghua/system/file.h"
#include "qinghua/system/file_test_fixture.h"

namespace qh {
namespace {

namespace fs = std::filesystem;

TEST_F(FileTest, WriteFailingHalfWayKeepsTheFormerContent) {
  // A file size limit makes the write fail after the file was opened, as a full disk does, even for root.
  const fs::path p = dir_ / "kept.txt";
  ASSERT_TRUE(WriteWholeFile(p, Bytes("old")));
  // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE; ignoring it makes the
  // write fail with an error instead, so the test run survives.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit small = before;
  // Only the soft limit is lowered, to 8 bytes: the 100-byte write cannot fit and fails after the
  // file is open. Since the hard limit is untouched, raising the soft limit back needs no
  // privilege.
  small.rlim_cur = 8;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool written = WriteWholeFile(p, Bytes(std::string(100, 'n')));
  // The limit and the handler are restored before any EXPECT, so the rest of the run is not held
  // to 8 bytes.
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(Slurp(p), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // temporary removed
}

TEST_F(FileTest, ReadOnlyFileIsLeftAlone) {
  const fs::path p = dir_ / "ro.txt";
  ASSERT_TRUE(WriteWholeFile(p, Bytes("old")));
  // Mode 0400. Root passes access(W_OK) anyway, hence the skip.
  fs::permissions(p, fs::perms::owner_read);
  if (access(p.c_str(), W_OK) == 0) GTEST_SKIP() << "running with the right to write read-only files";
  EXPECT_FALSE(WriteWholeFile(p, Bytes("new")));
  EXPECT_EQ(Slurp(p), "old");
}

TEST_F(FileTest, FailedWriteInReadOnlyDirectoryKeepsContent) {
  const fs::path p = dir_ / "kept.txt";
  ASSERT_TRUE(WriteWholeFile(p, Bytes("old")));
  // The directory becomes r-x while kept.txt itself stays writable, so the expected failure comes
  // from the directory alone.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  if (access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "running with the right to write any directory";
  EXPECT_FALSE(WriteWholeFile(p, Bytes("new")));
  EXPECT_EQ(Slurp(p), "old");
}

TEST_F(FileTest, KeepsModeAndWritesThroughSymlinks) {
  const fs::path p = dir_ / "f.txt";
  ASSERT_TRUE(WriteWholeFile(p, Bytes("1")));
  // The mode 0640 is set after the first write, and the second write must keep it. Masking with
  // perms::all below drops the file-type bits.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteWholeFile(p, Bytes("2")));
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = dir_ / "link";
  fs::create_symlink(p, link);
  // The write goes through the link: the target gets "3" and the link is still a link.
  ASSERT_TRUE(WriteWholeFile(link, Bytes("3")));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(p), "3");
}

TEST_F(FileTest, NewFileGetsTheModeOfAPlainCreate) {
  // With umask 027, a plain create gives 0666 & ~027 = 0640, which is owner read and write plus
  // group read.
  const mode_t saved = umask(027);
  const fs::path p = dir_ / "new.txt";
  const bool written = WriteWholeFile(p, Bytes("1"));
  // umask returns the mask that was in force during the write and restores the saved one.
  const mode_t after = umask(saved);
  ASSERT_TRUE(written);
  EXPECT_EQ(after, 027);  // the process umask is left as it was
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace qh
