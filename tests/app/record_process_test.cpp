// The record file across processes, with real files: two instances in one
// folder, a lock left by a killed instance, a full disk, a program folder
// that cannot be written and a close while a sale waits for the clock. The
// writers run as child processes (the record probe, or the program itself),
// inside a private mount namespace where a test needs a small or read-only
// file system.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/record_location.h"
#include "app/sales_record.h"
#include "ledger/ledger_reader.h"
#include "tests/app/cycle_test_support.h"
#include "tests/app/record_probe_rows.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using cycle_test::Gbk;
using cycle_test::ReadWholeFile;
using record_probe::RecordLines;

// Upper bound for anything that must happen; never a speed expectation.
constexpr int kPatienceMs = 60000;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// True when this machine lets an unprivileged child make a private mount
// namespace (a user namespace as well when not root) and mount a tmpfs in it.
bool PrivateMountsAvailable() {
  static const bool available = [] {
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=64k none /mnt 2>/dev/null || "
                                "mount -t tmpfs -o size=64k none /tmp")});
    return probe.waitForFinished(kPatienceMs) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
  }();
  return available;
}

// The file's last modification as the record file's stamp, in local time.
std::string LocalStamp(const fs::path& file) {
  const auto modified = fs::last_write_time(file);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::file_clock::to_sys(modified));
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// The names in a folder, sorted.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string Utf8(const char8_t* name) {
  return std::string(reinterpret_cast<const char*>(name));
}

// One child process, read line by line.
class Child {
 public:
  Child(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // A program started from a desktop or a terminal has the default action
    // for the ending signals; a test runner started in the background of a
    // shell ignores SIGINT, and an ignored signal stays ignored across exec,
    // which the program then rightly keeps.
    process_.setChildProcessModifier([] {
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    });
    process_.start(program, arguments);
    started_ = process_.waitForStarted(kPatienceMs);
  }
  ~Child() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kPatienceMs);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] bool started() const { return started_; }

  // The next whole line of output that starts with `prefix`; empty when the
  // process ended first.
  std::string LineStartingWith(const std::string& prefix) {
    for (;;) {
      Collect();
      std::size_t end = 0;
      while ((end = unread_.find('\n')) != std::string::npos) {
        const std::string line = unread_.substr(0, end);
        unread_.erase(0, end + 1);
        if (line.starts_with(prefix)) return line;
      }
      if (process_.state() == QProcess::NotRunning) return {};
      if (!process_.waitForReadyRead(kPatienceMs) && process_.state() == QProcess::Running) {
        return {};
      }
    }
  }
  void Send(const std::string& line) { process_.write(QByteArray::fromStdString(line + "\n")); }
  void CloseInput() { process_.closeWriteChannel(); }
  void Kill() {
    process_.kill();
    process_.waitForFinished(kPatienceMs);
  }
  void Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }
  // Waits for the end; true when it exited normally with code 0.
  bool Finished() {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kPatienceMs)) {
      return false;
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }
  // Everything it printed so far, for failure messages.
  std::string Output() {
    Collect();
    return printed_ + errors_;
  }

 private:
  void Collect() {
    const std::string out = process_.readAllStandardOutput().toStdString();
    printed_ += out;
    unread_ += out;
    errors_ += process_.readAllStandardError().toStdString();
  }

  QProcess process_;
  bool started_ = false;
  std::string printed_;
  std::string unread_;
  std::string errors_;
};

// A scratch folder with a copy of the record probe inside `program/`, so the
// probe runs from a folder of the test's own, as if installed there.
class RecordProcessTest : public ::testing::Test {
 protected:
  RecordProcessTest() {
    fs::create_directories(program_);
    fs::copy_file(VELMORA_RECORD_PROBE, probe_);
    fs::permissions(probe_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Q(data_));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
  }

