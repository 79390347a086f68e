#include "text/lazy_pattern.h"

#include <algorithm>
#include <cstring>

#include "text/byte_search.h"
#include "text/gbk_chars.h"
#include "text/regex_syntax.h"

namespace velmora::regex_detail {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Longer literals are left to RE2: each candidate the scan proposes is
// compared in full, and a long literal of repeated characters in a text of
// the same would make that compare the main cost.
constexpr std::size_t kLongestLiteral = 64;

// Each lazy run is one level of recursion in the search; more runs than any
// page pattern needs are RE2's, so a long pattern cannot exhaust the stack.
constexpr int kMostLazyRuns = 16;

// The work a search may do, in bytes looked at and steps taken, before it
// hands over: a few passes over the subject, and room for small subjects.
constexpr std::size_t kBudgetPerByte = 8;
constexpr std::size_t kBudgetBase = 1 << 16;

constexpr std::string_view kAnyCharacterRuns[] = {R"([\s\S]*?)", R"([\S\s]*?)"};
constexpr std::string_view kLineRun = ".*?";

}  // namespace

std::optional<LazyPattern> LazyPattern::Parse(std::string_view pattern) {
  LazyPattern parsed;
  std::vector<Token>& tokens = parsed.tokens_;
  int openGroup = 0;
  int lazyRuns = 0;
  std::size_t at = 0;
  const auto appendLiteral = [&tokens](char c) {
    if (tokens.empty() || tokens.back().kind != Kind::kLiteral) tokens.push_back({});
    tokens.back().literal += c;
    return tokens.back().literal.size() <= kLongestLiteral;
  };
  while (at < pattern.size()) {
    const char c = pattern[at];
    if (c == '(') {
      // Nested and special groups ("(?:", "(?i)") are RE2's.
      if (openGroup != 0 || pattern.substr(at + 1).starts_with('?')) return std::nullopt;
      openGroup = ++parsed.groupCount_;
      tokens.push_back(Token{Kind::kOpen, {}, false, openGroup});
      ++at;
    } else if (c == ')') {
      if (openGroup == 0) return std::nullopt;
      tokens.push_back(Token{Kind::kClose, {}, false, openGroup});
      openGroup = 0;
      ++at;
    } else if (pattern.substr(at).starts_with(kLineRun)) {
      if (++lazyRuns > kMostLazyRuns) return std::nullopt;
      tokens.push_back(Token{Kind::kLazyRun, {}, false, 0});
      at += kLineRun.size();
    } else if (pattern.substr(at).starts_with(kAnyCharacterRuns[0]) ||
               pattern.substr(at).starts_with(kAnyCharacterRuns[1])) {
      if (++lazyRuns > kMostLazyRuns) return std::nullopt;
      tokens.push_back(Token{Kind::kLazyRun, {}, true, 0});
      at += kAnyCharacterRuns[0].size();
    } else if (c == '\\' && at + 1 < pattern.size() &&
               IsEscapedLiteral(static_cast<unsigned char>(pattern[at + 1]))) {
      if (!appendLiteral(pattern[at + 1])) return std::nullopt;
      at += 2;
    } else if (IsPlainLiteral(static_cast<unsigned char>(c))) {
      if (!appendLiteral(c)) return std::nullopt;
      ++at;
    } else {
      return std::nullopt;
    }
    // A quantifier here would repeat the character, group or run just read.
    if (at < pattern.size() && IsQuantifier(pattern[at])) return std::nullopt;
  }
  if (openGroup != 0) return std::nullopt;

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::kLazyRun) continue;
    std::size_t next = i + 1;
    while (next < tokens.size() &&
           (tokens[next].kind == Kind::kOpen || tokens[next].kind == Kind::kClose)) {
      ++next;
    }
    if (next < tokens.size() && tokens[next].kind == Kind::kLiteral) tokens[i].literalAfter = next;
  }

  std::size_t first = 0;
  while (first < tokens.size() && tokens[first].kind != Kind::kLiteral) {
    if (tokens[first].kind == Kind::kLazyRun) return std::nullopt;
    ++first;
  }
  if (first == tokens.size()) return std::nullopt;
  parsed.firstLiteral_ = first;
  return parsed;
}

