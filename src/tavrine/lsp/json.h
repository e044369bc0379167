// The values the server sends: small trees built by the adapters, whose
// objects are written with their members sorted by name, compact, by the
// system's JSON writer. A tree's shape is fixed by the server (a handful of
// levels); anything that can nest as deep as outside input allows arrives
// already encoded, as raw text, so neither building, writing nor freeing a
// tree recurses deeper than the server's own shapes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"
#include "tavrine/lsp/positions.h"

namespace tavrine::lsp {

class Json {
 public:
  enum class Kind { Null, Bool, Int, String, Array, Object, Raw };
  using Member = std::pair<std::string, Json>;

  Json() = default;
  static Json boolean(bool b);
  static Json integer(int64_t n);
  static Json string(std::string text);
  static Json array(std::vector<Json> items = {});
  static Json object(std::vector<Member> members = {});
  // Text that is already JSON, spliced in as it stands.
  static Json raw(std::string text);

  Kind kind() const { return kind_; }
  // Adds a member to an object (the writer sorts them) or an element to an
  // array; returns *this for chaining.
  Json& set(std::string name, Json value);
  Json& push(Json value);
  size_t size() const { return items_.size(); }
  const std::vector<Json>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }
  bool flag() const { return integer_ != 0; }
  int64_t number() const { return integer_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_ = Kind::Null;
  int64_t integer_ = 0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<Member> members_;
};

// Compact JSON, members of every object in ascending byte order of their
// names; "<", ">" and "&" escaped as the system's writer does.
std::string encodeJson(const Json& value);

Json positionJson(const lspPosition& p);
Json rangeJson(const lspRange& r);

}  // namespace tavrine::lsp
