/*
 * Tests the sales record in a scratch directory by comparing whole-file bytes. SalesRecordContent
 * turns a two-column list into quoted GBK lines, and SalesRecordPath and EarlierRunPath name each
 * instance's file and its moved-aside copies. SalesRecordFile::Write rebuilds the whole file by
 * writing a new file and renaming it over the name. On the first write of a run it moves an
 * earlier run's file aside once, and on failure it returns false and leaves nothing behind. Close
 * waits, up to a bound, for PendingSale guards held by cycle threads, and writes the list only
 * when the file lacks rows. After Close, no Write reaches the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/sales_record.h"
#include "platform/list_view_model.h"
#include "tests/app/cycle_test_support.h"

namespace velmora {
namespace {

using cycle_test::Gbk;
using namespace std::string_literals;

// A sales list holding `rowsUtf8` (time, figure) as GBK cells.
struct SalesRowUtf8 {
  const char* time;
  const char* figure;
};

// Appends one row per entry in order, with the time in column 0 and the figure in column 1, so the
// list needs two columns as every caller here builds it.
void FillSalesList(platform::ListViewModel& list, const std::vector<SalesRowUtf8>& rows) {
  for (const SalesRowUtf8& row : rows) {
    const int index = list.AppendRow();
    list.SetCell(index, 0, Gbk(row.time));
    list.SetCell(index, 1, Gbk(row.figure));
  }
}

TEST(SalesRecordContentTest, OneQuotedLinePerRowEndedByCrLf) {
  struct Case {
    const char* what;
    std::vector<SalesRowUtf8> rowsUtf8;
    std::string expectedUtf8;
  };
  // Each cell is wrapped in double quotes without escaping, so an embedded quote or comma passes
  // through as is; an empty list gives an empty string, not a lone line end.
  const Case cases[] = {
      {"no rows, no bytes", {}, ""},
      {"one row", {{"2019年5月22日8时3分5秒", "2"}}, "\"2019年5月22日8时3分5秒\",\"2\"\r\n"},
      {"two rows in list order",
       {{"2019年5月22日8时3分5秒", "2"}, {"2019年5月22日8时3分9秒", "1"}},
       "\"2019年5月22日8时3分5秒\",\"2\"\r\n\"2019年5月22日8时3分9秒\",\"1\"\r\n"},
      {"a restock", {{"2019年5月22日8时3分5秒", "-7"}}, "\"2019年5月22日8时3分5秒\",\"-7\"\r\n"},
      {"quotes and commas stay unescaped", {{"a\"b", "1,2"}}, "\"a\"b\",\"1,2\"\r\n"},
      {"empty fields", {{"", ""}}, "\"\",\"\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh list for each case, so rows from one case never reach the next.
    platform::ListViewModel list(2);
    FillSalesList(list, c.rowsUtf8);
    EXPECT_EQ(SalesRecordContent(list), Gbk(c.expectedUtf8));
  }
  // The GBK bytes of 年 and 秒 themselves, not some other encoding's.
  platform::ListViewModel list(2);
  // Comparing with literal bytes checks the encoding itself: Gbk on both sides would still pass if
  // the conversion used some other encoding.
  FillSalesList(list, {{"年", "秒"}});
  EXPECT_EQ(SalesRecordContent(list), "\"\xC4\xEA\",\"\xC3\xEB\"\r\n");
}

// The file's name as UTF-8 bytes.
std::string FileName(const std::filesystem::path& path) {
  // u8string yields the name in UTF-8 whatever the native path encoding, so the comparison with
  // UTF-8 literals holds.
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

TEST(SalesRecordPathTest, NamesEachInstancesFileInTheSystemsEncoding) {
  struct Case {
    int instance;
    const char* name;
  };
  // Instance 1 gets the bare name; any other instance adds its number after a hyphen, before the
  // extension.
  const Case cases[] = {{1, "记录.ini"}, {2, "记录-2.ini"}, {3, "记录-3.ini"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    const std::filesystem::path path =
        SalesRecordPath(std::filesystem::path("/opt/velmora"), c.instance);
    EXPECT_EQ(path.parent_path(), std::filesystem::path("/opt/velmora"));
    EXPECT_EQ(FileName(path), c.name);
  }
  // Leaving out the instance means instance 1.
  EXPECT_EQ(SalesRecordPath("/opt/velmora"), SalesRecordPath("/opt/velmora", 1));
}

TEST(EarlierRunPathTest, PutsTheStampBeforeTheExtensionAndCountsCopies) {
  struct Case {
    int instance;
    int copy;
    const char* name;
  };
  // Copy 1 adds nothing after the stamp, and later copies append their number after it, so the
  // copy number never mixes with the instance number that comes before the stamp.
  const Case cases[] = {
      {1, 1, "记录-20261212-134100.ini"},
      {1, 2, "记录-20261212-134100-2.ini"},
      {2, 1, "记录-2-20261212-134100.ini"},
      {2, 3, "记录-2-20261212-134100-3.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.instance) + "/" + std::to_string(c.copy));
    const std::filesystem::path path =
        EarlierRunPath(SalesRecordPath("/opt/velmora", c.instance), "20261212-134100", c.copy);
    EXPECT_EQ(path.parent_path(), std::filesystem::path("/opt/velmora"));
    EXPECT_EQ(FileName(path), c.name);
  }
}

// The file's last modification as a record file's stamp, in local time.
std::string LocalStamp(const std::filesystem::path& file) {
  // Converts the file clock to the system clock and formats in local time, so the test can predict
  // the stamp in the name Write gives a moved file.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::file_clock::to_sys(std::filesystem::last_write_time(file)));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

class SalesRecordFileTest : public ::testing::Test {
 protected:
  // Only the time goes through Gbk; the figure is ASCII digits, which are the same bytes in both
  // encodings.
  void AddRow(const std::string& timeUtf8, const std::string& figure) {
    const int row = list_.AppendRow();
    list_.SetCell(row, 0, Gbk(timeUtf8));
    list_.SetCell(row, 1, figure);
  }
  std::filesystem::path File() const { return SalesRecordPath(scratch_.path()); }
  // A file left by an earlier run, last changed `daysAgo` days ago.
  void PlaceEarlierFile(const std::filesystem::path& file, const std::string& bytes,
                        int daysAgo) {
    { std::ofstream(file, std::ios::binary) << bytes; }
    // Setting the modification time back fixes the stamp that LocalStamp reads and that the
    // moved-aside name carries.
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
  }
  // Counts every entry in the scratch directory, so a leftover temporary file or a stray aside
  // copy shows up as an extra entry.
  int EntryCount() const {
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(scratch_.path())) {
      ++entries;
    }
    return entries;
  }

  // Two columns, time and figure; in the Close tests a cycle thread appends to and fills this
  // list.
  platform::ListViewModel list_{2};
  cycle_test::ScratchDirectory scratch_;
};

TEST_F(SalesRecordFileTest, RewritesTheWholeFileFromTheList) {
  SalesRecordFile record(File());
  AddRow("2019年5月22日8时3分5秒", "2");
  ASSERT_TRUE(record.Write(list_));
  EXPECT_EQ(cycle_test::ReadWholeFile(File()), Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n"));
  // The second Write rewrites the file from the full list, so both rows appear once each rather
  // than the first row being appended again.
  AddRow("2019年5月22日8时3分9秒", "1");
  ASSERT_TRUE(record.Write(list_));
  EXPECT_EQ(cycle_test::ReadWholeFile(File()),
            Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n\"2019年5月22日8时3分9秒\",\"1\"\r\n"));
  // Nothing but the record file is left beside it.
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(SalesRecordFileTest, ReplacesTheFileInsteadOfTruncatingItInPlace) {
  // A second name for the file this run wrote still shows those bytes
  // afterwards only if the new content went to a new file that was renamed
  // over the name: a crash mid-write can then never leave the record empty
  // or cut short.
  SalesRecordFile record(File());
  AddRow("2019年5月22日8时3分5秒", "2");
  ASSERT_TRUE(record.Write(list_));
  const std::string firstBytes = cycle_test::ReadWholeFile(File());
  const std::filesystem::path oldLink = scratch_.path() / "old-link";
  // The hard link keeps the first file's data reachable: had Write truncated in place, the link
  // would show the new bytes too.
  std::filesystem::create_hard_link(File(), oldLink);
  AddRow("2019年5月22日8时3分9秒", "1");
  ASSERT_TRUE(record.Write(list_));
  EXPECT_EQ(cycle_test::ReadWholeFile(oldLink), firstBytes);
  EXPECT_EQ(cycle_test::ReadWholeFile(File()),
            Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n\"2019年5月22日8时3分9秒\",\"1\"\r\n"));
}

TEST_F(SalesRecordFileTest, AFailedWriteReportsFalseAndLeavesNothingBehind) {
  AddRow("2019年5月22日8时3分5秒", "2");
  const std::filesystem::path missing = scratch_.path() / "missing";
  SalesRecordFile inMissingFolder(SalesRecordPath(missing));
  // A missing parent folder makes Write fail, and the folder is not created for it.
  EXPECT_FALSE(inMissingFolder.Write(list_));
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A directory standing where the file should be is neither replaced nor
  // moved aside.
  std::filesystem::create_directory(File());
  SalesRecordFile record(File());
  EXPECT_FALSE(record.Write(list_));
  EXPECT_TRUE(std::filesystem::is_directory(File()));
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(SalesRecordFileTest, TheFirstWriteMovesAnEarlierRunsFileAsideUnchanged) {
  // The trailing NUL and the missing line end check that the earlier file is moved byte for byte,
  // not parsed or rewritten.
  const std::string earlierBytes = Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n") + "no\0end"s;
  PlaceEarlierFile(File(), earlierBytes, 400);
  const std::string stamp = LocalStamp(File());
  const std::filesystem::path aside = EarlierRunPath(File(), stamp);
  // A file of that name already: the earlier run's file takes the next one.
  { std::ofstream(aside, std::ios::binary) << "taken"; }

  SalesRecordFile record(File());
  AddRow("2019年5月22日8时3分9秒", "1");
  ASSERT_TRUE(record.Write(list_));
  // With the first aside name taken, the earlier file goes to copy 2, and the file already there
  // keeps its bytes.
  const std::filesystem::path secondAside = EarlierRunPath(File(), stamp, 2);
  EXPECT_EQ(cycle_test::ReadWholeFile(secondAside), earlierBytes);
  EXPECT_EQ(cycle_test::ReadWholeFile(aside), "taken");
  EXPECT_EQ(cycle_test::ReadWholeFile(File()), Gbk("\"2019年5月22日8时3分9秒\",\"1\"\r\n"));

  // Later writes of the run replace its own file only.
  AddRow("2019年5月22日8时3分12秒", "3");
  ASSERT_TRUE(record.Write(list_));
  // Three entries, the record, the blocker and the moved file, so the second write moved nothing
  // more.
  EXPECT_EQ(EntryCount(), 3);

  // The next run moves this run's file aside in turn.
  const std::string thisRunBytes = cycle_test::ReadWholeFile(File());
  // Rewriting the bytes with a time one day back stands for this run's file as the next run finds
  // it; a new SalesRecordFile on the same path acts as that next run.
  PlaceEarlierFile(File(), thisRunBytes, 1);
  const std::filesystem::path thisRunAside = EarlierRunPath(File(), LocalStamp(File()));
  platform::ListViewModel nextList(2);
  const int row = nextList.AppendRow();
  nextList.SetCell(row, 0, "t");
  nextList.SetCell(row, 1, "4");
  SalesRecordFile nextRun(File());
  ASSERT_TRUE(nextRun.Write(nextList));
  EXPECT_EQ(cycle_test::ReadWholeFile(thisRunAside), thisRunBytes);
  EXPECT_EQ(cycle_test::ReadWholeFile(File()), "\"t\",\"4\"\r\n");
  EXPECT_EQ(cycle_test::ReadWholeFile(secondAside), earlierBytes);
  // Four entries: the earlier copies stay untouched while this run's file joins them.
  EXPECT_EQ(EntryCount(), 4);
}

TEST_F(SalesRecordFileTest, NothingIsMovedAsideTwiceInOneRun) {
  PlaceEarlierFile(File(), "earlier\r\n", 3);
  const std::filesystem::path aside = EarlierRunPath(File(), LocalStamp(File()));
  SalesRecordFile record(File());
  AddRow("2019年5月22日8时3分9秒", "1");
  ASSERT_TRUE(record.Write(list_));
  EXPECT_EQ(cycle_test::ReadWholeFile(aside), "earlier\r\n");
  // The run's own file, gone or not, is this run's: it is written over.
  std::filesystem::remove(File());
  ASSERT_TRUE(record.Write(list_));
  ASSERT_TRUE(record.Write(list_));
  // Two entries, the record and its one aside copy, even though the file vanished between writes.
  EXPECT_EQ(EntryCount(), 2);
}

// ---- Closing ------------------------------------------------------------------

using namespace std::chrono_literals;

TEST_F(SalesRecordFileTest, CloseWaitsForASaleUnderWayWithinItsBound) {
  SalesRecordFile record(File());
  AddRow("2019年5月22日8时3分5秒", "2");
  ASSERT_TRUE(record.Write(list_));

  // Fulfilled once the guard is held and an empty row is in the list, so Close is sure to find a
  // sale under way.
  std::promise<void> rowShown;
  std::thread cycle([&] {
    // The guard marks a sale in progress for as long as it lives; Close counts these and waits for
    // them.
    const SalesRecordFile::PendingSale pending(&record);
    const int row = list_.AppendRow();
    rowShown.set_value();
    std::this_thread::sleep_for(100ms);  // the network clock answering
    list_.SetCell(row, 0, Gbk("2019年5月22日8时3分9秒"));
    list_.SetCell(row, 1, "1");
    record.Write(list_);
  });
  rowShown.get_future().wait();
  // The generous bound lets the sale finish, and Close then finds every row already in the file,
  // so it writes nothing.
  const SalesRecordFile::CloseOutcome outcome = record.Close(list_, 60s);
  cycle.join();
  EXPECT_EQ(outcome.salesUnderWay, 1);
  EXPECT_TRUE(outcome.salesFinished);
  EXPECT_FALSE(outcome.wrote) << "the sale wrote its own row";
  EXPECT_EQ(cycle_test::ReadWholeFile(File()),
            Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n\"2019年5月22日8时3分9秒\",\"1\"\r\n"));
}

TEST_F(SalesRecordFileTest, CloseWritesTheListAsItStandsWhenASaleOutlastsTheBound) {
  SalesRecordFile record(File());
  AddRow("2019年5月22日8时3分5秒", "2");
  ASSERT_TRUE(record.Write(list_));

  std::promise<void> rowShown;
  // Held back until Close has returned and the file has been read, so the sale surely outlasts the
  // 50 ms bound.
  std::promise<void> clockAnswers;
  // Starts true, so the check further down passes only if the late Write really returns false.
  std::atomic<bool> lateWrite{true};
  std::thread cycle([&] {
    const SalesRecordFile::PendingSale pending(&record);
    const int row = list_.AppendRow();
    rowShown.set_value();
    clockAnswers.get_future().wait();
    list_.SetCell(row, 0, Gbk("2019年5月22日8时3分9秒"));
    list_.SetCell(row, 1, "1");
    lateWrite = record.Write(list_);
  });
  rowShown.get_future().wait();
  const SalesRecordFile::CloseOutcome outcome = record.Close(list_, 50ms);
  const std::string closedFile = cycle_test::ReadWholeFile(File());
  clockAnswers.set_value();
  cycle.join();

  EXPECT_EQ(outcome.salesUnderWay, 1);
  EXPECT_FALSE(outcome.salesFinished);
  EXPECT_TRUE(outcome.wrote);
  // The appended but unfilled row is written as two empty quoted cells, because Close writes the
  // list exactly as it stands.
  EXPECT_EQ(closedFile, Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n\"\",\"\"\r\n"));
  // Once closed, nothing writes the file any more: the process may end at
  // any moment.
  EXPECT_FALSE(lateWrite);
  EXPECT_EQ(cycle_test::ReadWholeFile(File()), closedFile);
}

TEST_F(SalesRecordFileTest, CloseWritesOnlyRowsTheFileLacks) {
  enum class FirstWrite { kNone, kSucceeds, kFails };
  struct Case {
    const char* what;
    bool addRow;
    FirstWrite firstWrite;
    bool expectWrite;
  };
  const Case cases[] = {
      {"no rows: no file", false, FirstWrite::kNone, false},
      {"every row written: the file is left alone", true, FirstWrite::kSucceeds, false},
      {"the last write failed: the close writes every row", true, FirstWrite::kFails, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = scratch_.path() / std::to_string(++index);
    // In the failing case the folder is left missing so the first Write fails; it is created just
    // below.
    if (c.firstWrite != FirstWrite::kFails) std::filesystem::create_directories(folder);
    SalesRecordFile record(SalesRecordPath(folder));
    platform::ListViewModel list(2);
    if (c.addRow) {
      const int row = list.AppendRow();
      list.SetCell(row, 0, "t");
      list.SetCell(row, 1, "2");
    }
    if (c.firstWrite != FirstWrite::kNone) {
      EXPECT_EQ(record.Write(list), c.firstWrite == FirstWrite::kSucceeds);
    }
    // The cause of a failure is gone by the time the window closes.
    std::filesystem::create_directories(folder);
    // A zero bound is enough here, since no PendingSale is held and there is nothing to wait for.
    const SalesRecordFile::CloseOutcome outcome = record.Close(list, 0ms);
    EXPECT_EQ(outcome.salesUnderWay, 0);
    EXPECT_TRUE(outcome.salesFinished);
    EXPECT_EQ(outcome.wrote, c.expectWrite);
    // The file exists only when there was a row; with an empty list Close creates nothing.
    EXPECT_EQ(std::filesystem::exists(SalesRecordPath(folder)), c.addRow);
    if (c.addRow) {
      EXPECT_EQ(cycle_test::ReadWholeFile(SalesRecordPath(folder)), "\"t\",\"2\"\r\n");
    }
  }
}

}  // namespace
}  // namespace velmora
