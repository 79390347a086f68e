// The byte scan under the text searches: the text operations' Find, the lazy
// matcher's literals and the matcher's skip to a pattern's prefix. It looks at
// bytes only; callers that care where characters start check that themselves.
// Private to text/.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::text_detail {

// A-Z and a-z: the letters whose case the searches and patterns may ignore.
constexpr bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// A-Z as a-z, every other byte as it is: how the text searches fold case.
constexpr unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Whether `sought` stands at `at`, which has room for all of it, ignoring the
// case of ASCII letters unless `caseSensitive`. Any other byte, 0x80-0xFF
// included, matches only itself.
bool StandsAt(const char* at, std::string_view sought, bool caseSensitive);

// Offset of the first place at or after `from` in `text` where `sought` (any
// bytes, not empty) stands, as StandsAt compares; std::string_view::npos when
// there is none, when `sought` is empty or `from` lies past the text. A place
// found may start on the second byte of a GBK character.
std::size_t FindBytes(std::string_view text, std::size_t from, std::string_view sought,
                      bool caseSensitive);

}  // namespace velmora::text_detail
