/*
 * Builds the token values that source.tokens gives to running programs and turns them into plain
 * values on demand. A list refers to its tokens, and each token to its kind and text strings;
 * materialize follows those same references down to build ordinary strings, maps and lists. Kind
 * strings come from one table that lives as long as the process.
 */
#include "sourcelex/source_values.h"

#include <array>

#include "sourcelex/word_kind.h"

namespace tavrine::sourcelex {

using value::Value;

Value TokenString::materialize() const { return value::makeString(Value); }

Value Token::materialize() const {
  value::Map::Entries entries;
  entries.emplace("column", Value::integer(Column));
  entries.emplace("kind", Kind->materialize());
  entries.emplace("text", Text->materialize());
  return value::makeMap(std::move(entries));
}

void Token::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  visit(Kind.get(), context);
  visit(Text.get(), context);
}

Value Tokens::element(size_t i) const { return Value::object(items_[i]); }

Value Tokens::Materialize() const {
  std::vector<Value> out;
  out.reserve(items_.size());
  for (const auto& token : items_) out.push_back(token->materialize());
  return value::makeList(std::move(out));
}

void Tokens::forEachChild(void (*visit)(const value::Object*, void*), void* context) const {
  for (const auto& token : items_) visit(token.get(), context);
}

void Tokens::push(value::Ref<Token> token) {
  // This reads the text's capacity through `token`, so it has to come before the move below. The
  // kind string is not counted, since the scanner takes it from the shared table.
  bytes_ += sizeof(value::Ref<Token>) + sizeof(Token) + sizeof(TokenString) +
            token->Text->Value.capacity();
  items_.push_back(std::move(token));
}

const value::Ref<TokenString>& kindString(TokenKind kind) {
  static const std::array<value::Ref<TokenString>, 12> strings = [] {
    // The order must follow the enumerators of TokenKind, whose value is the index: Keyword is 6
    // and finds "keyword". A kind added to one has to be added to the other at the same place.
    constexpr std::array<std::string_view, 12> names{
        "string", "comment", "number", "property", "operator", "punctuation",
        "keyword", "tag", "builtin", "literal", "type", "plain"};
    std::array<value::Ref<TokenString>, 12> made;
    for (size_t i = 0; i < names.size(); ++i) {
      made[i] = value::make<TokenString>(std::string(names[i]));
      made[i]->makeImmortal();
    }
    return made;
  }();
  return strings[static_cast<size_t>(kind)];
}

TokenKind wordTokenKind(std::string_view word) {
  std::string_view kind = Kind(word);
  // The first letter settles the kind except for "tag" and "type", which the default case tells
  // apart. Reading it needs a non-empty answer from Kind.
  switch (kind[0]) {
    case 'k': return TokenKind::Keyword;
    case 'b': return TokenKind::Builtin;
    case 'l': return TokenKind::Literal;
    case 'p': return TokenKind::Plain;
    default: return kind == "tag" ? TokenKind::Tag : TokenKind::Type;
  }
}

std::optional<Value> sourceTokenField(const Value& v, std::string_view field) {
  if (!v.is(value::ObjectKind::SourceToken)) return std::nullopt;
  const auto* token = v.as<Token>();
  if (field == "column") return Value::integer(token->Column);
  if (field == "kind") return Value::object(token->Kind);
  if (field == "text") return Value::object(token->Text);
  return std::nullopt;
}

Value materializeSourceValue(const Value& v) {
  if (v.is(value::ObjectKind::SourceTokenString) || v.is(value::ObjectKind::SourceToken) ||
      v.is(value::ObjectKind::SourceTokenList))
    return v.as<value::SourceTokenValue>()->materialize();
  return v;
}

}  // namespace tavrine::sourcelex
