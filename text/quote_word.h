// "#引号", the word that stands for a double quote in markers (markers.h) and
// in patterns (regex_matcher.h), so that a caller can spell either without
// escaping quotes. Private to text/.
#pragma once

#include <string_view>

#include "text/text.h"

namespace velmora::text_detail {

// "#引号" in GBK.
inline constexpr std::string_view kQuoteWord = "#\xD2\xFD\xBA\xC5";

// `text` with every kQuoteWord replaced by one double quote.
inline Text WithQuotes(std::string_view text) { return Replace(text, kQuoteWord, "\""); }

}  // namespace velmora::text_detail