LazySearch::LazySearch(const LazyPattern& pattern, std::string_view subject,
                       bool caseSensitive, std::optional<std::size_t> budget)
    : pattern_(pattern),
      subject_(subject),
      caseSensitive_(caseSensitive),
      literalMemos_(pattern.tokens_.size()),
      ownDead_(pattern.tokens_.size() + 1),
      dead_(pattern.tokens_.size() + 1),
      budget_(budget ? *budget : kBudgetBase + kBudgetPerByte * subject.size()) {}

LazySearch::Outcome LazySearch::Next(std::size_t from, std::vector<std::size_t>& bounds) {
  bounds.assign(2 * (static_cast<std::size_t>(pattern_.groupCount_) + 1), 0);
  const std::string& first = pattern_.tokens_[pattern_.firstLiteral_].literal;
  std::size_t at = from;
  while (at < subject_.size()) {
    const std::size_t candidate = text_detail::FindBytes(subject_, at, first, caseSensitive_);
    if (!Spend((candidate == kNone ? subject_.size() : candidate) - at + 1)) {
      return Outcome::kGaveUp;
    }
    if (candidate == kNone) return Outcome::kNoMatch;
    if (IsDead(0, candidate)) {
      // No match starts before the end of the dead stretch's line; a line
      // feed is one byte, so a character starts right after it.
      if (dead_[0].until == kNone) return Outcome::kNoMatch;
      at = dead_[0].until + 1;
      continue;
    }
    // The literal's first character is one byte, so the next character
    // starts right after it, whether or not the candidate is a match.
    if (StartsCharacter(candidate, at)) {
      if (FirstParse(candidate, bounds)) {
        bounds[0] = candidate;
        return Outcome::kMatch;
      }
      if (exhausted_) return Outcome::kGaveUp;
      const Outcome outcome = MatchFrom(0, candidate, bounds);
      if (outcome == Outcome::kMatch) {
        bounds[0] = candidate;
        return outcome;
      }
      if (outcome == Outcome::kGaveUp) return outcome;
    }
    at = candidate + 1;
  }
  return Outcome::kNoMatch;
}

// Inline: the step runs once per token of every parse tried, and a call for
// each would cost the first parse about a fifth of its time.
inline bool LazySearch::StepOver(const LazyPattern::Token& token, std::size_t& at,
                                 std::vector<std::size_t>& bounds) const {
  switch (token.kind) {
    case LazyPattern::Kind::kLiteral:
      if (subject_.size() - at < token.literal.size() ||
          !text_detail::StandsAt(subject_.data() + at, token.literal, caseSensitive_)) {
        return false;
      }
      at += token.literal.size();
      return true;
    case LazyPattern::Kind::kOpen:
      bounds[2 * static_cast<std::size_t>(token.group)] = at;
      return true;
    case LazyPattern::Kind::kClose:
      bounds[2 * static_cast<std::size_t>(token.group) + 1] = at;
      return true;
    case LazyPattern::Kind::kLazyRun:
      break;
  }
  return false;
}

// The parse the backtracking below tries first, taken straight through: each
// lazy run ends where the literal after it next stands (or takes nothing when
// no literal follows), and every later step must then succeed as it comes.
// On item pages that first parse is nearly always the match, so this loop
// finds it without the recursion's bookkeeping; when any step fails, false
// leaves the decision to MatchFrom, which retries from the same start.
bool LazySearch::FirstParse(std::size_t at, std::vector<std::size_t>& bounds) {
  for (const LazyPattern::Token& current : pattern_.tokens_) {
    if (current.kind != LazyPattern::Kind::kLazyRun) {
      if (!StepOver(current, at, bounds)) return false;
      continue;
    }
    if (current.literalAfter == kNone) continue;
    const std::size_t end = NextLiteral(current.literalAfter, at);
    if (end == kNone) return false;
    std::size_t clear = at;
    if (!current.crossesLines && !LineIsClear(clear, end)) return false;
    at = end;
  }
  bounds[1] = at;
  return true;
}

