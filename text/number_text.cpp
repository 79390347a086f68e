// Number text: reading integers and decimal numbers from text, and writing
// numbers as text (text.h, "Conversions").
#include "text/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "text/gbk_chars.h"

namespace velmora {
namespace {

using Size = std::string_view::size_type;

using gbk_detail::IsTextLeadByte;

bool IsAsciiSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The start both number readers share: the text after full-width
// normalisation, the position after leading white space and one optional
// sign, and whether that sign was a minus.
struct NumberStart {
  explicit NumberStart(std::string_view text) : normal(text) {
    // Only double-byte characters change under normalisation; the common
    // plain-ASCII figure is read where it stands.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return IsTextLeadByte(static_cast<unsigned char>(c)); })) {
      normalized = NormalizeFullWidth(text);
      normal = normalized;
    }
    const std::string_view s = normal;
    while (pos < s.size() && IsAsciiSpace(static_cast<unsigned char>(s[pos]))) ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      negative = s[pos] == '-';
      ++pos;
    }
  }
  NumberStart(const NumberStart&) = delete;
  NumberStart& operator=(const NumberStart&) = delete;

  Text normalized;
  std::string_view normal;  // the text, or `normalized` when it had to change
  Size pos = 0;
  bool negative = false;
};

}  // namespace

std::int32_t TextToInteger(std::string_view text) {
  const NumberStart start(text);
  const std::string_view s = start.normal;
  Size pos = start.pos;
  const bool negative = start.negative;
  // Unsigned arithmetic wraps by definition; the conversion back to int32_t
  // is modular in C++20, which gives the 32-bit wrap-around callers expect.
  std::uint32_t value = 0;
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos) {
    value = value * 10u + static_cast<std::uint32_t>(s[pos] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

double TextToNumber(std::string_view text) {
  const NumberStart start(text);
  const std::string_view s = start.normal;
  Size pos = start.pos;
  const bool negative = start.negative;
  auto isDigit = [&](Size p) { return p < s.size() && s[p] >= '0' && s[p] <= '9'; };

  // Accept the number's extent by hand (from_chars knows neither '+' nor the
  // 'd' exponent), then let from_chars do the correctly rounded conversion
  // that, unlike strtod, ignores the process locale.
  const Size mantissaBegin = pos;
  Size intDigits = 0;  // significant digits before the point
  Size leadingFractionZeros = 0;
  bool anyDigit = false;
  bool nonZeroSeen = false;
  for (; isDigit(pos); ++pos) {
    anyDigit = true;
    if (s[pos] != '0') nonZeroSeen = true;
    if (nonZeroSeen) ++intDigits;
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    for (; isDigit(pos); ++pos) {
      anyDigit = true;
      if (s[pos] != '0') nonZeroSeen = true;
      if (!nonZeroSeen) ++leadingFractionZeros;
    }
  }
  if (!anyDigit) return 0.0;
  const Size mantissaEnd = pos;
  // Past this the number is out of range whatever its digits say, so longer
  // exponents need not be read in full; the digits of the mantissa can move
  // the point as far as there are digits.
  const std::int64_t exponentCap = 100000 + static_cast<std::int64_t>(mantissaEnd - mantissaBegin);
  std::int64_t exponent = 0;
  bool hasExponent = false;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E' || s[pos] == 'd' || s[pos] == 'D')) {
    Size p = pos + 1;
    bool expNegative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      expNegative = s[p] == '-';
      ++p;
    }
    if (isDigit(p)) {
      hasExponent = true;
      for (; isDigit(p); ++p) {
        if (exponent < exponentCap) exponent = exponent * 10 + (s[p] - '0');
      }
      if (expNegative) exponent = -exponent;
      pos = p;
    }
  }
  if (!nonZeroSeen) return negative ? -0.0 : 0.0;

  std::string number(s.substr(mantissaBegin, mantissaEnd - mantissaBegin));
  if (hasExponent) {
    number.push_back('e');
    number.append(std::to_string(exponent));
  }
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first significant digit tells overflow from
    // underflow, as strtod would report with HUGE_VAL or 0.
    const std::int64_t magnitude =
        intDigits > 0 ? static_cast<std::int64_t>(intDigits) + exponent
                      : exponent - static_cast<std::int64_t>(leadingFractionZeros);
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

Text NumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A zero difference must never read "-0" in a list cell.
  if (value == 0.0) return "0";
  std::array<char, 64> buffer{};
  // A whole number below 10^13 has at most 13 digits, which "%.13g" writes
  // out in full; the integer conversion is several times quicker.
  if (std::abs(value) < 1e13 && value == std::trunc(value)) {
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                         static_cast<long long>(value));
    if (ec == std::errc()) return Text(buffer.data(), end);
  }
  // to_chars with a precision is "%.13g" in the C locale, whatever locale
  // the GUI toolkit has switched the process to.
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::general, 13);
  if (ec != std::errc()) return "0";
  Text text(buffer.data(), end);
  const Size e = text.find('e');
  if (e == Text::npos) return text;
  // Exponents always show at least three digits, as the C run-time of the
  // system's home platform writes them.
  const Size digits = e + 2;  // after 'e' and its sign
  const Size count = text.size() - digits;
  if (count < 3) text.insert(digits, 3 - count, '0');
  return text;
}

}  // namespace velmora
