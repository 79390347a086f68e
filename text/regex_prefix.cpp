#include "text/regex_prefix.h"

namespace velmora::regex_detail {
namespace {

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Visible ASCII other than letters and digits.
bool IsAsciiPunctuation(unsigned char c) {
  return c > 0x20 && c < 0x7F && !IsAsciiLetter(c) && !IsAsciiDigit(c);
}

// A character that stands for itself outside a class. Space and control
// characters are left out: they are literals too, but no pattern of ours
// needs them and leaving them out costs nothing but a shorter prefix.
bool IsPlainLiteral(unsigned char c) {
  if (IsAsciiLetter(c) || IsAsciiDigit(c)) return true;
  return IsAsciiPunctuation(c) &&
         std::string_view(R"(\.[](){}*+?|^$)").find(static_cast<char>(c)) == std::string_view::npos;
}

// Makes the character before it optional or repeated. "{" counts even where
// the engine would read it as a literal brace: dropping one more character
// than needed only shortens the prefix.
bool IsQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

}  // namespace

bool IsEscapedLiteral(unsigned char c) { return IsAsciiPunctuation(c) && c != '_'; }

std::string RequiredLiteralPrefix(std::string_view pattern) {
  // Alternatives may start differently and flags may change how the first
  // characters match; neither is worth reading closely.
  if (pattern.find('|') != std::string_view::npos || pattern.starts_with("(?")) return {};
  std::string prefix;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const auto c = static_cast<unsigned char>(pattern[at]);
    if (c == '\\') {
      if (at + 1 < pattern.size() &&
          IsEscapedLiteral(static_cast<unsigned char>(pattern[at + 1]))) {
        prefix += pattern[at + 1];
        at += 2;
        continue;
      }
      break;  // a class such as \w, a character code, an assertion
    }
    // Non-ASCII characters end the prefix too: the search for it compares
    // ASCII bytes only.
    if (!IsPlainLiteral(c)) break;
    prefix += static_cast<char>(c);
    ++at;
  }
  if (at < pattern.size() && IsQuantifier(pattern[at]) && !prefix.empty()) prefix.pop_back();
  if (prefix.size() < 2) return {};
  return prefix;
}

}  // namespace velmora::regex_detail