  cycle_test::ScratchDirectory scratch_;
  const fs::path program_ = scratch_.path() / "program";
  const fs::path data_ = scratch_.path() / "data";
  const fs::path probe_ = program_ / "velmora_record_probe";
  const fs::path record_ = SalesRecordPath(program_);
  const fs::path secondRecord_ = SalesRecordPath(program_, 2);
};

TEST_F(RecordProcessTest, TwoInstancesInOneFolderEachKeepAllTheirRows) {
  // 记录.ini of an earlier run, last changed at a known moment.
  const std::string earlierBytes = Gbk("\"2019年5月22日8时3分5秒\",\"2\"\r\n");
  { std::ofstream(record_, std::ios::binary) << earlierBytes; }
  fs::last_write_time(record_, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const fs::path earlier = EarlierRunPath(record_, LocalStamp(record_));

  constexpr int kRows = 40;
  Child first(Q(probe_), {QStringLiteral("sales"), QString::number(kRows), QStringLiteral("1")},
              Environment());
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.LineStartingWith("owns"), "owns " + Utf8(u8"记录.ini")) << first.Output();
  Child second(Q(probe_), {QStringLiteral("sales"), QString::number(kRows), QStringLiteral("2")},
               Environment());
  ASSERT_TRUE(second.started());
  ASSERT_EQ(second.LineStartingWith("owns"), "owns " + Utf8(u8"记录-2.ini")) << second.Output();

  // Both hold their files while both write, row after row.
  first.Send("go");
  second.Send("go");
  EXPECT_EQ(first.LineStartingWith("wrote"), "wrote " + std::to_string(kRows)) << first.Output();
  EXPECT_EQ(second.LineStartingWith("wrote"), "wrote " + std::to_string(kRows))
      << second.Output();
  EXPECT_EQ(ReadWholeFile(record_), RecordLines(1, kRows, "1"));
  EXPECT_EQ(ReadWholeFile(secondRecord_), RecordLines(1, kRows, "2"));
  // The earlier run's file moved aside once, by the first instance, untouched.
  EXPECT_EQ(ReadWholeFile(earlier), earlierBytes);
  first.CloseInput();
  second.CloseInput();
  ASSERT_TRUE(first.Finished()) << first.Output();
  ASSERT_TRUE(second.Finished()) << second.Output();
  EXPECT_EQ(Entries(program_),
            (std::set<std::string>{Utf8(u8"记录.ini"), Utf8(u8"记录-2.ini"),
                                   earlier.filename().string(), "velmora_record_probe"}))
      << "the locks go with their owners";

  // The next run owns 记录.ini again and moves the first run's file aside.
  const fs::path firstRunAside = EarlierRunPath(record_, LocalStamp(record_));
  Child next(Q(probe_), {QStringLiteral("sales"), QStringLiteral("1"), QStringLiteral("3")},
             Environment());
  ASSERT_EQ(next.LineStartingWith("owns"), "owns " + Utf8(u8"记录.ini")) << next.Output();
  next.Send("go");
  next.CloseInput();
  ASSERT_TRUE(next.Finished()) << next.Output();
  EXPECT_EQ(ReadWholeFile(record_), RecordLines(1, 1, "3"));
  EXPECT_EQ(ReadWholeFile(firstRunAside), RecordLines(1, kRows, "1"));
  EXPECT_EQ(ReadWholeFile(earlier), earlierBytes);
  EXPECT_EQ(ReadWholeFile(secondRecord_), RecordLines(1, kRows, "2"));
}

