// How RE2 reads the characters of a pattern, as far as the two readers of
// patterns in text/ need it: the prefix reader (regex_prefix.h) and the lazy
// matcher's parser (lazy_pattern.h). Private to text/.
#pragma once

#include <string_view>

#include "text/byte_search.h"

namespace velmora::regex_detail {

using text_detail::IsAsciiLetter;
constexpr bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Visible ASCII other than letters and digits.
constexpr bool IsAsciiPunctuation(unsigned char c) {
  return c > 0x20 && c < 0x7F && !IsAsciiLetter(c) && !IsAsciiDigit(c);
}

// Whether `c` stands for itself outside a class: visible ASCII and space, but
// for the metacharacters \ . [ ( ) { * + ? | ^ $. A "]" or "}" alone is a
// literal to RE2 too.
constexpr bool IsPlainLiteral(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return false;
  return std::string_view(R"(\.[(){*+?|^$)").find(static_cast<char>(c)) == std::string_view::npos;
}

// Whether "\" followed by `c` is the character `c` itself: ASCII punctuation
// but "_", which is a word character and left to the engine to judge.
constexpr bool IsEscapedLiteral(unsigned char c) { return IsAsciiPunctuation(c) && c != '_'; }

// Whether `c` makes what stands before it optional or repeated. "{" counts
// even where the engine would read it as a literal brace: a reader that takes
// it for a quantifier only gives up one character early.
constexpr bool IsQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

}  // namespace velmora::regex_detail
