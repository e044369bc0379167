// Searching a text for a part in time linear in both lengths, for the
// string instructions whose texts and parts may come from outside.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace tavrine::bytecode::vm {

// Finds occurrences of a non-empty part. A short part is searched
// directly (at most a few comparisons per byte); a long one through its
// prefix table, so that a search never compares more than twice per byte.
class PartFinder {
 public:
  static constexpr size_t kDirectLength = 16;

  explicit PartFinder(std::string_view part) : part_(part) {
    if (part_.size() <= kDirectLength) return;
    fallback_.assign(part_.size(), 0);
    for (size_t i = 1, k = 0; i < part_.size(); ++i) {
      while (k > 0 && part_[i] != part_[k]) k = fallback_[k - 1];
      if (part_[i] == part_[k]) ++k;
      fallback_[i] = k;
    }
  }

  // The first occurrence starting at or after `from`, or npos. Searching on
  // from the end of each occurrence reads every byte of the text once.
  size_t find(std::string_view text, size_t from = 0) const {
    if (part_.size() == 1) {
      // One byte (a separator, most often): the library's byte scan.
      if (from >= text.size()) return std::string_view::npos;
      const void* at = std::memchr(text.data() + from, part_[0], text.size() - from);
      return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
    }
    if (fallback_.empty()) return text.find(part_, from);
    for (size_t i = from, k = 0; i < text.size(); ++i) {
      while (k > 0 && text[i] != part_[k]) k = fallback_[k - 1];
      if (text[i] == part_[k] && ++k == part_.size()) return i + 1 - part_.size();
    }
    return std::string_view::npos;
  }

 private:
  std::string_view part_;
  std::vector<size_t> fallback_;  // longest proper border of each prefix
};

}  // namespace tavrine::bytecode::vm
