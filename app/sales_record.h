// The sales record file 记录.ini: a copy of the sales log, one line per row
// of `超级列表框2`, rebuilt whole after every sales event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/list_view_model.h"
#include "text/text.h"

namespace velmora {

// The whole file for the rows of `salesList` (columns 0 and 1), in list
// order: no header, no byte-order mark, GBK bytes as the cells hold them.
// Empty for no rows. The list is read as one operation, so the content is
// the rows of one moment.
Text SalesRecordContent(const platform::ListViewModel& salesList);

// The record file of instance `instance` in `folder`: 记录.ini for the first
// instance, 记录-2.ini, 记录-3.ini ... for later ones running beside it (the
// name spelled in the file system's own encoding).
std::filesystem::path SalesRecordPath(const std::filesystem::path& folder, int instance = 1);

// The name a record file left by an earlier run is moved to, beside it:
// its name with the stamp of its last modification (local time) before the
// extension, 记录-20261212-134100.ini for 记录.ini and
// 记录-2-20261212-134100.ini for 记录-2.ini, then -2, -3 ... after the stamp
// for the second, third ... file with the same stamp (`copy` 1, 2, 3 ...).
std::filesystem::path EarlierRunPath(const std::filesystem::path& recordFile,
                                     std::string_view stamp, int copy = 1);

// One instance's record file over the run. Shared by the poll cycles, which
// write it after each sales row, and the close, which makes sure every row
// the window showed reaches it.
class SalesRecordFile {
 public:
  // An empty `file` writes nothing: every Write fails.
  explicit SalesRecordFile(std::filesystem::path file);
  SalesRecordFile(const SalesRecordFile&) = delete;
  SalesRecordFile& operator=(const SalesRecordFile&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return file_; }

  // A sales event under way, from just before its row is appended to
  // 超级列表框2 until its write has returned and its poll has been reported
  // (so the ledger holds it too): the close waits for it. Made for a null
  // file, it does nothing.
  class PendingSale {
   public:
    explicit PendingSale(SalesRecordFile* file);
    ~PendingSale();
    PendingSale(const PendingSale&) = delete;
    PendingSale& operator=(const PendingSale&) = delete;

   private:
    SalesRecordFile* file_;
  };

  // Rewrites the file from columns 0 and 1 of every row of `salesList`.
  // The run's first write moves a file left by an earlier run aside to
  // EarlierRunPath (never deleting it) before the new file takes its place.
  // The new file replaces the old one by an atomic rename once every byte
  // is on the disk, so a crash, a power loss or a full disk leaves the old
  // or the new file, never a cut one. True when written; false leaves the
  // file as it was (the next write writes every row again), and always
  // false after Close.
  bool Write(const platform::ListViewModel& salesList);

  struct CloseOutcome {
    // Sales between their row and their write when the close came.
    int salesUnderWay = 0;
    // Every one of them was written within the bound.
    bool salesFinished = true;
    // The close wrote the file itself: a sale had not finished, or an
    // earlier write had failed.
    bool wrote = false;
  };
  // For the program's end: waits up to `bound` for the sales under way,
  // then, when `salesList` holds rows the file does not, writes the list as
  // it stands. Every later Write does nothing, so the file is never being
  // written while the process ends.
  CloseOutcome Close(const platform::ListViewModel& salesList,
                     std::chrono::milliseconds bound);

 private:
  // Writes `content`, the bytes of `salesList` at `revision`.
  bool WriteLocked(std::string_view content, const platform::ListViewModel& salesList,
                   std::uint64_t revision);
  bool MoveEarlierRunAside();

  const std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable salesDone_;
  int salesUnderWay_ = 0;
  bool wroteThisRun_ = false;
  bool closed_ = false;
  // The list and its revision that this run's last successful write wrote:
  // what the file holds, without keeping a copy of its bytes.
  const platform::ListViewModel* writtenList_ = nullptr;
  std::uint64_t writtenRevision_ = 0;
};

}  // namespace velmora
