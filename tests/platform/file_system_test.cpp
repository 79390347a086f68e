/*
 * Exercises the file helpers inside a scratch folder made fresh for each test, checking every
 * result on disk with std::filesystem rather than relying on the helpers' own answers. Lock
 * ownership shows as the lock file appearing and vanishing, while renames and replacements show
 * through file contents. The data-folder test changes XDG_DATA_HOME and the application name, then
 * restores both before asserting.
 */
#include "platform/file_system.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/services.h"
#include "tests/support/scratch_directory.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

using velmora::testing::ReadWholeFile;

class FileSystemTest : public ::testing::Test {
 protected:
  velmora::testing::ScratchDirectory scratch_;
  // Declared after scratch_, so it binds to a folder that already exists, since members are
  // initialised in declaration order.
  const fs::path& directory_ = scratch_.path();
};

TEST_F(FileSystemTest, AFileLockHasOneOwnerUntilReleased) {
  const fs::path lockFile = directory_ / "record.ini.lock";
  FileLock first(lockFile);
  FileLock second(lockFile);
  EXPECT_FALSE(first.Owned());
  // The owner can claim again and still succeed, but a second FileLock on the same path gets
  // kHeldElsewhere for as long as the lock file exists.
  EXPECT_EQ(first.TryClaim(), FileLock::Claim::kOwned);
  EXPECT_TRUE(first.Owned());
  EXPECT_TRUE(fs::exists(lockFile));
  EXPECT_EQ(first.TryClaim(), FileLock::Claim::kOwned) << "claiming again keeps it";
  EXPECT_EQ(second.TryClaim(), FileLock::Claim::kHeldElsewhere);
  EXPECT_FALSE(second.Owned());

  first.Release();
  EXPECT_FALSE(first.Owned());
  EXPECT_FALSE(fs::exists(lockFile));
  EXPECT_EQ(second.TryClaim(), FileLock::Claim::kOwned);
  // first no longer owns the lock, so its Release must leave the file that second now owns.
  first.Release();  // not the owner: nothing happens
  EXPECT_TRUE(fs::exists(lockFile));
  {
    FileLock third(directory_ / "other.lock");
    EXPECT_EQ(third.TryClaim(), FileLock::Claim::kOwned);
  }
  EXPECT_FALSE(fs::exists(directory_ / "other.lock")) << "released when it goes";
}

TEST_F(FileSystemTest, AFileLockWhereNoFileCanBeMadeSaysSo) {
  // A missing folder, and a file standing where the folder should be.
  { std::ofstream(directory_ / "file") << "x"; }
  for (const fs::path& lockFile :
       {directory_ / "missing" / "a.lock", directory_ / "file" / "a.lock"}) {
    SCOPED_TRACE(lockFile.string());
    FileLock lock(lockFile);
    EXPECT_EQ(lock.TryClaim(), FileLock::Claim::kCannotCreate);
    EXPECT_FALSE(lock.Owned());
  }
}

TEST_F(FileSystemTest, RenameWithoutReplacingNeverReplaces) {
  const fs::path from = directory_ / "from";
  const fs::path to = directory_ / "to";
  { std::ofstream(from, std::ios::binary) << "from"; }
  { std::ofstream(to, std::ios::binary) << "to"; }
  EXPECT_FALSE(RenameWithoutReplacing(from, to));
  EXPECT_EQ(ReadWholeFile(from), "from");
  EXPECT_EQ(ReadWholeFile(to), "to");

  // A non-ASCII destination name, given through a u8 path.
  const fs::path free = directory_ / fs::path(u8"记录-20261212-134100.ini");
  EXPECT_TRUE(RenameWithoutReplacing(from, free));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(ReadWholeFile(free), "from");
  EXPECT_FALSE(RenameWithoutReplacing(directory_ / "missing", directory_ / "other"));
  EXPECT_FALSE(fs::exists(directory_ / "other"));
}

TEST_F(FileSystemTest, LocalModificationStampIsTheLocalTimeOfTheLastChange) {
  const fs::path file = directory_ / "file";
  { std::ofstream(file) << "x"; }
  // 12 December 2026 13:41:00 in this computer's time zone.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 12;
  local.tm_hour = 13;
  local.tm_min = 41;
  local.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
  EXPECT_EQ(LocalModificationStamp(file), "20261212-134100");
  // A missing file gives an empty stamp rather than an error.
  EXPECT_EQ(LocalModificationStamp(directory_ / "missing"), "");
}

TEST_F(FileSystemTest, UserDataFolderIsNamedAfterTheApplication) {
  const QString originalName = QCoreApplication::applicationName();
  const QByteArray originalHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(directory_.string()));
  SetApplicationName("Velmora");
  const fs::path folder = UserDataFolder();
  // Restored before the checks, so a failed check cannot leave the changed name or environment
  // behind for later tests.
  QCoreApplication::setApplicationName(originalName);
  if (originalHome.isNull()) {
    qunsetenv("XDG_DATA_HOME");
  } else {
    qputenv("XDG_DATA_HOME", originalHome);
  }
  EXPECT_EQ(folder, directory_ / "Velmora");
  EXPECT_FALSE(fs::exists(folder)) << "only named, not made";
}

TEST_F(FileSystemTest, ReplaceFileAtomicallyKeepsTheOldFilesPermissions) {
  const fs::path file = directory_ / "record.ini";
  ASSERT_TRUE(ReplaceFileAtomically(file, "first"));
  const fs::perms chosen = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(file, chosen);
  ASSERT_TRUE(ReplaceFileAtomically(file, "second"));
  EXPECT_EQ(ReadWholeFile(file), "second");
  EXPECT_EQ(fs::status(file).permissions(), chosen);
}

}  // namespace
}  // namespace velmora::platform
