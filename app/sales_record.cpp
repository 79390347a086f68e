#include "app/sales_record.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ledger/record_line.h"
#include "platform/file_system.h"
#include "platform/services.h"

namespace velmora {
namespace {

// Earlier runs' files with one modification stamp (a second) that get a
// name of their own; far more than runs can end within one second.
constexpr int kMaxEarlierRunCopies = 1000;

// The file's bytes for the rows of `salesList`, and the list's revision they
// are of, read in one go.
Text ContentOf(const platform::ListViewModel& salesList, std::uint64_t* revision) {
  return salesList.ReadRows(
      [](const platform::ListRows& rows) {
        // Sized once: every line is its two cells (the sales list has no
        // other) and seven bytes of quotes, comma and line end, so a long
        // log is built at the cost of copying its bytes.
        const int count = rows.RowCount();
        Text content;
        content.reserve(rows.ByteCount() +
                        static_cast<std::size_t>(count) * ledger::kRecordLineOverhead);
        for (int row = 0; row < count; ++row) {
          ledger::AppendRecordLine(content, rows.Cell(row, 0), rows.Cell(row, 1));
        }
        return content;
      },
      revision);
}

}  // namespace

Text SalesRecordContent(const platform::ListViewModel& salesList) {
  return ContentOf(salesList, nullptr);
}

std::filesystem::path SalesRecordPath(const std::filesystem::path& folder, int instance) {
  // A char8_t literal tells std::filesystem the name is UTF-8, so it reaches
  // the operating system in its own encoding on every platform.
  std::filesystem::path name(u8"记录");
  if (instance > 1) name += "-" + std::to_string(instance);
  name += ".ini";
  return folder / name;
}

std::filesystem::path EarlierRunPath(const std::filesystem::path& recordFile,
                                     std::string_view stamp, int copy) {
  std::filesystem::path name = recordFile.stem();
  name += "-";
  name += stamp;
  if (copy > 1) name += "-" + std::to_string(copy);
  name += recordFile.extension();
  return recordFile.parent_path() / name;
}

SalesRecordFile::SalesRecordFile(std::filesystem::path file) : file_(std::move(file)) {}

SalesRecordFile::PendingSale::PendingSale(SalesRecordFile* file) : file_(file) {
  if (file_ == nullptr) return;
  std::lock_guard lock(file_->mutex_);
  ++file_->salesUnderWay_;
}

SalesRecordFile::PendingSale::~PendingSale() {
  if (file_ == nullptr) return;
  {
    std::lock_guard lock(file_->mutex_);
    --file_->salesUnderWay_;
  }
  file_->salesDone_.notify_all();
}

bool SalesRecordFile::Write(const platform::ListViewModel& salesList) {
  std::lock_guard lock(mutex_);
  // An instance without a file of its own builds no bytes for none.
  if (file_.empty()) return false;
  std::uint64_t revision = 0;
  Text content = ContentOf(salesList, &revision);
  return WriteLocked(content, salesList, revision);
}

SalesRecordFile::CloseOutcome SalesRecordFile::Close(const platform::ListViewModel& salesList,
                                                     std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  CloseOutcome outcome;
  outcome.salesUnderWay = salesUnderWay_;
  outcome.salesFinished =
      salesDone_.wait_for(lock, bound, [this] { return salesUnderWay_ == 0; });
  // A sale still waiting (for the network clock, say) has its row in the
  // list already, perhaps with cells still empty: the file gets the row as
  // the window shows it rather than losing it.
  // The file holds the list exactly when no write to the list came after
  // the last successful write of the file.
  if (!file_.empty()) {
    std::uint64_t revision = 0;
    const Text content = ContentOf(salesList, &revision);
    const bool fileHoldsList = writtenList_ == &salesList && writtenRevision_ == revision;
    if (!content.empty() && !fileHoldsList) {
      outcome.wrote = WriteLocked(content, salesList, revision);
    }
  }
  closed_ = true;
  return outcome;
}

bool SalesRecordFile::WriteLocked(std::string_view content,
                                  const platform::ListViewModel& salesList,
                                  std::uint64_t revision) {
  if (closed_) return false;
  if (!wroteThisRun_ && !MoveEarlierRunAside()) return false;
  if (!platform::ReplaceFileAtomically(file_, content)) return false;
  wroteThisRun_ = true;
  writtenList_ = &salesList;
  writtenRevision_ = revision;
  return true;
}

bool SalesRecordFile::MoveEarlierRunAside() {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file_, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  // Something that is no file of ours (a folder, say) is neither moved nor
  // replaced.
  if (status.type() != std::filesystem::file_type::regular) return false;
  const std::string stamp = platform::LocalModificationStamp(file_);
  if (stamp.empty()) return false;
  for (int copy = 1; copy <= kMaxEarlierRunCopies; ++copy) {
    const std::filesystem::path aside = EarlierRunPath(file_, stamp, copy);
    if (platform::RenameWithoutReplacing(file_, aside)) return true;
    // Anything but a name already taken: the earlier file stays, and with
    // it every row of this run stays unwritten until a later write.
    if (!std::filesystem::exists(aside, error)) return false;
  }
  return false;
}

}  // namespace velmora
