// Stand-ins for the value forms that higher packages define.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helpers.h"
#include "value/foreign.h"
#include "value/public_values.h"

namespace tavrine::value::testing {

// A lazy JSON array or object over plain values.
class FakeLazyJson final : public LazyJson {
 public:
  // plain must be a List or a Map: length() treats whatever is not a List as a Map. packed is not
  // compared with plain, so a caller that passes both must keep them in step.
  explicit FakeLazyJson(Value plain, std::vector<int64_t> packed = {})
      : plain_(std::move(plain)), packed_(std::move(packed)) {}
  bool isArray() const override { return plain_.is(ObjectKind::List); }
  bool isObject() const override { return plain_.is(ObjectKind::Map); }
  size_t length() const override {
    return isArray() ? asList(plain_)->items.size() : asMap(plain_)->entries.size();
  }
  // Needs isArray() to hold and i to be below length().
  Value index(size_t i) const override { return asList(plain_)->items[i]; }
  // A missing key gives nullopt, which stays distinct from a key that is present with a nil value.
  std::optional<Value> field(std::string_view key) const override {
    const Value* v = asMap(plain_)->find(key);
    return v ? std::optional<Value>(*v) : std::nullopt;
  }
  Value materialize() const override { return plain_; }
  // The span points into packed_, so it is valid only while this object lives. With no packed
  // integers the answer is false and out is left as it was.
  bool packedIntegers(std::span<const int64_t>& out) const override {
    if (packed_.empty()) return false;
    out = packed_;
    return true;
  }
  // As the parser's own references write theirs: the plain form's text.
  bool writeJson(json::Writer& w, size_t limit) const override {
    writeRegisterJson(w, plain_, limit);
    return true;
  }
  void forEachChild(void (*visit)(const Object*, void*), void* context) const override {
    // Only plain_ can hold an object, since packed_ is bare integers; a plain value without an
    // object has nothing to visit.
    if (Object* o = plain_.object()) visit(o, context);
  }

 private:
  Value plain_;
  std::vector<int64_t> packed_;
};

class FakeTokenString final : public SourceTokenValue {
 public:
  explicit FakeTokenString(std::string text) : SourceTokenValue(ObjectKind::SourceTokenString), text_(std::move(text)) {}
  Value materialize() const override { return makeString(text_); }
  // A view into text_, valid only as long as this token lives.
  std::string_view tokenText() const override { return text_; }

 private:
  std::string text_;
};

class FakeToken final : public SourceTokenValue {
 public:
  FakeToken(int64_t column, std::string kind, std::string text)
      : SourceTokenValue(ObjectKind::SourceToken), column_(column), kind_(std::move(kind)), text_(std::move(text)) {}
  Value materialize() const override { return M({{"column", I(column_)}, {"kind", S(kind_)}, {"text", S(text_)}}); }

 private:
  int64_t column_;
  std::string kind_, text_;
};

class FakeTokenList final : public SourceTokenValue {
 public:
  explicit FakeTokenList(std::vector<Ref<FakeToken>> tokens)
      : SourceTokenValue(ObjectKind::SourceTokenList), tokens_(std::move(tokens)) {}
  // Turns every token into a plain Dict, while token() hands out the token object itself, still
  // unmaterialised.
  Value materialize() const override {
    std::vector<Value> items;
    for (const auto& t : tokens_) items.push_back(t->materialize());
    return makeList(std::move(items));
  }
  size_t tokenCount() const override { return tokens_.size(); }
  Value token(size_t i) const override { return Value::object(tokens_[i]); }

 private:
  std::vector<Ref<FakeToken>> tokens_;
};

// Returns the list it was given, so a test chooses what the frame flattens to.
class FakeRayFrame final : public RayFrameValue {
 public:
  explicit FakeRayFrame(Value flat) : flat_(std::move(flat)) {}
  Value flatList() const override { return flat_; }

 private:
  Value flat_;
};

}  // namespace tavrine::value::testing
