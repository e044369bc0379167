// A parsed JSON text that keeps every object member in text order,
// repeated keys included: the form strict record decoding walks, since a
// repeated key is decoded again over the earlier one in the order written.
// Flat tables, so neither building nor freeing a deep text recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"

namespace tavrine::jsonvalue {

class JsonTree;

enum class JsonKind : uint8_t { Null, Bool, Int, Float, String, Array, Object };

// One node of a JsonTree; valid while the tree lives.
class JsonNode {
 public:
  JsonNode(const JsonTree* tree, uint32_t index) : tree_(tree), index_(index) {}

  JsonKind kind() const;
  bool boolean() const;
  int64_t integer() const;
  double number() const;  // an Int or a Float as a Float
  // A Float beyond the Float range, read under NumberRule::Wide; its
  // number() is an infinity that no decoder hands on.
  bool outOfRange() const;
  // Strings: the decoded text; numbers: the literal as it was written.
  std::string_view text() const;
  // The tree the node is of.
  const JsonTree* tree() const { return tree_; }
  uint32_t index() const { return index_; }
  // Arrays: elements; objects: members in text order, repeats included.
  size_t size() const;
  JsonNode element(size_t i) const;
  std::string_view key(size_t i) const;  // objects only

 private:
  const JsonTree* tree_;
  uint32_t index_;
};

class JsonTree {
 public:
  struct Node {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double floating = 0;
    bool outOfRange = false;
    uint32_t text = 0;   // strings, and numbers' literals: index into texts
    uint32_t first = 0;  // containers: their run in children/keys
    uint32_t count = 0;
  };

  JsonNode root() const { return JsonNode(this, 0); }

  // Text i: texts[i].second bytes of textBytes from texts[i].first. One
  // buffer for all strings and keys, not one allocation each: a large
  // text (the documentation corpus) parses in half the time. A string of
  // kOwnedText bytes or more is a string of its own instead (first is
  // kOwned, second its place in ownedTexts), decoded straight into it, so
  // that a reader can take it over rather than copy it (an editor's
  // document of megabytes, sent whole at every change).
  static constexpr size_t kOwnedText = 64 * 1024;
  static constexpr size_t kOwned = SIZE_MAX;
  std::string_view textAt(uint32_t i) const {
    if (texts[i].first == kOwned) return ownedTexts[texts[i].second];
    return std::string_view(textBytes).substr(texts[i].first, texts[i].second);
  }
  // The text of a string node, moved out when it is a string of its own
  // (the node then reads as empty) and copied otherwise.
  std::string takeText(uint32_t node);

  std::vector<Node> nodes;
  std::string textBytes;
  std::vector<std::pair<size_t, size_t>> texts;
  std::vector<std::string> ownedTexts;
  std::vector<uint32_t> children;
  std::vector<uint32_t> keys;  // parallel to children: text index of the key
};

// One JSON value at the start of `text` (after blanks), checked by the
// same grammar as Parse, with whatever follows it judged separately:
// `trailing` holds "JSON contains trailing values" when a further value or
// any other byte but ']' or '}' follows, and a syntax error for a stray
// ']' or '}'; it is empty when only blanks follow.
struct ParsedTree {
  JsonTree tree;
  std::optional<Error> trailing;
};

// How numbers outside the Int and Float ranges are read. Strict (files:
// manifests, lock files, configuration) refuses the whole text. Wide (the
// protocol servers' messages) keeps the message readable, since a client
// may put such a number anywhere, in a member nobody reads included: an
// integer outside the signed 64-bit range becomes the nearest Float (as a
// JavaScript client means 9223372036854776000), and a Float beyond the
// range (1e999) becomes a node that refuses to decode, so only a field
// that takes it fails, naming the field.
enum class NumberRule { Strict, Wide };
Result<ParsedTree> ParseTree(std::string_view text, NumberRule rule = NumberRule::Strict);

}  // namespace tavrine::jsonvalue
