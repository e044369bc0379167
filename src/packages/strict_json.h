// Strict reading of the package layer's JSON files: one value decoded into
// a described record (unknown keys refused, keys matched whatever their
// letter case, null leaving a field empty), then only white space.
#pragma once

#include <string>
#include <string_view>

#include "jsonvalue/record.h"
#include "support/error.h"
#include "support/files.h"

namespace tavrine::packages {

// Decodes the first JSON value of `text` into `out`. Gives true when
// anything but white space follows it; decoding errors unchanged.
template <class T>
Result<bool> decodeFirstValue(std::string_view text, T& out) {
  auto parsed = jsonvalue::ParseTree(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  jsonvalue::DecodeContext ctx(jsonvalue::DecodeOptions{});
  if (auto r = jsonvalue::decodeNode(parsed->tree.root(), out, ctx); !r)
    return std::unexpected(std::move(r.error()));
  return parsed->trailing.has_value();
}

// `readJSON`: the whole file, one value, nothing after it but white space
// ("JSON contains trailing data").
template <class T>
Result<void> readJSON(const std::string& path, T& out) {
  auto text = files::readFile(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto trailing = decodeFirstValue(*text, out);
  if (!trailing) return std::unexpected(std::move(trailing.error()));
  if (*trailing) return fail("JSON contains trailing data");
  return {};
}

}  // namespace tavrine::packages
