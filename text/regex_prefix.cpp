#include "text/regex_prefix.h"

#include "text/regex_syntax.h"

namespace velmora::regex_detail {
namespace {

// A plain literal the prefix takes. Space and the closing brackets are left
// out: they are literals too, but no pattern of ours needs them in a prefix
// and leaving them out costs nothing but a shorter prefix.
bool IsPrefixLiteral(unsigned char c) {
  return IsPlainLiteral(c) && c != ' ' && c != ']' && c != '}';
}

}  // namespace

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
    // Non-ASCII characters end the prefix too: ASCII bytes never stand inside
    // a multi-byte UTF-8 character, so every place the matcher's scan finds
    // the prefix starts a character.
    if (!IsPrefixLiteral(c)) break;
    prefix += static_cast<char>(c);
    ++at;
  }
  if (at < pattern.size() && IsQuantifier(pattern[at]) && !prefix.empty()) prefix.pop_back();
  if (prefix.size() < 2) return {};
  return prefix;
}

}  // namespace velmora::regex_detail
