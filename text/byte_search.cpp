#include "text/byte_search.h"

#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_BYTE_SEARCH_SSE2 1
#endif

namespace velmora::text_detail {
namespace {

bool SameByte(unsigned char textByte, unsigned char soughtByte, bool caseSensitive) {
  if (textByte == soughtByte) return true;
  return !caseSensitive && IsAsciiLetter(soughtByte) && (textByte | 0x20) == (soughtByte | 0x20);
}

}  // namespace

bool StandsAt(const char* at, std::string_view sought, bool caseSensitive) {
  for (std::size_t i = 0; i < sought.size(); ++i) {
    if (!SameByte(static_cast<unsigned char>(at[i]), static_cast<unsigned char>(sought[i]),
                  caseSensitive)) {
      return false;
    }
  }
  return true;
}

std::size_t FindBytes(std::string_view text, std::size_t from, std::string_view sought,
                      bool caseSensitive) {
  const std::size_t length = sought.size();
  if (length == 0 || from > text.size() || text.size() - from < length) {
    return std::string_view::npos;
  }
  const char* data = text.data();
  // The last offset where `sought` still fits.
  const std::size_t lastStart = text.size() - length;
  std::size_t at = from;
#if defined(VELMORA_BYTE_SEARCH_SSE2)
  // Sixteen offsets at a time: keep those where both the first and the last
  // byte of `sought` stand, then compare the whole of it there. OR-ing 0x20
  // into a byte turns it into the lower-case letter exactly when it is that
  // letter in either case; bytes that are no letter are compared as they are.
  const auto first = static_cast<unsigned char>(sought.front());
  const auto last = static_cast<unsigned char>(sought.back());
  const char firstFold = !caseSensitive && IsAsciiLetter(first) ? 0x20 : 0;
  const char lastFold = !caseSensitive && IsAsciiLetter(last) ? 0x20 : 0;
  const __m128i firstMask = _mm_set1_epi8(firstFold);
  const __m128i lastMask = _mm_set1_epi8(lastFold);
  const __m128i firstWant = _mm_set1_epi8(static_cast<char>(first | firstFold));
  const __m128i lastWant = _mm_set1_epi8(static_cast<char>(last | lastFold));
  while (at <= lastStart && lastStart - at >= 15) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + length - 1));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstMask), firstWant),
                                       _mm_cmpeq_epi8(_mm_or_si128(tail, lastMask), lastWant));
    auto candidates = static_cast<unsigned>(_mm_movemask_epi8(both));
    while (candidates != 0) {
      const std::size_t offset = at + static_cast<std::size_t>(std::countr_zero(candidates));
      if (StandsAt(data + offset, sought, caseSensitive)) return offset;
      candidates &= candidates - 1;
    }
    at += 16;
  }
#endif
  for (; at <= lastStart; ++at) {
    if (StandsAt(data + at, sought, caseSensitive)) return at;
  }
  return std::string_view::npos;
}

}  // namespace velmora::text_detail
