// The sales rows the record probe writes, so a test knows what each record
// file must hold without asking the code under test.
#pragma once

#include <string>
#include <string_view>

#include "text/gbk_codec.h"

namespace velmora::record_probe {

// The time cell of the probe's row `index` (from 1), as GBK.
inline std::string RowTime(int index) {
  return GbkFromUtf8("2019年5月22日8时3分" + std::to_string(index) + "秒");
}

// The lines of rows `from` to `to`, each with the sales figure `figure`, as
// 记录.ini holds them.
inline std::string RecordLines(int from, int to, std::string_view figure) {
  std::string lines;
  for (int index = from; index <= to; ++index) {
    lines += "\"" + RowTime(index) + "\",\"" + std::string(figure) + "\"\r\n";
  }
  return lines;
}

}  // namespace velmora::record_probe
