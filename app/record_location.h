// Where this instance keeps its records, chosen once at start-up: the folder
// and the record file in it that this instance owns while it runs. The sales
// ledger goes to the same folder.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/file_system.h"

namespace velmora {

class RecordLocation {
 public:
  // `lock` is null for a record file nobody owns.
  RecordLocation(std::filesystem::path folder, int instance,
                 std::unique_ptr<platform::FileLock> lock);

  // The chosen folder: the program's own, or the per-user data folder.
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
  // 1 for the first instance in the folder, 2, 3 ... for later ones.
  [[nodiscard]] int Instance() const { return instance_; }
  // SalesRecordPath(Folder(), Instance()): 记录.ini, 记录-2.ini ...
  [[nodiscard]] std::filesystem::path RecordFile() const;
  // True while this instance holds the record file's lock.
  [[nodiscard]] bool Owned() const;
  // Gives the record file up for the next instance to start. Later calls do
  // nothing.
  void Release();

 private:
  std::filesystem::path folder_;
  int instance_;
  std::unique_ptr<platform::FileLock> lock_;
};

// The lock file that says which running instance owns `recordFile`: its
// name with ".lock" added (记录.ini.lock).
std::filesystem::path RecordLockPath(const std::filesystem::path& recordFile);

// The folder the program tries first for its records: `runDirectory`, the
// folder it runs from, except when that is `installedFolder`, the folder the
// build installs it to (/usr/bin for the Debian package): an installed
// program records in `dataFolder` even where it could write beside itself
// (run by root, or installed under the user's home), because that folder
// belongs to the package manager, not to the user's records. Symbolic links
// are followed; an empty or missing `installedFolder` matches nothing.
std::filesystem::path ProgramRecordFolder(const std::filesystem::path& runDirectory,
                                          const std::filesystem::path& installedFolder,
                                          const std::filesystem::path& dataFolder);

// Tries `programFolder`, then `dataFolder` (created when it comes to it): the
// first folder in which this process can create files is chosen, and in it
// the first record file no running instance owns, 记录.ini, else 记录-2.ini,
// 记录-3.ini ..., which this instance then owns through its lock file. A lock
// left by a process that has ended is taken over. When no folder gives this
// instance a file, 记录.ini in `programFolder`, owned by nobody: the program
// then writes no record file, and the rows stay in the window.
RecordLocation ChooseRecordLocation(const std::filesystem::path& programFolder,
                                    const std::filesystem::path& dataFolder);

}  // namespace velmora
