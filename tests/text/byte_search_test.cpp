/*
 * Tests FindBytes, which gives the first place at or after `from` where `prefix` stands in `text`,
 * or npos when there is none. The table test pins down the rules: only ASCII letters fold when
 * case is ignored, `from` may lie at or past the end, and bytes 0x80-0xFF match only themselves,
 * even partway through a character. The sweep test places each prefix at every offset of filler
 * texts up to 69 bytes and checks both case modes from every starting point.
 */
#include "text/byte_search.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/show_bytes.h"

namespace velmora::text_detail {
namespace {

using namespace std::string_view_literals;

// What FindBytes returns when the prefix is not found, including when `from` lies past the text.
constexpr std::size_t kNone = std::string_view::npos;

TEST(ByteSearch, FindBytesFoldsAsciiLettersOnly) {
  // `from` may exceed the text's size (5 on the 4-byte "abab") and must then give kNone rather
  // than fail.
  struct Row {
    const char* what;
    std::string_view text;
    std::size_t from;
    std::string_view prefix;
    bool caseSensitive;
    std::size_t want;
  };
  const Row rows[] = {
      {"found", "xxnames", 0, "names", false, 2},
      {"at the start", "names", 0, "names", false, 0},
      {"upper case", "NAMES", 0, "names", false, 0},
      {"mixed case", "x nAmEs", 0, "names", false, 2},
      {"case kept", "NAMES names", 0, "names", true, 6},
      {"case kept, none", "NAMES", 0, "names", true, kNone},
      {"from skips an earlier one", "abab", 1, "ab", false, 2},
      {"from at the place", "abab", 2, "ab", false, 2},
      {"from past the last place", "abab", 3, "ab", false, kNone},
      {"from at the end", "abab", 4, "ab", false, kNone},
      {"from past the end", "abab", 5, "ab", false, kNone},
      {"text shorter than the prefix", "na", 0, "names", false, kNone},
      {"empty text", "", 0, "ab", false, kNone},
      {"cut at the end", "xxxname", 0, "names", false, kNone},
      {"punctuation is exact: 0x02 is no quote", "\x02}", 0, "\"}", false, kNone},
      {"punctuation is exact: [ is no {", "[x", 0, "{x", false, kNone},
      {"0xE1 is no a", "\xE1\xC1" "b", 0, "ab", false, kNone},
      {"@ is no `", "@x", 0, "`x", false, kNone},
      {"digits exact", "1a 1A", 0, "1a", false, 0},
      {"a NUL in the text", "a\0ab"sv, 0, "ab", false, 2},
      // Any bytes may be sought; a place is found whether or not a character
      // starts there, and bytes 0x80-0xFF never fold.
      {"GBK bytes", "a\xD6\xD0", 0, "\xD6\xD0", false, 1},
      {"on a second byte", "\xD6\xD0\xD0", 0, "\xD0\xD0", false, 1},
      {"0xC1 is no 0xE1", "\xC1\xE1", 0, "\xE1", false, 1},
      {"first and last but not between, then found",
       "nxmes......................names", 0, "names", false, 27},
      {"long text, near the end", std::string_view("................................"
                                                   "..............................sKuId"),
       0, "skuid", false, 62},
      {"long text, none", std::string_view("skuiX.skuI..kuid.................."
                                           "..................................."),
       0, "skuid", false, kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FindBytes(row.text, row.from, row.prefix, row.caseSensitive), row.want);
  }
}

// Every place and length around the 16-byte blocks: the prefix alone in
// filler is found exactly where it stands, from every starting point.
TEST(ByteSearch, FindBytesAtEveryPlaceOfEveryLength) {
  // The lengths are 2, 7, 9, 5 and 21, so the last is longer than one 16-byte block; none holds a
  // '.', so the filler never forms a second match.
  const std::string_view prefixes[] = {"ab", "stock\":", "names\":\"", "<meta",
                                       "a0123456789012345678z"};
  for (std::string_view prefix : prefixes) {
    // Sizes start at the prefix's own length, where the prefix fills the whole text.
    for (std::size_t size = prefix.size(); size < 70; ++size) {
      for (std::size_t place = 0; place + prefix.size() <= size; ++place) {
        std::string text(size, '.');
        text.replace(place, prefix.size(), prefix);
        // Upper case where the prefix has a letter, to show it folds.
        if (text[place] >= 'a' && text[place] <= 'z') {
          // Only the first byte is raised, e.g. "stock\":" becomes "Stock\":"; a prefix starting
          // with '<' or '"' is left as it is.
          text[place] = static_cast<char>(text[place] - 0x20);
        }
        SCOPED_TRACE(testing::ShowBytes(text));
        // `from` runs up to `size` inclusive, so a search from the very end is checked too.
        for (std::size_t from = 0; from <= size; ++from) {
          EXPECT_EQ(FindBytes(text, from, prefix, false), from <= place ? place : kNone)
              << "from " << from;
          // With case kept, a match needs the first byte unchanged: "ab" placed as "Ab" gives
          // kNone, "<meta" is still found.
          EXPECT_EQ(FindBytes(text, from, prefix, true),
                    from <= place && text[place] == prefix[0] ? place : kNone)
              << "from " << from;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::text_detail
