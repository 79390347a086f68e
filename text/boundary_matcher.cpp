#include "text/boundary_matcher.h"

#include <cstring>

#include "text/byte_search.h"
#include "text/gbk_chars.h"

namespace velmora::text_detail {

unsigned char BoundaryMatcher::Key(std::string_view s, Size pos) const {
  const auto c = static_cast<unsigned char>(s[pos]);
  return ignoreCase_ ? FoldAscii(c) : c;
}

BoundaryMatcher::BoundaryMatcher(std::string_view pattern, bool ignoreCase)
    : pattern_(pattern), ignoreCase_(ignoreCase) {
  // Short patterns never reach the automaton (see Next), so their search
  // costs no table: keys looked up once per SKU stay cheap.
  if (UsesBlockScan()) return;
  if (pattern_.size() <= inlineFailure_.size()) {
    failure_ = inlineFailure_.data();
  } else {
    heapFailure_ = std::make_unique<Size[]>(pattern_.size());
    failure_ = heapFailure_.get();
  }
  failure_[0] = 0;
  Size k = 0;
  for (Size i = 1; i < pattern_.size(); ++i) {
    while (k > 0 && Key(pattern_, i) != Key(pattern_, k)) k = failure_[k - 1];
    if (Key(pattern_, i) == Key(pattern_, k)) ++k;
    failure_[i] = k;
  }
}

BoundaryMatcher::Size BoundaryMatcher::Next() {
  const Size m = pattern_.size();
  if (UsesBlockScan()) return NextShort();
  if (!ignoreCase_ && pattern_[0] != '\0' && !fastGaveUp_) {
    const Size found = NextByMemchr();
    if (found != kFallBack) return found;
  }
  while (next_ < limit_) {
    const unsigned char c = Key(text_, next_);
    ++next_;
    while (state_ > 0 && c != Key(pattern_, state_)) state_ = failure_[state_ - 1];
    if (c == Key(pattern_, state_)) ++state_;
    if (state_ < m) continue;
    state_ = failure_[m - 1];
    const Size start = next_ - m;
    while (walk_ < start) walk_ += gbk_detail::TextCharLength(text_, walk_);
    if (walk_ == start) return start;
  }
  return std::string_view::npos;
}

// Short patterns: a block scan looks at 16 positions at a time for the
// pattern's first and last bytes (case-folded like the comparison) and
// confirms the whole pattern there; then the boundary test below.
BoundaryMatcher::Size BoundaryMatcher::NextShort() {
  const std::string_view region = text_.substr(0, limit_);
  while (next_ < limit_) {
    const Size candidate = FindBytes(region, next_, pattern_, !ignoreCase_);
    if (candidate == std::string_view::npos) {
      next_ = limit_;
      return std::string_view::npos;
    }
    next_ = candidate + 1;
    if (StartsCharacter(candidate)) return candidate;
  }
  return std::string_view::npos;
}

// Whether `candidate` (at or after the known boundary walk_) starts a
// character; moves walk_ to the candidate, or past it when it is a second
// byte. The look stops at walk_, so successive looks never cover the same
// bytes twice.
bool BoundaryMatcher::StartsCharacter(Size candidate) {
  if (gbk_detail::TextLeadRunBefore(text_, candidate, walk_) % 2 == 0) {
    walk_ = candidate;
    return true;
  }
  walk_ = candidate + 1;
  return false;
}

// The common exact search: memchr finds candidates for the first byte at
// memory speed, memcmp confirms them, StartsCharacter rules out second bytes.
// Every compare spends a budget of about the text's length, also one that
// matches: the occurrences of a long periodic pattern in a periodic text
// overlap, and backward search visits each of them. A text that exhausts the
// budget hands over to the automaton, which stays linear. The budget: compare
// work may not exceed twice the distance scanned.
BoundaryMatcher::Size BoundaryMatcher::NextByMemchr() {
  const Size m = pattern_.size();
  const char first = pattern_[0];
  while (next_ + m <= limit_) {
    const void* hit = std::memchr(text_.data() + next_, first, limit_ - m + 1 - next_);
    if (hit == nullptr) {
      next_ = limit_;
      return std::string_view::npos;
    }
    const Size candidate = static_cast<Size>(static_cast<const char*>(hit) - text_.data());
    next_ = candidate + 1;
    const bool equal = std::memcmp(text_.data() + candidate, pattern_.data(), m) == 0;
    fastWork_ += m;
    const bool overBudget = fastWork_ > 2 * (next_ - fastStart_) + 64;
    if (overBudget) {
      // The automaton takes over from next_ on the following call, or now.
      fastGaveUp_ = true;
      state_ = 0;
    }
    if (equal && StartsCharacter(candidate)) return candidate;
    if (overBudget) return kFallBack;
  }
  next_ = limit_;
  return std::string_view::npos;
}

}  // namespace velmora::text_detail
