#include "check/checker/spelling_index.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "check/checker/names.h"
#include "support/utf8.h"

namespace tavrine::check {
namespace {

// The largest limit any name may have: names longer than this many code
// points all accept three.
constexpr size_t kLargestLimit = 3;

}  // namespace

std::vector<char32_t> spellingCodePoints(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    utf8::Decoded d = utf8::decode(text, pos);
    out.push_back(d.valid ? d.rune : 0x110000 + static_cast<unsigned char>(text[pos]));
    pos += d.length;
  }
  return out;
}

SpellingIndex::SpellingIndex(std::span<const std::string> names) {
  std::vector<std::pair<std::vector<char32_t>, const std::string*>> sorted;
  sorted.reserve(names.size());
  for (const std::string& name : names)
    if (!name.empty()) sorted.emplace_back(spellingCodePoints(name), &name);
  std::sort(sorted.begin(), sorted.end());
  nodes_.emplace_back();
  // Names in order share their prefix with the one before, so each new name
  // only extends the path of the last one, and the runes below one node
  // arrive in order: a new child is always its parent's last.
  std::vector<int> lastChild{-1};
  std::vector<int> path{0};
  const std::vector<char32_t>* previous = nullptr;
  for (const auto& [runes, name] : sorted) {
    if (previous && *previous == runes) continue;  // the same name again
    size_t shared = 0;
    if (previous)
      while (shared < previous->size() && shared < runes.size() && (*previous)[shared] == runes[shared]) ++shared;
    path.resize(shared + 1);
    for (size_t i = shared; i < runes.size(); ++i) {
      const int parent = path.back();
      const int node = static_cast<int>(nodes_.size());
      nodes_.push_back(Node{runes[i], -1, -1, -1});
      lastChild.push_back(-1);
      int& last = lastChild[static_cast<size_t>(parent)];
      if (last < 0)
        nodes_[static_cast<size_t>(parent)].firstChild = node;
      else
        nodes_[static_cast<size_t>(last)].nextSibling = node;
      last = node;
      path.push_back(node);
    }
    nodes_[static_cast<size_t>(path.back())].name = static_cast<int>(names_.size());
    names_.push_back(*name);
    maxDepth_ = std::max(maxDepth_, runes.size());
    previous = &runes;
  }
}

SpellingIndex::Closest SpellingIndex::closest(const std::vector<char32_t>& target) const {
  Closest out;
  const size_t m = target.size();
  // No name further than the largest limit a name within reach could have.
  const size_t limit = std::min(kLargestLimit, spellingDistanceLimit(m + kLargestLimit));
  const size_t depthLimit = std::min(m + limit, maxDepth_);
  const uint8_t over = static_cast<uint8_t>(limit + 1);
  const size_t width = 2 * limit + 1;
  // One row of the distance table per depth, only the band |i - j| <= limit.
  std::vector<uint8_t> rows((depthLimit + 1) * width, over);
  std::vector<char32_t> runes(depthLimit + 1, 0);
  auto cell = [&](size_t i, size_t j) -> uint8_t {
    if (j > m || j + limit < i || j > i + limit) return over;
    return rows[i * width + (j + limit - i)];
  };
  for (size_t j = 0; j <= std::min(m, limit); ++j) rows[j + limit] = static_cast<uint8_t>(j);

  // Nearest first: a walk that accepts distance `within` and no more, for
  // 1, 2, 3 in turn, so that the first one that meets a name is the last,
  // and a near name is found without visiting everything a far one would
  // need. Two names at the nearest distance are a tie: the walk stops there.
  std::vector<std::pair<int, size_t>> stack;  // node, depth
  for (size_t within = 1; within <= limit && out.names.empty(); ++within) {
    stack.clear();
    for (int child = nodes_[0].firstChild; child >= 0; child = nodes_[static_cast<size_t>(child)].nextSibling)
      stack.emplace_back(child, 1);
    while (!stack.empty() && out.names.size() < 2) {
      const auto [index, i] = stack.back();
      stack.pop_back();
      const Node& node = nodes_[static_cast<size_t>(index)];
      runes[i] = node.rune;
      uint8_t* row = &rows[i * width];
      std::fill(row, row + width, over);
      uint8_t rowMin = over;
      const size_t lo = i > limit ? i - limit : 0;
      const size_t hi = std::min(m, i + limit);
      for (size_t j = lo; j <= hi; ++j) {
        size_t d;
        if (j == 0) {
          d = i;
        } else {
          const size_t cost = node.rune == target[j - 1] ? 0 : 1;
          d = std::min({size_t{cell(i - 1, j)} + 1, size_t{cell(i, j - 1)} + 1, size_t{cell(i - 1, j - 1)} + cost});
          if (i >= 2 && j >= 2 && node.rune == target[j - 2] && runes[i - 1] == target[j - 1])
            d = std::min(d, size_t{cell(i - 2, j - 2)} + 1);
        }
        row[j + limit - i] = static_cast<uint8_t>(std::min<size_t>(d, over));
        rowMin = std::min(rowMin, row[j + limit - i]);
      }
      if (node.name >= 0) {
        const size_t d = cell(i, m);
        if (d == within && d <= spellingDistanceLimit(std::max(m, i)))
          out.names.push_back(names_[static_cast<size_t>(node.name)]);
      }
      // Deeper names cost at least the smallest cell of this row.
      if (rowMin > within || i >= depthLimit) continue;
      for (int child = node.firstChild; child >= 0; child = nodes_[static_cast<size_t>(child)].nextSibling)
        stack.emplace_back(child, i + 1);
    }
    out.distance = within;
  }
  return out;
}

std::string spellingSuggestion(std::string_view name, const SpellingIndex& index, std::span<const std::string> extra) {
  const std::vector<char32_t> target = spellingCodePoints(name);
  SpellingIndex::Closest closest = index.closest(target);
  std::vector<std::string_view> names = std::move(closest.names);
  size_t best = names.empty() ? std::numeric_limits<size_t>::max() : closest.distance;
  for (const std::string& candidate : extra) {
    if (candidate.empty() || candidate == name) continue;
    if (candidate.size() + spellingDistanceLimit(std::max(target.size(), candidate.size())) < target.size()) continue;
    const size_t limit = spellingDistanceLimit(std::max(target.size(), spellingCodePoints(candidate).size()));
    const size_t d = spellingDistanceWithin(name, candidate, limit);
    if (d > limit || d > best) continue;
    if (d < best) {
      best = d;
      names = {candidate};
    } else if (std::find(names.begin(), names.end(), std::string_view(candidate)) == names.end()) {
      names.push_back(candidate);
    }
  }
  return names.size() == 1 ? std::string(names[0]) : std::string();
}

}  // namespace tavrine::check
