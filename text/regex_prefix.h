// The literal text every match of a regular expression has to start with,
// found by reading the pattern's leading characters only. The matcher uses it
// to jump over text where no match can start before it wakes the engine.
// Private to text/.
#pragma once

#include <string>
#include <string_view>

namespace velmora::regex_detail {

// The ASCII literal that every match of `pattern` (RE2 syntax, UTF-8) starts
// with, at least 2 characters long; empty when the pattern has no such prefix
// or when reading it safely would take more than a glance: any "|" in the
// pattern, a leading "(?" flag group, a first character that is not a plain
// literal. Example: `names":"(.*?)"` gives `names":"`, `ab+c` gives nothing
// (the "b" may repeat, leaving "a", which is too short).
std::string RequiredLiteralPrefix(std::string_view pattern);

}  // namespace velmora::regex_detail
