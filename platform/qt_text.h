// Crossing between the program's GBK texts and Qt's UTF-16 strings.
#pragma once

#include <QString>

#include <filesystem>
#include <string_view>

#include "text/text.h"

namespace velmora::platform {

// The GBK text as a QString; invalid GBK sequences become U+FFFD.
QString ToQString(std::string_view gbk);
// The QString as GBK; characters GBK cannot hold become "?".
Text FromQString(const QString& text);

// A file system path as Qt takes it and back, every character kept.
inline QString ToQPath(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}
inline std::filesystem::path ToStdPath(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

}  // namespace velmora::platform
