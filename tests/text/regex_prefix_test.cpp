#include "text/regex_prefix.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/show_bytes.h"

namespace velmora::regex_detail {
namespace {

using namespace std::string_view_literals;

TEST(RegexPrefix, RequiredLiteralPrefixReadsOnlyCertainLiterals) {
  struct Row {
    std::string_view pattern;  // UTF-8, as the engine gets it
    std::string_view want;
  };
  const Row rows[] = {
      // The system's patterns.
      {R"re(names":"(.*?)"[\s\S]*?skuId":"(.*?)"})re", R"(names":")"},
      {R"re(stock":(.*?),"skuId":"(.*?)"})re", R"(stock":)"},
      {R"re(<meta.+?charset=[^\w]?([-\w]+))re", "<meta"},
      // A quantifier takes the literal before it away.
      {"ab+c", ""},
      {"abc*", "ab"},
      {"abc?d", "ab"},
      {"abc+?", "ab"},
      {"abc{2}", "ab"},
      {"abc{", "ab"},
      {"a*b", ""},
      {R"(ab\"+)", "ab"},
      // Escaped punctuation is itself; escaped letters and digits end it.
      {R"(a\"b)", R"(a"b)"},
      {R"(skuId\":\"(\d+))", R"(skuId":")"},
      {R"(a\.b\\c)", R"(a.b\c)"},
      {R"(ab\d)", "ab"},
      {R"(ab\x41)", "ab"},
      {R"(ab\bc)", "ab"},
      {R"(ab\Qc\E)", "ab"},
      {R"(ab\_c)", "ab"},
      {R"(ab\)", "ab"},
      // Metacharacters and other characters end it.
      {"ab.c", "ab"},
      {"ab[c]", "ab"},
      {"ab(c)", "ab"},
      {"ab}c", "ab"},
      {"ab]c", "ab"},
      {"ab^c", "ab"},
      {"stock$", "stock"},
      {"ab c", "ab"},
      {"ab\tc", "ab"},
      {"ab中c", "ab"},
      {"a-b=c<d>e'f,g;h:i/j!k@l%m&n~o`p#q_r", "a-b=c<d>e'f,g;h:i/j!k@l%m&n~o`p#q_r"},
      // No prefix at all.
      {"names|skuId", ""},
      {"(stock|names)\":", ""},
      {R"(ab\|c)", ""},
      {"abc[|]", ""},
      {"(?i)stock", ""},
      {"(?-i)stock", ""},
      {"(stock)", ""},
      {"^stock", ""},
      {"{\"names", ""},
      {"\\\"", ""},
      {"中文ab", ""},
      {"a", ""},
      {"a.", ""},
      {"", ""},
      {R"("})", ""},  // a brace ends it, leaving one character
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::ShowBytes(row.pattern));
    EXPECT_EQ(testing::ShowBytes(RequiredLiteralPrefix(row.pattern)), testing::ShowBytes(row.want));
  }
}

}  // namespace
}  // namespace velmora::regex_detail
