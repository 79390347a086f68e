// The start-up choice of the record folder and of this instance's file in
// it, within one process: each RecordLocation here stands for one instance.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/record_location.h"
#include "app/sales_record.h"
#include "tests/app/cycle_test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class RecordLocationTest : public ::testing::Test {
 protected:
  RecordLocationTest() { fs::create_directories(program_); }

  cycle_test::ScratchDirectory scratch_;
  const fs::path program_ = scratch_.path() / "program";
  const fs::path data_ = scratch_.path() / "data" / "Velmora";
};

TEST_F(RecordLocationTest, EachInstanceOwnsTheFirstFileNoOtherInstanceHolds) {
  std::vector<RecordLocation> instances;
  for (int instance = 1; instance <= 3; ++instance) {
    SCOPED_TRACE(instance);
    instances.push_back(ChooseRecordLocation(program_, data_));
    const RecordLocation& location = instances.back();
    EXPECT_EQ(location.Folder(), program_);
    EXPECT_EQ(location.Instance(), instance);
    EXPECT_EQ(location.RecordFile(), SalesRecordPath(program_, instance));
    EXPECT_TRUE(location.Owned());
    EXPECT_TRUE(fs::exists(RecordLockPath(location.RecordFile())));
  }
  EXPECT_FALSE(fs::exists(data_));

  // The first instance ends: the next one takes 记录.ini over, and the
  // others keep theirs.
  instances.front().Release();
  EXPECT_FALSE(instances.front().Owned());
  EXPECT_FALSE(fs::exists(RecordLockPath(SalesRecordPath(program_))));
  const RecordLocation next = ChooseRecordLocation(program_, data_);
  EXPECT_EQ(next.Instance(), 1);
  EXPECT_TRUE(next.Owned());
  EXPECT_TRUE(instances[1].Owned());
}

TEST_F(RecordLocationTest, AFolderThatRefusesFilesSendsTheRecordToTheDataFolder) {
  // A file where the program folder should be stands for a folder nobody
  // may write: no lock file can be made in it. (A read-only folder proper
  // is in the record process tests, where root too can be refused.)
  const fs::path notAFolder = scratch_.path() / "not-a-folder";
  { std::ofstream(notAFolder) << "x"; }
  struct Case {
    const char* what;
    fs::path program;
    fs::path data;
    fs::path expectedFolder;
    bool owned;
  };
  const Case cases[] = {
      {"program folder refuses: data folder, made for it", notAFolder, data_, data_, true},
      {"a missing program folder counts as refusing", scratch_.path() / "gone", data_, data_,
       true},
      {"both refuse: 记录.ini in the program folder, owned by nobody", notAFolder,
       notAFolder / "data", notAFolder, false},
      {"no data folder known", notAFolder, fs::path(), notAFolder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordLocation location = ChooseRecordLocation(c.program, c.data);
    EXPECT_EQ(location.Folder(), c.expectedFolder);
    EXPECT_EQ(location.Instance(), 1);
    EXPECT_EQ(location.RecordFile(), SalesRecordPath(c.expectedFolder));
    EXPECT_EQ(location.Owned(), c.owned);
    location.Release();
  }
}

TEST_F(RecordLocationTest, AnInstalledProgramRecordsInTheDataFolderThoughItCouldWriteBesideItself) {
  // A folder this test may write stands for /usr/bin as root sees it.
  const fs::path installed = scratch_.path() / "usr" / "bin";
  fs::create_directories(installed);
  const fs::path linkToInstalled = scratch_.path() / "bin";
  fs::create_directory_symlink(installed, linkToInstalled);
  struct Case {
    const char* what;
    fs::path runDirectory;
    fs::path installedFolder;
    fs::path expected;
  };
  const Case cases[] = {
      {"running from the install folder", installed, installed, data_},
      {"started through a link to it (/bin -> /usr/bin)", linkToInstalled, installed, data_},
      {"the install folder built in through a link", installed, linkToInstalled, data_},
      {"running from elsewhere (a build tree)", program_, installed, program_},
      {"a built-in install folder that does not exist", program_, scratch_.path() / "missing",
       program_},
      {"no install folder built in", program_, fs::path(), program_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ProgramRecordFolder(c.runDirectory, c.installedFolder, data_), c.expected);
  }

  RecordLocation location =
      ChooseRecordLocation(ProgramRecordFolder(installed, installed, data_), data_);
  EXPECT_EQ(location.RecordFile(), SalesRecordPath(data_));
  EXPECT_TRUE(location.Owned());
  EXPECT_TRUE(fs::is_empty(installed)) << "the lock file was made beside the program";
  location.Release();
}

}  // namespace
}  // namespace velmora