LazySearch::Outcome LazySearch::MatchFrom(std::size_t token, std::size_t at,
                                          std::vector<std::size_t>& bounds) {
  const std::vector<LazyPattern::Token>& tokens = pattern_.tokens_;
  for (;; ++token) {
    if (!Spend(1)) return Outcome::kGaveUp;
    if (IsDead(token, at)) return Outcome::kNoMatch;
    if (token == tokens.size()) {
      bounds[1] = at;
      return Outcome::kMatch;
    }
    const LazyPattern::Token& current = tokens[token];
    if (current.kind != LazyPattern::Kind::kLazyRun) {
      if (!StepOver(current, at, bounds)) return Outcome::kNoMatch;
      continue;
    }
    // The run takes as few characters as the rest of the pattern allows:
    // none, then one more at a time, up to the end of the subject or, for
    // ".*?", up to a line feed it may not take. When a literal comes next,
    // only the places where it stands are worth trying. Every way out below
    // but the budget's has tried all the ends the run has: the run cannot
    // lead to a match from `at`.
    const std::size_t next = current.literalAfter;
    const bool literalNext = next != kNone;
    std::size_t clear = at;  // no line feed stands in [at, clear)
    for (std::size_t end = at;;) {
      if (literalNext) {
        end = NextLiteral(next, end);
        if (exhausted_) return Outcome::kGaveUp;
      }
      if (end == kNone || (!current.crossesLines && !LineIsClear(clear, end))) {
        MarkDead(token, at);
        return Outcome::kNoMatch;
      }
      if (IsDead(token + 1, end)) {
        // Dead at least to the end of the line, past which a ".*?" run
        // cannot end; a run across lines may still end beyond.
        if (!current.crossesLines || dead_[token + 1].until == kNone) {
          MarkDead(token, at);
          return Outcome::kNoMatch;
        }
      } else {
        const Outcome outcome = MatchFrom(token + 1, end, bounds);
        if (outcome != Outcome::kNoMatch) return outcome;
      }
      if (end == subject_.size()) {
        MarkDead(token, at);
        return Outcome::kNoMatch;
      }
      // A literal starts with a one-byte character; otherwise the run takes
      // the character at `end`, unless it is a line feed it may not take.
      if (literalNext) {
        ++end;
      } else {
        if (!current.crossesLines && subject_[end] == '\n') {
          MarkDead(token, at);
          return Outcome::kNoMatch;
        }
        end += CharLength(end);
      }
    }
  }
}

// Of two dead stretches, their union when they meet, else the one reaching
// further: searches go on forward, so the other one is behind them.
LazySearch::Dead LazySearch::Merged(Dead a, Dead b) {
  if (a.from == kNone) return b;
  if (b.from == kNone) return a;
  // npos, no end, compares largest.
  if (a.until > b.until) std::swap(a, b);
  if (b.from <= a.until || b.from - a.until == 1) return {std::min(a.from, b.from), b.until};
  return b;
}

// Where a token cannot lead to a match, given that the tokens after it
// cannot from `after` on.
LazySearch::Dead LazySearch::Through(const LazyPattern::Token& token, Dead after) {
  if (after.from == kNone) return after;
  switch (token.kind) {
    case LazyPattern::Kind::kLiteral:
      // The literal must end in the stretch. It holds no line feed, so it
      // cannot stand across the end of the stretch's line either.
      after.from = after.from > token.literal.size() ? after.from - token.literal.size() : 0;
      return after;
    case LazyPattern::Kind::kOpen:
    case LazyPattern::Kind::kClose:
      return after;
    case LazyPattern::Kind::kLazyRun:
      // A ".*?" run from the stretch ends in it, before its line's end; a
      // run across lines does only when the stretch has no end.
      if (token.crossesLines && after.until != kNone) return {};
      return after;
  }
  return {};
}

