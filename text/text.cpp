// The string operations of text.h: cutting, searching, rewriting, and bytes
// to text and back.
#include "text/text.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "text/boundary_matcher.h"
#include "text/byte_search.h"
#include "text/gbk_chars.h"

namespace velmora {
namespace {

using Size = std::string_view::size_type;

// Reads the byte as unsigned so that comparisons with values such as 0xA1 work whatever the
// signedness of char; `pos` must be inside the text.
unsigned char ByteAt(std::string_view text, Size pos) {
  return static_cast<unsigned char>(text[pos]);
}

// The text operations' character rule (text.h). A lead byte as the last byte
// stands alone, which is exactly where a NUL-terminated walk would stop.
using gbk_detail::TextCharLength;
using text_detail::BoundaryMatcher;
using text_detail::FoldAscii;

// True when the character at `pos` (a character boundary) is 0x20 or A1 A1;
// `length` receives its byte length either way.
bool IsSpaceChar(std::string_view text, Size pos, Size& length) {
  // A length of 2 means a full pair is present, because a lead byte in the last position counts as
  // 1, so reading pos + 1 below stays in range.
  length = TextCharLength(text, pos);
  if (length == 1) return text[pos] == ' ';
  return ByteAt(text, pos) == 0xA1 && ByteAt(text, pos + 1) == 0xA1;
}

}  // namespace

Text Left(std::string_view text, int n) {
  if (n <= 0) return {};
  // substr clamps the count, so an n past the end gives the whole text.
  return Text(text.substr(0, static_cast<Size>(n)));
}

Text Right(std::string_view text, int n) {
  if (n <= 0) return {};
  const Size count = static_cast<Size>(n);
  // Example: "abcdef" with n 2 takes substr(4), which is "ef".
  if (count >= text.size()) return Text(text);
  return Text(text.substr(text.size() - count));
}

Text Middle(std::string_view text, int start, int n) {
  // A start equal to the length gives the last byte; substr clamps n to what remains.
  if (start < 1 || n <= 0 || static_cast<Size>(start) > text.size()) return {};
  return Text(text.substr(static_cast<Size>(start) - 1, static_cast<Size>(n)));
}

int Find(std::string_view text, std::string_view sought, int start, bool ignoreCase) {
  // The range check runs before the empty-sought case, which is why an empty sought in an empty
  // text gives -1 rather than 1.
  const Size from = start < 1 ? 0 : static_cast<Size>(start) - 1;
  if (from >= text.size()) return -1;
  if (sought.empty()) return 1;
  // `from` is below the size here, so the subtraction cannot wrap.
  if (sought.size() > text.size() - from) return -1;
  BoundaryMatcher matcher(sought, ignoreCase);
  // The matcher searches only the range from `from` to the end, and Next gives a 0-based index
  // that is turned back into a 1-based position.
  matcher.Reset(text, from, text.size());
  const Size found = matcher.Next();
  return found == std::string_view::npos ? -1 : static_cast<int>(found + 1);
}

int FindBackward(std::string_view text, std::string_view sought, int start,
                 bool ignoreCase) {
  Size region = text.size();
  if (start != kWholeText) {
    if (start <= 1) return -1;
    // The region holds the bytes before `start`: with start 4 it is 3, so FindBackward("abcb",
    // "b", 4) searches "abc" and finds index 1, giving 2.
    region = std::min(region, static_cast<Size>(start) - 1);
  }
  if (region == 0) return -1;
  if (sought.empty()) return 1;
  if (sought.size() > region) return -1;
  BoundaryMatcher matcher(sought, ignoreCase);
  matcher.Reset(text, 0, region);
  Size last = std::string_view::npos;
  // Every match is visited in forward order and only the last one is kept. With "aaaa" and "aa"
  // the matches are 0, 1 and 2, so the result is 3.
  for (Size found = matcher.Next(); found != std::string_view::npos; found = matcher.Next()) {
    last = found;
  }
  return last == std::string_view::npos ? -1 : static_cast<int>(last + 1);
}

Text Replace(std::string_view text, std::string_view oldText, std::string_view newText,
             int start, int count, bool caseSensitive) {
  const Size from = start < 1 ? 0 : static_cast<Size>(start) - 1;
  if (text.empty() || oldText.empty() || count == 0 || from >= text.size()) {
    return Text(text);
  }
  Text result;
  result.reserve(text.size());
  BoundaryMatcher matcher(oldText, !caseSensitive);
  // Both counters begin at 0 rather than `from`, so the bytes before `start` are copied unchanged.
  Size copied = 0;  // text[0, copied) is already in `result`
  Size walk = from;
  int replaced = 0;
  while (count < 0 || replaced < count) {
    // Each round restarts the scan where the last match ended. Inserted text is appended only to
    // `result`, never to `text`, so it is never searched.
    matcher.Reset(text, walk, text.size());
    const Size found = matcher.Next();
    if (found == std::string_view::npos) break;
    result.append(text.substr(copied, found - copied));
    result.append(newText);
    copied = walk = found + oldText.size();
    ++replaced;
  }
  // This copies the tail after the last replacement, or the whole text when nothing matched.
  result.append(text.substr(copied));
  return result;
}

TextList Split(std::string_view text, std::string_view separator, int maxCount) {
  TextList items;
  if (text.empty() || maxCount == 0) return items;
  if (separator.empty()) {
    items.emplace_back(text);
    return items;
  }
  const Size limit = maxCount < 0 ? std::numeric_limits<Size>::max() : static_cast<Size>(maxCount);
  BoundaryMatcher matcher(separator, false);
  Size itemStart = 0;
  while (true) {
    matcher.Reset(text, itemStart, text.size());
    const Size found = matcher.Next();
    if (found == std::string_view::npos) break;
    items.emplace_back(text.substr(itemStart, found - itemStart));
    // Reaching the limit returns at once and drops the rest of the text: "a;b;c" with maxCount 2
    // gives {"a", "b"}.
    if (items.size() >= limit) return items;
    itemStart = found + separator.size();
  }
  // The remainder is added only when non-empty. This is why "a;b;" ends at "b", while ";a" still
  // starts with "" because a match at 0 gives an empty item.
  if (itemStart < text.size()) items.emplace_back(text.substr(itemStart));
  return items;
}

Text Join(const TextList& items, std::string_view separator) {
  Text result;
  for (Size i = 0; i < items.size(); ++i) {
    if (i > 0) result.append(separator);
    result.append(items[i]);
  }
  return result;
}

Text Trim(std::string_view text) {
  Size pos = 0;
  Size length = 0;
  while (pos < text.size() && IsSpaceChar(text, pos, length)) pos += length;
  const Size begin = pos;
  // `end` records where the latest run of spaces began; a later non-space leaves it stale until
  // the next run overwrites it.
  Size end = text.size();  // start of the trailing run of spaces seen so far
  bool inRun = false;
  while (pos < text.size()) {
    if (IsSpaceChar(text, pos, length)) {
      if (!inRun) end = pos;
      inRun = true;
    } else {
      inRun = false;
    }
    pos += length;
  }
  // Example: "  ab  c " gives begin 2, and the runs at 4 and 7 each set `end`. The loop finishes
  // inside the run at 7, so the result is "ab  c". If the text ends on a non-space, a stale `end`
  // is discarded here.
  if (!inRun) end = text.size();
  return Text(text.substr(begin, end - begin));
}

Text RemoveSpaces(std::string_view text) {
  Text result;
  result.reserve(text.size());
  Size length = 0;
  // The step comes from IsSpaceChar's out-parameter, so a double-byte character is kept or dropped
  // as a whole.
  for (Size pos = 0; pos < text.size(); pos += length) {
    if (!IsSpaceChar(text, pos, length)) result.append(text.substr(pos, length));
  }
  return result;
}

Text ToLowerAscii(std::string_view text) {
  Text result(text);
  // Stepping by character means only single bytes and lead bytes reach FoldAscii. A GBK second
  // byte in the A-Z range is never lowered.
  for (Size pos = 0; pos < result.size(); pos += TextCharLength(result, pos)) {
    result[pos] = static_cast<char>(FoldAscii(ByteAt(result, pos)));
  }
  return result;
}

bool EqualText(std::string_view a, std::string_view b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  if (caseSensitive) return a == b;
  for (Size i = 0; i < a.size(); ++i) {
    if (FoldAscii(ByteAt(a, i)) != FoldAscii(ByteAt(b, i))) return false;
  }
  return true;
}

Text NormalizeFullWidth(std::string_view text) {
  Text result;
  result.reserve(text.size());
  for (Size pos = 0; pos < text.size();) {
    const Size length = TextCharLength(text, pos);
    if (length == 1) {
      result.push_back(text[pos]);
    } else {
      const unsigned char lead = ByteAt(text, pos);
      const unsigned char trail = ByteAt(text, pos + 1);
      // The second byte minus 0x80 maps A1..FE onto 0x21..0x7E; for example A3 B1 becomes 0x31,
      // '1'.
      if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
        result.push_back(static_cast<char>(trail - 0x80));
      } else if (lead == 0xA1 && trail == 0xA1) {
        result.push_back(' ');
      } else if (lead == 0xA1 && trail == 0xAB) {
        result.push_back('~');
      } else if (lead == 0xA1 && (trail == 0xEE || trail == 0xEF)) {
        result.push_back('*');
      } else {
        result.append(text.substr(pos, 2));
      }
    }
    // A lone lead byte at the end has length 1 and is copied as it stands by the first branch.
    pos += length;
  }
  return result;
}

Text BytesToText(const Bytes& bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return BytesToText(view);
}

Text BytesToText(std::string_view bytes) {
  // With no zero byte, find returns npos and substr(0, npos) keeps everything.
  return Text(bytes.substr(0, bytes.find('\0')));
}

Bytes TextToBytes(std::string_view text) {
  // Unlike BytesToText, zero bytes are kept.
  return Bytes(text.begin(), text.end());
}

}  // namespace velmora
