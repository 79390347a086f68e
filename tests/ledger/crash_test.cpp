// Writers killed with SIGKILL at random moments, and two writer processes
// sharing one file: the file always opens, passes integrity_check, and holds
// every poll a writer reported as committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ledger/ledger_reader.h"
#include "ledger/sqlite.h"
#include "tests/ledger/ledger_test_support.h"

extern char** environ;

namespace velmora::ledger {
namespace {

using testing::ScratchDirectory;

// A running ledger_crash_writer whose stdout the test reads.
class Writer {
 public:
  Writer(const std::filesystem::path& file, int instance, long polls, int pauseMs = 0) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string program = LEDGER_CRASH_WRITER;
    const std::string path = file.string();
    const std::string instanceText = std::to_string(instance);
    const std::string pollsText = std::to_string(polls);
    const std::string pauseText = std::to_string(pauseMs);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(instanceText.c_str()), const_cast<char*>(pollsText.c_str()),
                    const_cast<char*>(pauseText.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Writer() {
    if (pid_ > 0) Kill();
    if (out_ >= 0) close(out_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads until the writer reported its first committed poll or ended.
  void AwaitFirstReport() {
    while (reported_ == 0 && ReadSome()) {
    }
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Wait();
  }
  // Reads to the end of its output and reaps it; its exit status.
  int Wait() {
    while (ReadSome()) {
    }
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // The highest poll reported on a whole line.
  long reported() const { return reported_; }

 private:
  bool ReadSome() {
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      reported_ = std::max(reported_, std::stol(pending_.substr(0, end)));
      pending_.erase(0, end + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  long reported_ = 0;
};

// Opens the file as the next program would and checks it through.
void ExpectSoundWithPolls(const std::filesystem::path& file, int instance, long polls) {
  sqlite::Status status;
  sqlite::Database database = sqlite::Database::Open(file, SQLITE_OPEN_READWRITE, &status);
  ASSERT_TRUE(database.open()) << status.message;
  EXPECT_EQ(database.QueryText("PRAGMA integrity_check", &status), "ok") << status.message;
  // Poll i left SKU s0 at stock i: every poll up to the last reported one.
  sqlite::Statement count = database.Prepare(
      "SELECT count(DISTINCT c.stock_after) FROM changes AS c"
      " JOIN runs AS r ON r.id = c.run_id JOIN skus AS s ON s.id = c.sku_id"
      " WHERE r.url = ?1 AND s.sku = 's0' AND c.stock_after BETWEEN 1 AND ?2",
      &status);
  ASSERT_TRUE(status.ok()) << status.message;
  count.BindText(1, "http://127.0.0.1/crash/" + std::to_string(instance));
  count.BindInt64(2, polls);
  ASSERT_EQ(count.Next(), sqlite::Step::kRow);
  EXPECT_EQ(count.ColumnInt64(0), polls) << "instance " << instance;
  // The sales rows of those polls, one per fifth poll.
  sqlite::Statement sales = database.Prepare(
      "SELECT count(*) FROM sales AS l JOIN runs AS r ON r.id = l.run_id"
      " WHERE r.url = ?1 AND l.row_index < ?2", &status);
  sales.BindText(1, "http://127.0.0.1/crash/" + std::to_string(instance));
  sales.BindInt64(2, polls / 5);
  ASSERT_EQ(sales.Next(), sqlite::Step::kRow);
  EXPECT_EQ(sales.ColumnInt64(0), polls / 5) << "instance " << instance;
}

TEST(LedgerCrashTest, KilledWritersLoseNoCommittedChange) {
  ScratchDirectory scratch;
  std::mt19937 random(20190522);
  std::uniform_int_distribution<int> delayMs(0, 40);
  for (int instance = 1; instance <= 25; ++instance) {
    SCOPED_TRACE("writer " + std::to_string(instance));
    Writer writer(scratch.LedgerFile(), instance, 0);
    ASSERT_TRUE(writer.started());
    writer.AwaitFirstReport();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    writer.Kill();
    ASSERT_GT(writer.reported(), 0);
    ExpectSoundWithPolls(scratch.LedgerFile(), instance, writer.reported());
  }
}

TEST(LedgerCrashTest, TwoWriterProcessesShareOneFile) {
  ScratchDirectory scratch;
  // Polls a few ms apart, not back to back: two writers committing in a
  // tight loop could keep each other off the lock for longer than any
  // sensible busy time-out, which no pair of pollers ever does.
  constexpr long kPolls = 300;
  Writer first(scratch.LedgerFile(), 1, kPolls, 2);
  Writer second(scratch.LedgerFile(), 2, kPolls, 2);
  ASSERT_TRUE(first.started() && second.started());
  const int firstStatus = first.Wait();
  const int secondStatus = second.Wait();
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
  ExpectSoundWithPolls(scratch.LedgerFile(), 1, kPolls);
  ExpectSoundWithPolls(scratch.LedgerFile(), 2, kPolls);
  LedgerReader reader(scratch.LedgerFile());
  EXPECT_EQ(reader.Instances().rows.size(), 2u);
}

// Two programs that start on the same day in one folder create the ledger
// at the same moment: each must see the other's new file as the ledger it
// is, never as a damaged one to be moved aside. Many fresh files, because
// the moment is short.
TEST(LedgerCrashTest, TwoProcessesCreatingOneLedgerAtOnceBothKeepIt) {
  ScratchDirectory scratch;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::filesystem::path folder = scratch.path() / std::to_string(round);
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / kLedgerFileName;
    Writer first(file, 1, 3);
    Writer second(file, 2, 3);
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{kLedgerFileName}) << "a file was moved aside";
    LedgerReader reader(file);
    EXPECT_EQ(reader.Instances().rows.size(), 2u);
  }
}

}  // namespace
}  // namespace velmora::ledger
