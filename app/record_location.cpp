/*
 * Chooses and holds the folder and numbered record file this instance writes to.
 * ChooseRecordLocation tries each folder in turn and claims lock files beside record files 1 to 99
 * until a claim succeeds. It returns a RecordLocation that keeps the claimed lock alive for the
 * run. ProgramRecordFolder decides which folder is tried first. Owned and Release pass through to
 * the lock and accept a null lock.
 */
#include "app/record_location.h"

#include <system_error>
#include <utility>

#include "app/sales_record.h"

namespace velmora {
namespace {

// Instances that may record side by side in one folder; each further one
// looks in the next folder.
constexpr int kMaxInstancesPerFolder = 99;

}  // namespace

RecordLocation::RecordLocation(std::filesystem::path folder, int instance,
                               std::unique_ptr<platform::FileLock> lock)
    : folder_(std::move(folder)), instance_(instance), lock_(std::move(lock)) {}

std::filesystem::path RecordLocation::RecordFile() const {
  return SalesRecordPath(folder_, instance_);
}

// The fallback location has no lock and so never counts as owned.
bool RecordLocation::Owned() const { return lock_ != nullptr && lock_->Owned(); }

void RecordLocation::Release() {
  if (lock_ != nullptr) lock_->Release();
}

std::filesystem::path RecordLockPath(const std::filesystem::path& recordFile) {
  std::filesystem::path lockFile = recordFile;
  // Appends to the file name rather than adding a path component: "a/x.ini" becomes
  // "a/x.ini.lock".
  lockFile += ".lock";
  return lockFile;
}

std::filesystem::path ProgramRecordFolder(const std::filesystem::path& runDirectory,
                                          const std::filesystem::path& installedFolder,
                                          const std::filesystem::path& dataFolder) {
  if (installedFolder.empty()) return runDirectory;
  // With the error_code overload, a missing path sets the error and returns false, so the run
  // directory is kept.
  std::error_code missing;
  return std::filesystem::equivalent(runDirectory, installedFolder, missing) ? dataFolder
                                                                             : runDirectory;
}

RecordLocation ChooseRecordLocation(const std::filesystem::path& programFolder,
                                    const std::filesystem::path& dataFolder) {
  for (const std::filesystem::path& folder : {programFolder, dataFolder}) {
    if (folder.empty()) continue;
    // Only the data folder is created; the program folder must already exist.
    if (folder == dataFolder) {
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
    }
    for (int instance = 1; instance <= kMaxInstancesPerFolder; ++instance) {
      auto lock = std::make_unique<platform::FileLock>(
          RecordLockPath(SalesRecordPath(folder, instance)));
      const platform::FileLock::Claim claim = lock->TryClaim();
      // The lock moves into the result, so the claim lasts as long as the RecordLocation.
      if (claim == platform::FileLock::Claim::kOwned) {
        return RecordLocation(folder, instance, std::move(lock));
      }
      // A folder that refuses the lock file refuses the record file too.
      if (claim == platform::FileLock::Claim::kCannotCreate) break;
    }
  }
  // Instance 1 with no lock: Owned() is false here.
  return RecordLocation(programFolder, 1, nullptr);
}

}  // namespace velmora
