// File-system services the record file needs beyond writing it: a lock file
// that says which running instance owns a file, a rename that never replaces,
// a file's modification time, and the per-user data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class QLockFile;

namespace velmora::platform {

// A lock file held for as long as this object lives (or until Release). It
// holds the owner's process id; a lock left by a process that no longer runs
// (a crash, a kill) is taken over, a lock held by a live process never is.
// One process claims a given lock file once: a second FileLock on the same
// path in the same process finds it held.
class FileLock {
 public:
  enum class Claim {
    kOwned,          // this object holds the lock now
    kHeldElsewhere,  // a live process (or another FileLock here) holds it
    kCannotCreate,   // the folder does not let this process create the file
  };

  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries once, without waiting. Claiming a lock this object holds already
  // returns kOwned.
  Claim TryClaim();
  // Removes the lock file if this object holds it. Later calls do nothing.
  void Release();
  [[nodiscard]] bool Owned() const;

 private:
  std::unique_ptr<QLockFile> lock_;
};

// Renames `from` to `to` in one step, unless `to` exists already. False when
// `to` exists or the rename fails; `from` is then left as it was.
bool RenameWithoutReplacing(const std::filesystem::path& from,
                            const std::filesystem::path& to);

// The file's last modification in this computer's local time, as
// "yyyyMMdd-HHmmss" (e.g. "20261212-134100"). Empty when the file cannot be
// read.
std::string LocalModificationStamp(const std::filesystem::path& file);

// Names the program for the platform; the per-user data folder is named after
// it. Needs the QCoreApplication.
void SetApplicationName(std::string_view utf8Name);

// The per-user data folder of this program (not created): on Linux
// $XDG_DATA_HOME/<name> or ~/.local/share/<name>, on Windows
// %APPDATA%\<name>. Empty before the QCoreApplication exists.
std::filesystem::path UserDataFolder();

}  // namespace velmora::platform
