// The search engine under the text operations' Find, FindBackward, Replace
// and Split: occurrences of a pattern that begin on character boundaries, by
// the text operations' character rule (text/gbk_chars.h). Private to text/.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace velmora::text_detail {

// A plain byte search would find matches starting on second bytes, and a
// naive compare at every boundary is quadratic in the pattern length, so this
// runs Knuth-Morris-Pratt over the raw bytes and accepts a raw match only
// when a character walk, advanced alongside, lands exactly on its start. The
// walk and the automaton both move forward only, so a whole scan costs
// O(text + pattern) whatever the input, and no memory is taken per byte.
//
// Two quicker strategies come first: patterns of up to 16 bytes go to the
// block scan of FindBytes, and exact searches for longer ones to memchr, each
// with a boundary test per candidate; the automaton takes over from memchr
// when the candidates cost too much (see NextByMemchr).
class BoundaryMatcher {
 public:
  using Size = std::string_view::size_type;

  // `pattern` (not empty) must outlive the matcher. `ignoreCase` folds ASCII
  // letters.
  BoundaryMatcher(std::string_view pattern, bool ignoreCase);
  BoundaryMatcher(const BoundaryMatcher&) = delete;
  BoundaryMatcher& operator=(const BoundaryMatcher&) = delete;

  // Starts a scan of `text[0, limit)` whose character walk begins at `walk`.
  // Occurrences must lie wholly before `limit`; the walk itself looks at
  // text[limit] to tell a lead byte's pair, as the text continues there.
  void Reset(std::string_view text, Size walk, Size limit) {
    text_ = text;
    walk_ = walk;
    next_ = walk;
    limit_ = limit;
    state_ = 0;
    fastStart_ = walk;
    fastWork_ = 0;
    fastGaveUp_ = false;
  }

  // The offset of the next boundary-aligned occurrence, or npos. Successive
  // calls report overlapping occurrences too; call Reset to skip past one.
  Size Next();

 private:
  static constexpr Size kFallBack = std::string_view::npos - 1;
  // Markers, keys and separators: short enough that checking every position
  // the block scan proposes stays linear, whatever the text.
  static constexpr Size kShortPattern = 16;

  bool UsesBlockScan() const { return pattern_.size() <= kShortPattern && pattern_[0] != '\0'; }
  Size NextShort();
  bool StartsCharacter(Size candidate);
  Size NextByMemchr();
  unsigned char Key(std::string_view s, Size pos) const;

  std::string_view pattern_;
  bool ignoreCase_;
  std::array<Size, 64> inlineFailure_;  // filled only when the automaton runs
  std::unique_ptr<Size[]> heapFailure_;
  Size* failure_ = nullptr;

  std::string_view text_;
  Size walk_ = 0;
  Size next_ = 0;
  Size limit_ = 0;
  Size state_ = 0;
  Size fastStart_ = 0;
  Size fastWork_ = 0;
  bool fastGaveUp_ = false;
};

}  // namespace velmora::text_detail