TEST_F(RecordProcessTest, ALockIsTakenOverOnlyWhenItsInstanceIsGone) {
  const fs::path lockFile = RecordLockPath(record_);
  {
    // A live owner keeps 记录.ini however old its lock file is.
    Child owner(Q(probe_), {QStringLiteral("hold")}, Environment());
    ASSERT_EQ(owner.LineStartingWith("owns"), "owns " + Utf8(u8"记录.ini")) << owner.Output();
    fs::last_write_time(lockFile, fs::file_time_type::clock::now() - std::chrono::hours(1));
    Child later(Q(probe_), {QStringLiteral("hold")}, Environment());
    EXPECT_EQ(later.LineStartingWith("owns"), "owns " + Utf8(u8"记录-2.ini")) << later.Output();
    later.CloseInput();
    EXPECT_TRUE(later.Finished()) << later.Output();

    // Killed, the owner leaves its lock file behind.
    owner.Kill();
    ASSERT_TRUE(fs::exists(lockFile));
  }
  Child next(Q(probe_), {QStringLiteral("hold")}, Environment());
  EXPECT_EQ(next.LineStartingWith("owns"), "owns " + Utf8(u8"记录.ini")) << next.Output();
  next.CloseInput();
  EXPECT_TRUE(next.Finished()) << next.Output();
  EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(RecordProcessTest, AFullDiskLeavesTheOldFileWholeAndTheNextWriteHasEveryRow) {
  struct Way {
    const char* what;
    bool needsPrivateMounts;
    std::set<std::string> entriesWhenFull;
  };
  const Way ways[] = {
      // A 64 KiB tmpfs filled up to two pages: the file system says ENOSPC
      // part-way through the new file, as a disk filling up would.
      {"fill", true, {Utf8(u8"记录.ini"), "filler"}},
      // No namespaces needed: a file size limit fails the write part-way
      // with EFBIG.
      {"limit", false, {Utf8(u8"记录.ini")}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    if (way.needsPrivateMounts && !PrivateMountsAvailable()) {
      std::cout << "no private mount namespaces here: the tmpfs case is left out\n";
      continue;
    }
    const fs::path disk = scratch_.path() / (std::string(way.what) + "-disk");
    const fs::path out = scratch_.path() / (std::string(way.what) + "-out");
    fs::create_directories(disk);
    fs::create_directories(out);
    const QString probe = QStringLiteral(VELMORA_RECORD_PROBE);
    std::unique_ptr<Child> writer;
    if (way.needsPrivateMounts) {
      writer = std::make_unique<Child>(
          QStringLiteral("unshare"),
          QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("mount -t tmpfs -o size=64k none \"$1\" && "
                                     "exec \"$2\" full-disk \"$1\" \"$3\" fill"),
                      QStringLiteral("sh"), Q(disk), probe, Q(out)});
    } else {
      writer = std::make_unique<Child>(
          probe, QStringList{QStringLiteral("full-disk"), Q(disk), Q(out),
                             QStringLiteral("limit")});
    }
    ASSERT_TRUE(writer->started());
    EXPECT_EQ(writer->LineStartingWith("first"), "first 1") << writer->Output();
    EXPECT_EQ(writer->LineStartingWith("full"), "full 0") << writer->Output();
    const std::string entries = writer->LineStartingWith("entries");
    EXPECT_EQ(writer->LineStartingWith("space"), "space 1") << writer->Output();
    ASSERT_TRUE(writer->Finished()) << writer->Output();

    const std::string first = RecordLines(1, 240, "2");
    EXPECT_EQ(ReadWholeFile(out / "first.ini"), first);
    const std::string afterFull = ReadWholeFile(out / "after-full.ini");
    EXPECT_EQ(afterFull.size(), first.size());
    EXPECT_TRUE(afterFull == first) << "the old file changed while the disk was full";
    // No half-written file is left beside it.
    std::istringstream names(entries.substr(std::string("entries").size()));
    std::set<std::string> entriesWhenFull{std::istream_iterator<std::string>(names),
                                          std::istream_iterator<std::string>()};
    EXPECT_EQ(entriesWhenFull, way.entriesWhenFull);
    EXPECT_TRUE(ReadWholeFile(out / "after-space.ini") == RecordLines(1, 361, "2"))
        << "the first write with space again must hold every row";
  }
}

TEST_F(RecordProcessTest, AProgramFolderThatCannotBeWrittenSendsTheRecordToTheDataFolder) {
  struct Case {
    const char* what;
    bool readOnly;
    fs::path expectedFolder;
  };
  const Case cases[] = {
      {"writable program folder", false, program_},
      {"read-only program folder", true, data_ / "Velmora"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Child> instance;
    if (!c.readOnly) {
      instance = std::make_unique<Child>(
          Q(probe_), QStringList{QStringLiteral("sales"), QStringLiteral("1"), QStringLiteral("5")},
          Environment());
    } else if (PrivateMountsAvailable()) {
      // Read-only for root too: a read-only bind mount of the folder.
      instance = std::make_unique<Child>(
          QStringLiteral("unshare"),
          QStringList{QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("mount --bind \"$1\" \"$1\" && "
                                     "mount -o remount,bind,ro \"$1\" && "
                                     "exec \"$2\" sales 1 5"),
                      QStringLiteral("sh"), Q(program_), Q(probe_)},
          Environment());
    } else if (geteuid() != 0) {
      fs::permissions(program_, fs::perms::owner_write | fs::perms::group_write |
                                    fs::perms::others_write,
                      fs::perm_options::remove);
      instance = std::make_unique<Child>(
          Q(probe_), QStringList{QStringLiteral("sales"), QStringLiteral("1"), QStringLiteral("5")},
          Environment());
    } else {
      std::cout << "root without private mount namespaces: no folder is read-only to root\n";
      continue;
    }
    ASSERT_TRUE(instance->started());
    EXPECT_EQ(instance->LineStartingWith("owns"), "owns " + Utf8(u8"记录.ini"))
        << instance->Output();
    instance->Send("go");
    instance->CloseInput();
    EXPECT_EQ(instance->LineStartingWith("wrote"), "wrote 1") << instance->Output();
    ASSERT_TRUE(instance->Finished()) << instance->Output();
    fs::permissions(program_, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_EQ(ReadWholeFile(SalesRecordPath(c.expectedFolder)), RecordLines(1, 1, "5"));
    EXPECT_EQ(fs::exists(record_), !c.readOnly);
    EXPECT_EQ(fs::exists(data_), c.readOnly) << "the data folder is made only when needed";
    std::error_code ignored;
    fs::remove(record_, ignored);
    fs::remove_all(data_, ignored);
  }
}

// An item page with two SKUs: 15 in stock, then 13 after two units sold.
const std::string kPageBeforeSale =
    Gbk("skuMap\":{\"a\":{\"stock\":12,\"skuId\":\"111\"},\"b\":{\"stock\":3,"
        "\"skuId\":\"222\"}},\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"},"
        "{\"names\":\"蓝色\",\"skuId\":\"222\"}]");
const std::string kPageAfterSale =
    Gbk("skuMap\":{\"a\":{\"stock\":10,\"skuId\":\"111\"},\"b\":{\"stock\":3,"
        "\"skuId\":\"222\"}},\"salesProp\":[{\"names\":\"红色\",\"skuId\":\"111\"},"
        "{\"names\":\"蓝色\",\"skuId\":\"222\"}]");

// Cycles run one at a time, so once the second request came the first cycle
// has set the starting total (15); then two units sell.
void SellTwoUnitsAfterTheFirstPoll(cycle_test::PageSite& shop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (shop.RequestCount() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  shop.SetPage(kPageAfterSale);
}

TEST_F(RecordProcessTest, ClosingDuringASaleKeepsTheRowTheWindowShows) {
  struct Case {
    const char* what;
    std::chrono::milliseconds clockDelay;
    bool clockSilent;
    std::string expectedFile;
  };
  const Case cases[] = {
      // The sale finishes within the close's wait: its whole row is kept.
      {"clock answering in 0.3 s", std::chrono::milliseconds(300), false,
       Gbk("\"1994年11月15日16时12分31秒\",\"2\"\r\n")},
      // The clock outlasts the wait: the row is written as it stands, its
      // cells not yet filled.
      {"clock never answering", std::chrono::milliseconds(0), true, "\"\",\"\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cycle_test::PageSite shop;
    shop.SetPage(kPageBeforeSale);
    cycle_test::ClockSite clock;
    clock.SetAnswerDelay(c.clockDelay);
    if (c.clockSilent) clock.SetSilent();
    std::error_code ignored;
    fs::remove(record_, ignored);

    Child program(Q(probe_),
                  {QStringLiteral("close"), QString::fromStdString(shop.Url()),
                   QString::fromStdString(clock.Url())},
                  Environment());
    ASSERT_TRUE(program.started());
    SellTwoUnitsAfterTheFirstPoll(shop);
    EXPECT_EQ(program.LineStartingWith("row shown"), "row shown") << program.Output();
    ASSERT_TRUE(program.Finished()) << program.Output();

    EXPECT_EQ(ReadWholeFile(record_), c.expectedFile);
    EXPECT_FALSE(fs::exists(RecordLockPath(record_))) << "the record file was not given up";
    // The ledger was closed at the end: nothing but the file itself is left.
    for (const char* leftover : {"-wal", "-shm"}) {
      EXPECT_FALSE(fs::exists(program_ / (std::string(ledger::kLedgerFileName) + leftover)))
          << leftover;
    }
    if (!c.clockSilent) {
      // The sale that finished also reached the ledger beside the record file.
      ledger::LedgerReader reader(program_ / ledger::kLedgerFileName);
      const auto instances = reader.Instances();
      ASSERT_TRUE(instances.ok()) << instances.error;
      ASSERT_FALSE(instances.rows.empty());
      EXPECT_EQ(reader.SalesLogBytes(instances.rows.back().id).rows, c.expectedFile);
    }
  }
}

// A desktop session ends its programs with SIGTERM, a terminal with SIGINT
// (Ctrl+C) or SIGHUP (closed): each ends the program as OK on 是否退出 does,
// without asking: code 0, and the sale whose row the window shows (still
// waiting for the clock when the signal comes) in the record file and the
// ledger, also while the 是否退出 box waits for an answer.
TEST_F(RecordProcessTest, TerminationSignalsEndTheProgramAsOkOnTheExitQuestionDoes) {
  struct Case {
    const char* what;
    const char* mode;
    const char* ready;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", "watch", "row shown", SIGTERM},
      {"SIGINT", "watch", "row shown", SIGINT},
      {"SIGHUP", "watch", "row shown", SIGHUP},
      {"SIGTERM while 是否退出 is open", "ask", "asking", SIGTERM},
  };
  const std::string expectedFile = Gbk("\"1994年11月15日16时12分31秒\",\"2\"\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cycle_test::PageSite shop;
    shop.SetPage(kPageBeforeSale);
    cycle_test::ClockSite clock;
    clock.SetAnswerDelay(std::chrono::milliseconds(300));
    std::error_code ignored;
    fs::remove(record_, ignored);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      fs::remove(program_ / (std::string(ledger::kLedgerFileName) + suffix), ignored);
    }

    Child program(Q(probe_),
                  {QString::fromLatin1(c.mode), QString::fromStdString(shop.Url()),
                   QString::fromStdString(clock.Url())},
                  Environment());
    ASSERT_TRUE(program.started());
    SellTwoUnitsAfterTheFirstPoll(shop);
    ASSERT_EQ(program.LineStartingWith(c.ready), c.ready) << program.Output();
    program.Signal(c.signal);
    ASSERT_TRUE(program.Finished()) << "not a clean end with code 0\n" << program.Output();

    EXPECT_EQ(ReadWholeFile(record_), expectedFile);
    EXPECT_FALSE(fs::exists(RecordLockPath(record_))) << "the record file was not given up";
    ledger::LedgerReader reader(program_ / ledger::kLedgerFileName);
    const auto instances = reader.Instances();
    ASSERT_TRUE(instances.ok()) << instances.error;
    ASSERT_EQ(instances.rows.size(), 1U);
    EXPECT_EQ(reader.SalesLogBytes(instances.rows.back().id).rows, expectedFile);
  }
}

}  // namespace
}  // namespace velmora
