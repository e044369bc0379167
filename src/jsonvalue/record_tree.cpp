#include "jsonvalue/record_tree.h"

#include <cmath>

#include "jsonvalue/grammar.h"

namespace tavrine::jsonvalue {

namespace {

// Appends nodes in pre-order; a container's children collect on a scratch
// stack and move into one contiguous run when it closes.
class TreeSink {
 public:
  TreeSink(JsonTree& tree, NumberRule rule) : tree_(tree), rule_(rule) {}

  Result<void> stringValue(detail::Decoder& d) {
    auto text = d.stringValue(buffer_);
    if (!text) return std::unexpected(std::move(text.error()));
    JsonTree::Node node;
    node.kind = JsonKind::String;
    if (text->size() >= JsonTree::kOwnedText) {
      // Decoded into the buffer: the buffer itself becomes the string,
      // unless much of its room is left over (escapes take more room than
      // they leave), which is not kept for as long as the text is.
      if (text->data() == buffer_.data()) {
        if (buffer_.capacity() - buffer_.size() > buffer_.size() / 8) buffer_.shrink_to_fit();
        tree_.ownedTexts.push_back(std::move(buffer_));
      } else {
        tree_.ownedTexts.emplace_back(*text);
      }
      buffer_ = std::string();
      tree_.texts.emplace_back(JsonTree::kOwned, tree_.ownedTexts.size() - 1);
      node.text = static_cast<uint32_t>(tree_.texts.size() - 1);
    } else {
      node.text = addText(*text);
    }
    add(node);
    return {};
  }
  Result<void> number(detail::Decoder& d) {
    // Each number keeps its literal: a request id is answered under the
    // text it was sent as, which no Int or Float holds for every id.
    const size_t start = d.index;
    auto literal = [&] { return addText(d.source.substr(start, d.index - start)); };
    auto onInt = [&](int64_t i) {
      JsonTree::Node node;
      node.kind = JsonKind::Int;
      node.integer = i;
      node.floating = static_cast<double>(i);
      node.text = literal();
      add(node);
    };
    auto onFloat = [&](double x) {
      JsonTree::Node node;
      node.kind = JsonKind::Float;
      node.floating = x;
      node.text = literal();
      add(node);
    };
    if (rule_ == NumberRule::Strict) return detail::strictNumber(d, onInt, onFloat);
    return detail::wideNumber(d, onInt, onFloat, [&](bool negative) {
      JsonTree::Node node;
      node.kind = JsonKind::Float;
      node.floating = negative ? -HUGE_VAL : HUGE_VAL;
      node.outOfRange = true;
      node.text = literal();
      add(node);
    });
  }
  void literal(int kind) {
    JsonTree::Node node;
    node.kind = kind == 0 ? JsonKind::Null : JsonKind::Bool;
    node.boolean = kind == 2;
    add(node);
  }
  bool packedArray(detail::Decoder&) { return false; }
  void beginArray() { begin(JsonKind::Array); }
  void beginObject() { begin(JsonKind::Object); }
  void endArray() { end(); }
  void endObject() { end(); }
  void key(std::string_view k) { pendingKey_ = addText(k); }

 private:
  struct Open {
    uint32_t node;
    size_t scratchStart;
  };

  uint32_t addText(std::string_view text) {
    tree_.texts.emplace_back(tree_.textBytes.size(), text.size());
    tree_.textBytes.append(text);
    return static_cast<uint32_t>(tree_.texts.size() - 1);
  }

  uint32_t add(const JsonTree::Node& node) {
    const auto index = static_cast<uint32_t>(tree_.nodes.size());
    tree_.nodes.push_back(node);
    if (!open_.empty()) scratch_.push_back({index, pendingKey_});
    return index;
  }

  void begin(JsonKind kind) {
    JsonTree::Node node;
    node.kind = kind;
    const uint32_t index = add(node);
    open_.push_back(Open{index, scratch_.size()});
  }

  void end() {
    const Open o = open_.back();
    open_.pop_back();
    JsonTree::Node& node = tree_.nodes[o.node];
    node.first = static_cast<uint32_t>(tree_.children.size());
    node.count = static_cast<uint32_t>(scratch_.size() - o.scratchStart);
    for (size_t k = o.scratchStart; k < scratch_.size(); ++k) {
      tree_.children.push_back(scratch_[k].first);
      tree_.keys.push_back(scratch_[k].second);
    }
    scratch_.resize(o.scratchStart);
  }

  JsonTree& tree_;
  NumberRule rule_;
  std::vector<Open> open_;
  std::vector<std::pair<uint32_t, uint32_t>> scratch_;  // node, key text
  uint32_t pendingKey_ = 0;
  std::string buffer_;
};

}  // namespace

std::string JsonTree::takeText(uint32_t node) {
  const uint32_t text = nodes[node].text;
  if (nodes[node].kind != JsonKind::String || texts[text].first != kOwned) return std::string(textAt(text));
  return std::move(ownedTexts[texts[text].second]);
}

JsonKind JsonNode::kind() const { return tree_->nodes[index_].kind; }
bool JsonNode::boolean() const { return tree_->nodes[index_].boolean; }
int64_t JsonNode::integer() const { return tree_->nodes[index_].integer; }
double JsonNode::number() const { return tree_->nodes[index_].floating; }
bool JsonNode::outOfRange() const { return tree_->nodes[index_].outOfRange; }
std::string_view JsonNode::text() const { return tree_->textAt(tree_->nodes[index_].text); }
size_t JsonNode::size() const { return tree_->nodes[index_].count; }
JsonNode JsonNode::element(size_t i) const {
  return JsonNode(tree_, tree_->children[tree_->nodes[index_].first + i]);
}
std::string_view JsonNode::key(size_t i) const {
  return tree_->textAt(tree_->keys[tree_->nodes[index_].first + i]);
}

Result<ParsedTree> ParseTree(std::string_view text, NumberRule rule) {
  ParsedTree parsed;
  // Decoded strings are rarely longer than their JSON form: one guess, one
  // allocation, for most texts (what strings of their own leave unused is
  // never touched).
  parsed.tree.textBytes.reserve(text.size());
  TreeSink sink(parsed.tree, rule);
  detail::Decoder d{text, 0};
  d.skipSpace();
  if (d.atEnd()) return d.failHere("expected a value");
  auto r = detail::walkValue(d, sink);
  if (!r) return std::unexpected(std::move(r.error()));
  d.skipSpace();
  if (!d.atEnd()) {
    const char c = d.peek();
    parsed.trailing = (c == ']' || c == '}')
                          ? detail::errorAt(d.index, std::string("unexpected '") + c + "' after the value")
                          : Error("JSON contains trailing values");
  }
  return parsed;
}

}  // namespace tavrine::jsonvalue
