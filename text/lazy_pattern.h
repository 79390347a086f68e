// A matcher for the one shape of pattern item pages are read with: ASCII
// literals, lazy runs of any character (".*?" or "[\s\S]*?") and capturing
// groups, e.g. `names":"(.*?)"[\s\S]*?skuId":"(.*?)"}`. It works on the GBK
// bytes themselves, so a page needs no decoding, and it finds exactly what
// RE2 finds on the decoded page: the leftmost match, and within it the one a
// backtracking engine reaches first (each lazy run as short as the rest of the
// pattern allows, earlier runs first).
//
// Characters follow code page 936's rule (text/gbk_chars.h), as decoding
// does, so a literal never matches on a second byte and "." never stops
// inside a character.
// Ignoring case folds ASCII letters only; no GBK character folds to one.
//
// Searching costs time linear in the subject, also on pages built to make the
// backtracking repeat itself, one-line pages included: a run from which the
// rest of the pattern cannot match is remembered, for ".*?" up to the end of
// its line. A work budget of a few times the subject's length bounds what any
// subject costs all the same; a search that exhausts it says so instead of
// going on, and the caller then finishes with RE2. Private to text/.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::regex_detail {

class LazyPattern {
 public:
  // The pattern in this form, or nothing when it uses anything else (classes,
  // greedy or other quantifiers, anchors, alternation, nested groups, non-ASCII
  // or control characters) or does not start with a literal.
  static std::optional<LazyPattern> Parse(std::string_view pattern);

  int GroupCount() const { return groupCount_; }

 private:
  friend class LazySearch;

  enum class Kind { kLiteral, kLazyRun, kOpen, kClose };
  struct Token {
    Kind kind = Kind::kLiteral;
    std::string literal;        // kLiteral: the characters, unescaped
    bool crossesLines = false;  // kLazyRun: "[\s\S]*?" rather than ".*?"
    int group = 0;              // kOpen, kClose: the group's number
    // kLazyRun: the literal the run is followed by, past any group marks;
    // npos when another run or the pattern's end follows.
    std::size_t literalAfter = std::string::npos;
  };

  LazyPattern() = default;

  std::vector<Token> tokens_;
  // The literal every match starts with: only empty groups stand before it.
  std::size_t firstLiteral_ = 0;
  int groupCount_ = 0;
};

// One search of a LazyPattern over one subject; finds matches left to right.
class LazySearch {
 public:
  // `pattern` and `subject` must outlive the search. `budget` replaces the
  // work budget the subject's length gives (for tests of the hand-over).
  LazySearch(const LazyPattern& pattern, std::string_view subject, bool caseSensitive,
             std::optional<std::size_t> budget = std::nullopt);

  enum class Outcome { kMatch, kNoMatch, kGaveUp };

  // The leftmost match that starts at or after `from`, a character boundary.
  // On kMatch, `bounds` holds 2 * (GroupCount() + 1) byte offsets: the
  // match's [begin, end) and then each group's. Every group takes part in
  // every match, and a match is never empty. kGaveUp: the budget ran out and
  // nothing is known about matches from `from` on.
  Outcome Next(std::size_t from, std::vector<std::size_t>& bounds);

 private:
  // A search result kept for the next question about the same literal:
  // the first place at or after `from` where it stands is `at` (npos for none).
  struct Memo {
    std::size_t from = std::string_view::npos;
    std::size_t at = std::string_view::npos;
  };
  // The offsets [from, until] at which the tokens from some token on cannot
  // match; none when `from` is npos. `until` is npos (no end) or the end of
  // a line: the offset of a line feed, or the subject's length.
  struct Dead {
    std::size_t from = std::string_view::npos;
    std::size_t until = std::string_view::npos;
    bool operator==(const Dead&) const = default;
  };

  bool FirstParse(std::size_t at, std::vector<std::size_t>& bounds);
  Outcome MatchFrom(std::size_t token, std::size_t at, std::vector<std::size_t>& bounds);
  // Steps over a literal or a group mark at `at`: all of a literal must
  // stand there, and `at` moves past it; a mark puts `at` into `bounds` as
  // where its group begins or ends. False when the literal does not stand
  // there (and for a lazy run, which is not stepped over).
  bool StepOver(const LazyPattern::Token& token, std::size_t& at,
                std::vector<std::size_t>& bounds) const;
  // The run `token` cannot lead to a match from `from`: nor from any later
  // offset, or for ".*?" any later offset of the same line (it would only
  // have fewer places to end). Spreads back through the tokens before it.
  void MarkDead(std::size_t token, std::size_t from);
  bool IsDead(std::size_t token, std::size_t at) const;
  static Dead Merged(Dead a, Dead b);
  static Dead Through(const LazyPattern::Token& token, Dead after);
  std::size_t FindLiteral(const std::string& literal, std::size_t from) const;
  std::size_t NextLiteral(std::size_t token, std::size_t from);
  // Whether no line feed stands in [clear, end), where `clear` starts a
  // character; moves `clear` on to `end` when so.
  bool LineIsClear(std::size_t& clear, std::size_t end);
  // The end of the line `from` (a character's start) stands in: the first
  // line feed at or after it, or the subject's length.
  std::size_t LineEnd(std::size_t from);
  bool StartsCharacter(std::size_t at, std::size_t knownBoundary);
  std::size_t CharLength(std::size_t at) const;
  bool Spend(std::size_t work);

  const LazyPattern& pattern_;
  std::string_view subject_;
  bool caseSensitive_;
  std::vector<Memo> literalMemos_;  // one per token
  Memo lineEndMemo_;
  // Per token (and one for the pattern's end, never dead): where the tokens
  // from there on cannot match, as that token's own runs found (ownDead_)
  // and with what spreads back from the tokens after it (dead_). This keeps
  // a page full of starts that can no longer lead anywhere from being
  // searched to its end, or to the end of its line, once per start.
  std::vector<Dead> ownDead_;
  std::vector<Dead> dead_;
  // Work left before the search gives up; see Spend.
  std::size_t budget_;
  bool exhausted_ = false;
};

}  // namespace velmora::regex_detail
