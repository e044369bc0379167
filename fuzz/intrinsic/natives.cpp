// Runs every native on arguments decoded from the input, and tokenises the
// input as a source line; nothing may crash, and a failure always carries a
// message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "intrinsic/dispatch.h"
#include "runtimecontract/natives.h"
#include "sourcelex/tokenizer.h"

namespace {

using tavrine::value::Value;

// Tokenises the raw input first and checks the tokens, then reads the same bytes again from the
// start through a cursor: the first byte picks a native, and the rest become its arguments. The
// cursor is shared by reference through the recursive decoding, so each value starts where the
// last one stopped. Past the end it yields zeros, which decode to the default value, so short
// inputs still fill every argument.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  // Sign-extends one byte, giving -128 to 127: 0xFF becomes -1.
  int64_t small() { return static_cast<int8_t>(byte()); }
};

Value decode(Reader& r, int depth) {
  switch (r.byte() % 9) {
    case 0: return Value();
    case 1: return Value::boolean(r.byte() & 1);
    case 2: return Value::integer(r.small());
    case 3: return Value::integer(r.byte() & 1 ? INT64_MAX : INT64_MIN);
    case 4: {
      static const double kFloats[] = {0.0, -0.0, 0.5, 1.5, -2.5, 1e308, 1e-320, 3.0};
      return Value::floating(kFloats[r.byte() % 8]);
    }
    case 5: return Value::floating(r.byte() & 1 ? __builtin_nan("") : __builtin_inf());
    case 6: {
      std::string s;
      for (uint8_t n = r.byte() % 12; n > 0; --n) s += static_cast<char>(r.byte());
      return tavrine::value::makeString(std::move(s));
    }
    case 7: {
      std::vector<Value> items;
      // Nesting stops here: a list at depth 4 comes out empty and does not read its count byte.
      if (depth < 4)
        for (uint8_t n = r.byte() % 10; n > 0; --n) items.push_back(decode(r, depth + 1));
      return tavrine::value::makeList(std::move(items));
    }
    default: {
      tavrine::value::Map::Entries entries;
      // Only keys a to d occur, so a repeated key replaces the earlier entry.
      if (depth < 4)
        for (uint8_t n = r.byte() % 4; n > 0; --n) entries.insert_or_assign(std::string(1, char('a' + r.byte() % 4)), decode(r, depth + 1));
      return tavrine::value::makeMap(std::move(entries));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto tokens = tavrine::sourcelex::sourceTokens(line, size % 7, size % 7 + 60);
  // Starts below zero so that a first token at column 0 passes the strictly increasing check.
  int64_t lastColumn = -1;
  for (size_t i = 0; i < tokens->Len(); ++i) {
    const auto& t = tokens->at(i);
    if (t.Column <= lastColumn || t.Text->text().empty()) std::abort();
    lastColumn = t.Column;
  }

  Reader r{data, size};
  const uint8_t pick = r.byte();
  std::vector<std::string> names;
  for (const auto& ns : tavrine::runtimecontract::nativeNamespaces())
    for (const auto& e : ns.entries) names.push_back(std::string(ns.prefix) + std::string(e.name));
  // The index follows table order, so adding a native can change which one a saved input runs.
  const std::string& name = names[pick % names.size()];
  std::vector<Value> args;
  for (int n = *tavrine::intrinsic::Arity(name); n > 0; --n) args.push_back(decode(r, 0));
  auto result = name.starts_with("source.")
                    ? tavrine::intrinsic::ExecuteSource(name, args, {{"a.tvn", "let a 1"}})
                    : tavrine::intrinsic::ExecuteCompact(name, args);
  if (!result && result.error().text().empty()) std::abort();
  return 0;
}