void LazySearch::MarkDead(std::size_t token, std::size_t from) {
  Dead own{from, kNone};
  if (!pattern_.tokens_[token].crossesLines) {
    own.until = LineEnd(from);
    if (exhausted_) return;
  }
  ownDead_[token] = Merged(ownDead_[token], own);
  for (std::size_t i = token + 1; i-- > 0;) {
    const Dead dead = Merged(ownDead_[i], Through(pattern_.tokens_[i], dead_[i + 1]));
    if (dead == dead_[i]) return;
    dead_[i] = dead;
  }
}

bool LazySearch::IsDead(std::size_t token, std::size_t at) const {
  const Dead& dead = dead_[token];
  return dead.from != kNone && at >= dead.from && at <= dead.until;
}

std::size_t LazySearch::FindLiteral(const std::string& literal, std::size_t from) const {
  // One character that has no case is found fastest by the C library.
  if (literal.size() == 1 &&
      (caseSensitive_ || !IsAsciiLetter(static_cast<unsigned char>(literal[0])))) {
    if (from >= subject_.size()) return kNone;
    const void* hit = std::memchr(subject_.data() + from, literal[0], subject_.size() - from);
    return hit == nullptr ? kNone
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - subject_.data());
  }
  return text_detail::FindBytes(subject_, from, literal, caseSensitive_);
}

std::size_t LazySearch::NextLiteral(std::size_t token, std::size_t from) {
  Memo& memo = literalMemos_[token];
  if (memo.from != kNone && memo.from <= from && (memo.at == kNone || from <= memo.at)) {
    return memo.at;
  }
  const std::string& literal = pattern_.tokens_[token].literal;
  std::size_t at = from;
  for (;;) {
    const std::size_t found = FindLiteral(literal, at);
    if (!Spend((found == kNone ? subject_.size() : found) - at + 1)) return kNone;
    if (found == kNone || StartsCharacter(found, at)) {
      memo = {from, found};
      return found;
    }
    at = found + 1;
  }
}

std::size_t LazySearch::LineEnd(std::size_t from) {
  if (lineEndMemo_.from != kNone && lineEndMemo_.from <= from && from <= lineEndMemo_.at) {
    return lineEndMemo_.at;
  }
  std::size_t at = from;
  for (;;) {
    const void* hit =
        at < subject_.size() ? std::memchr(subject_.data() + at, '\n', subject_.size() - at)
                             : nullptr;
    const std::size_t found =
        hit == nullptr ? subject_.size()
                       : static_cast<std::size_t>(static_cast<const char*>(hit) - subject_.data());
    if (!Spend(found - at + 1)) return kNone;
    // A line feed byte may be the second byte of a character.
    if (found == subject_.size() || StartsCharacter(found, at)) {
      lineEndMemo_ = {from, found};
      return found;
    }
    at = found + 1;
  }
}

bool LazySearch::LineIsClear(std::size_t& clear, std::size_t end) {
  while (clear < end) {
    const void* hit = std::memchr(subject_.data() + clear, '\n', end - clear);
    const std::size_t found =
        hit == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(hit) - subject_.data());
    Spend(found - clear + 1);
    if (found == end) break;
    // A line feed byte may be the second byte of a character.
    if (StartsCharacter(found, clear)) return false;
    clear = found + 1;
  }
  clear = end;
  return true;
}

// Whether the byte at `at` (not NUL) starts a character, given that one starts
// at `knownBoundary` <= `at`; the look back is paid for.
bool LazySearch::StartsCharacter(std::size_t at, std::size_t knownBoundary) {
  const std::size_t run = gbk_detail::CodePageLeadRunBefore(subject_, at, knownBoundary);
  Spend(run);
  return run % 2 == 0;
}

std::size_t LazySearch::CharLength(std::size_t at) const {
  return gbk_detail::CodePageCharLength(subject_, at);
}

bool LazySearch::Spend(std::size_t work) {
  if (exhausted_ || work > budget_) {
    exhausted_ = true;
    return false;
  }
  budget_ -= work;
  return true;
}

}  // namespace velmora::regex_detail
