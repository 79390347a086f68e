// A program that writes to a ledger as fast as it can, for the crash tests:
//
//   ledger_crash_writer <ledger file> <instance number> <polls, 0 = until killed>
//                       [pause between polls in ms]
//
// Poll i sets SKU "s0" to stock i (a change every poll) and sells one unit
// of another SKU; every fifth poll also adds a sales row. After each poll
// whose rows are all committed it prints i on its own line: every poll up
// to i is then in the file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/ledger/ledger_test_support.h"

int main(int argc, char** argv) {
  using namespace velmora::ledger;
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <ledger file> <instance> <polls> [pause ms]\n", argv[0]);
    return 2;
  }
  const std::string instance = argv[2];
  const long polls = std::strtol(argv[3], nullptr, 10);
  const std::chrono::milliseconds pause(argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0);
  InstanceInfo info = testing::TestInstance(getpid());
  info.hostName = "crash-writer-" + instance;
  Ledger ledger(argv[1], info);

  testing::TestPoll poll;
  poll.url = "http://127.0.0.1/crash/" + instance;
  for (int s = 0; s < 20; ++s) {
    poll.skus.push_back({"s" + std::to_string(s), testing::Gbk("款式") + std::to_string(s), 1e6});
  }
  for (long i = 1; polls == 0 || i <= polls; ++i) {
    poll.utcMs = 1'700'000'000'000 + i * 500;
    poll.skus[0].stock = static_cast<double>(i);
    poll.skus[1 + i % 19].stock -= 1;
    poll.sale.reset();
    if (i % 5 == 0) {
      poll.sale = testing::TestPoll::Sale{static_cast<int>(i / 5 - 1), "t" + std::to_string(i),
                                          "1", 43607.0};
    }
    ledger.Record(poll.Record());
    const LedgerStatus status = ledger.Status();
    if (status.pendingChanges == 0 && status.pendingSalesRows == 0) {
      std::printf("%ld\n", i);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(pause);
  }
  if (ledger.Flush(std::chrono::seconds(5))) return 0;
  std::fprintf(stderr, "ledger_crash_writer: %s\n", ledger.Status().lastError.c_str());
  return 1;
}
