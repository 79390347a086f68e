/*
 * Converts between GBK text and QString through UTF-16; empty input gives an empty result without
 * calling the codec.
 */
#include "platform/qt_text.h"

#include <string>

#include "text/gbk_codec.h"

namespace velmora::platform {

QString ToQString(std::string_view gbk) {
  if (gbk.empty()) return {};
  return QString::fromStdU16String(Utf16FromGbk(gbk));
}

Text FromQString(const QString& text) {
  if (text.isEmpty()) return {};
  return GbkFromUtf16(text.toStdU16String());
}

}  // namespace velmora::platform
