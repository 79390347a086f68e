// The two ways the program tells where a GBK character starts. Private to
// text/: callers outside it use text/text.h or text/gbk_codec.h.
//
// Both rules take a lead byte and the byte after it as one character, unless
// that byte is NUL or missing: then the lead byte stands alone. They differ
// in which bytes lead:
//   - the text operations (text/text.h: searching, splitting, trimming,
//     lower-casing) take every byte 0x80-0xFF as a lead byte;
//   - code page 936, which decoding and the matcher follow, takes 0x81-0xFE:
//     there 0x80 (the euro sign) and 0xFF (U+F8F5) are characters of one byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::gbk_detail {

// The text operations' lead bytes: 0x80-0xFF.
constexpr bool IsTextLeadByte(unsigned char byte) { return byte >= 0x80; }

// Code page 936's lead bytes: 0x81-0xFE.
constexpr bool IsCodePageLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Whether a lead byte at `at` takes the byte after it: there is one and it is
// not NUL.
inline bool HasSecondByte(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && text[at + 1] != '\0';
}

// Byte length (1 or 2) of the character starting at `at`, by each rule.
inline std::size_t TextCharLength(std::string_view text, std::size_t at) {
  return IsTextLeadByte(static_cast<unsigned char>(text[at])) && HasSecondByte(text, at) ? 2 : 1;
}
inline std::size_t CodePageCharLength(std::string_view text, std::size_t at) {
  return IsCodePageLeadByte(static_cast<unsigned char>(text[at])) && HasSecondByte(text, at) ? 2
                                                                                             : 1;
}

// How many lead bytes, by each rule, stand right before `at`, looking back
// no further than `knownBoundary` (<= `at`, where a character starts). The
// byte after any byte that cannot lead starts a character, and the lead
// bytes from there on, none of them NUL, pair off: `at` starts a character
// exactly when the count is even.
template <bool (*IsLead)(unsigned char)>
std::size_t LeadRunBefore(std::string_view text, std::size_t at, std::size_t knownBoundary) {
  std::size_t runStart = at;
  while (runStart > knownBoundary && IsLead(static_cast<unsigned char>(text[runStart - 1]))) {
    --runStart;
  }
  return at - runStart;
}
inline std::size_t TextLeadRunBefore(std::string_view text, std::size_t at,
                                     std::size_t knownBoundary) {
  return LeadRunBefore<IsTextLeadByte>(text, at, knownBoundary);
}
inline std::size_t CodePageLeadRunBefore(std::string_view text, std::size_t at,
                                         std::size_t knownBoundary) {
  return LeadRunBefore<IsCodePageLeadByte>(text, at, knownBoundary);
}

}  // namespace velmora::gbk_detail
