// One line of the sales record file 记录.ini, the one place its format is
// written: the record file is built from these lines, and the ledger gives a
// run's sales back as the same bytes.
#pragma once

#include <string_view>

#include "text/text.h"

namespace velmora::ledger {

constexpr std::string_view kRecordLineStart = "\"";
constexpr std::string_view kRecordFieldSeparator = "\",\"";
constexpr std::string_view kRecordLineEnd = "\"\r\n";
// What a line adds to its two fields: quotes, comma and line end.
constexpr std::size_t kRecordLineOverhead =
    kRecordLineStart.size() + kRecordFieldSeparator.size() + kRecordLineEnd.size();

// Appends '"' time '","' figure '"' CR LF to `content`; the fields are copied
// unescaped, byte for byte.
inline void AppendRecordLine(Text& content, std::string_view time, std::string_view figure) {
  content += kRecordLineStart;
  content += time;
  content += kRecordFieldSeparator;
  content += figure;
  content += kRecordLineEnd;
}

}  // namespace velmora::ledger
