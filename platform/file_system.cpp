#include "platform/file_system.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QString>

#include "platform/qt_text.h"

namespace velmora::platform {

FileLock::FileLock(const std::filesystem::path& lockFile)
    : lock_(std::make_unique<QLockFile>(ToQPath(lockFile))) {
  // An owner may run for weeks without touching its lock file: only a dead
  // owner makes a lock stale, never the file's age.
  lock_->setStaleLockTime(0);
}

FileLock::~FileLock() = default;

FileLock::Claim FileLock::TryClaim() {
  if (lock_->isLocked()) return Claim::kOwned;
  if (lock_->tryLock(0)) return Claim::kOwned;
  return lock_->error() == QLockFile::LockFailedError ? Claim::kHeldElsewhere
                                                      : Claim::kCannotCreate;
}

void FileLock::Release() {
  if (lock_->isLocked()) lock_->unlock();
}

bool FileLock::Owned() const { return lock_->isLocked(); }

bool RenameWithoutReplacing(const std::filesystem::path& from,
                            const std::filesystem::path& to) {
  // QFile::rename refuses an existing target (atomically where the system
  // can), unlike std::filesystem::rename, which would replace it.
  return QFile::rename(ToQPath(from), ToQPath(to));
}

std::string LocalModificationStamp(const std::filesystem::path& file) {
  const QFileInfo info(ToQPath(file));
  if (!info.exists()) return {};
  const QDateTime modified = info.lastModified().toLocalTime();
  if (!modified.isValid()) return {};
  return modified.toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
}

void SetApplicationName(std::string_view utf8Name) {
  QCoreApplication::setApplicationName(
      QString::fromUtf8(utf8Name.data(), static_cast<qsizetype>(utf8Name.size())));
}

std::filesystem::path UserDataFolder() {
  if (QCoreApplication::instance() == nullptr) return {};
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty()) return {};
  return ToStdPath(folder);
}

}  // namespace velmora::platform
