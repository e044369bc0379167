// The names one did-you-mean search may suggest, indexed once per module, so
// that a module with many misspelt names costs its size once, not once per
// name: a trie of the names' code points, walked with the rows of the
// distance table and cut off where every cell is past the limit.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::check {

// The code points of a name, each invalid byte kept apart from every real
// character and from other invalid bytes.
std::vector<char32_t> spellingCodePoints(std::string_view text);

class SpellingIndex {
 public:
  explicit SpellingIndex(std::span<const std::string> names);

  // The closest names within the limit of the longer of the two (at most
  // two of them: one more than the first says there is a tie), and their
  // distance. The name itself is never among them.
  struct Closest {
    std::vector<std::string_view> names;
    size_t distance = 0;
  };
  Closest closest(const std::vector<char32_t>& target) const;

  size_t size() const { return names_.size(); }

 private:
  struct Node {
    char32_t rune = 0;
    int firstChild = -1;
    int nextSibling = -1;
    int name = -1;  // the name ending here, by number
  };
  std::vector<std::string> names_;
  std::vector<Node> nodes_;  // nodes_[0] is the root
  size_t maxDepth_ = 0;      // the longest name's code points
};

// The suggestion `spellingSuggestion` gives for `name` among the indexed
// names and `extra` together.
std::string spellingSuggestion(std::string_view name, const SpellingIndex& index, std::span<const std::string> extra);

}  // namespace tavrine::check
