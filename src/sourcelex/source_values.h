// The values of "source.tokens": token strings, tokens and token lists.
// Immutable once made; a finished list may be shared between runs and
// threads (the cache makes it shared before it hands it out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value/foreign.h"
#include "value/plain.h"

namespace tavrine::sourcelex {

// A token's kind or text; the machine treats it as a String everywhere.
class TokenString final : public value::SourceTokenValue {
 public:
  explicit TokenString(std::string text)
      : SourceTokenValue(value::ObjectKind::SourceTokenString), Value(std::move(text)) {}
  std::string_view text() const { return Value; }
  value::Value materialize() const override;
  std::string_view tokenText() const override { return Value; }

  const std::string Value;
};

class Token final : public value::SourceTokenValue {
 public:
  Token(int64_t column, value::Ref<TokenString> kind, value::Ref<TokenString> text)
      : SourceTokenValue(value::ObjectKind::SourceToken),
        Column(column), Kind(std::move(kind)), Text(std::move(text)) {}

  // {"column": Int, "kind": String, "text": String}
  value::Value materialize() const override;
  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;

  const int64_t Column;
  const value::Ref<TokenString> Kind;
  const value::Ref<TokenString> Text;
};

// The tokens of one line window, in line order. To the machine it is a
// Vector whose elements are references to its tokens.
class Tokens final : public value::SourceTokenValue {
 public:
  Tokens() : SourceTokenValue(value::ObjectKind::SourceTokenList) {}

  size_t Len() const { return items_.size(); }
  const Token& at(size_t i) const { return *items_[i]; }
  // Element i as a register value (a reference to the token).
  value::Value element(size_t i) const;
  // A list of Dicts with "column", "kind" and "text".
  value::Value Materialize() const;
  value::Value materialize() const override { return Materialize(); }
  size_t tokenCount() const override { return items_.size(); }
  value::Value token(size_t i) const override { return element(i); }
  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;

  // Filled by the tokeniser before the list is handed out.
  void reserve(size_t n) { items_.reserve(n); }
  void push(value::Ref<Token> token);
  // Heap bytes held by the list, for the cache's memory bound.
  size_t approximateBytes() const { return bytes_; }

 private:
  std::vector<value::Ref<Token>> items_;
  size_t bytes_ = sizeof(Tokens);
};

// The token kind names as shared, immortal token strings.
enum class TokenKind : uint8_t {
  String, Comment, Number, Property, Operator, Punctuation,
  Keyword, Tag, Builtin, Literal, Type, Plain,
};
const value::Ref<TokenString>& kindString(TokenKind kind);
// The kind of a word as `Kind` names it.
TokenKind wordTokenKind(std::string_view word);

// Record-style field access on a token: "column", "kind" or "text";
// nullopt for any other value or field name.
std::optional<value::Value> sourceTokenField(const value::Value& v, std::string_view field);

// A token string as its String, a token as its Dict, a token list as a
// list of Dicts; any other value unchanged.
value::Value materializeSourceValue(const value::Value& v);

}  // namespace tavrine::sourcelex
