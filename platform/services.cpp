#include "platform/services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStyleFactory>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

#include "platform/qt_text.h"

namespace velmora::platform {

namespace {

bool WriteAll(QIODevice& device, std::string_view bytes) {
  if (bytes.empty()) return true;
  const auto size = static_cast<qint64>(bytes.size());
  return device.write(bytes.data(), size) == size;
}

// Waits until the file's bytes are on the disk. A file system that cannot
// sync (EINVAL) counts as done; any other failure (an I/O error, space that
// ran out only now) means the file may not hold what was written. On
// Windows _commit asks the system to write the file's buffers out.
bool SyncToDisk(QFile& file) {
#if defined(Q_OS_UNIX)
  int result = 0;
  do {
    result = ::fsync(file.handle());
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EINVAL;
#elif defined(Q_OS_WIN)
  // Without a C runtime descriptor the flush is all there is.
  const int fd = file.handle();
  return file.flush() && (fd < 0 || ::_commit(fd) == 0);
#else
  return file.flush();
#endif
}

// Makes a rename inside `folder` survive a power loss. Best effort: the
// rename has happened either way.
void SyncFolder(const std::filesystem::path& folder) {
#if defined(Q_OS_UNIX)
  struct Descriptor {
    int value;
    ~Descriptor() {
      if (value >= 0) ::close(value);
    }
  };
  const Descriptor directory{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (directory.value >= 0) ::fsync(directory.value);
#else
  (void)folder;
#endif
}

}  // namespace

std::filesystem::path RunDirectoryPath() {
  if (QCoreApplication::instance() == nullptr) return {};
  return ToStdPath(QCoreApplication::applicationDirPath());
}

bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  if (path.empty()) return false;
  const QString finalName = ToQPath(path);
  // The new content goes to a fresh file beside the old one (the same file
  // system, so the rename below is one step). Unbuffered, every write
  // reaches the system at once and a short one (a full disk, a quota) is
  // seen here; a buffered file would only fail when flushed, which QSaveFile
  // on Qt 6.4 does not check before it renames.
  QFile temporary;
  for (int attempt = 0; attempt < 8 && !temporary.isOpen(); ++attempt) {
    temporary.setFileName(
        finalName + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                  QLatin1Char('0')));
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) &&
        !temporary.exists()) {
      return false;  // not a name clash: the folder refuses the file
    }
  }
  if (!temporary.isOpen()) return false;
  if (QFile::exists(finalName)) temporary.setPermissions(QFile::permissions(finalName));

  const bool whole = WriteAll(temporary, bytes) && SyncToDisk(temporary);
  temporary.close();
  std::error_code renameError;
  // Only a file written whole and on the disk ever takes the name.
  if (whole) std::filesystem::rename(ToStdPath(temporary.fileName()), path, renameError);
  if (!whole || renameError) {
    temporary.remove();
    return false;
  }
  SyncFolder(path.parent_path());
  return true;
}

bool RunProgram(const Text& commandLine, bool wait) {
  QStringList arguments = QProcess::splitCommand(ToQString(commandLine));
  if (arguments.isEmpty()) return false;
  const QString program = arguments.takeFirst();
  if (!wait) return QProcess::startDetached(program, arguments);
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(-1)) return false;
  process.waitForFinished(-1);
  return process.exitStatus() == QProcess::NormalExit;
}

void ApplySkin(int /*style*/) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

}  // namespace velmora::platform
