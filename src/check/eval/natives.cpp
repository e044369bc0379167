// The namespaced builtin names: the native library's functions, the source
// functions the session serves from its own texts, and the expander's
// syntax builtins. Prefixes are tested before any exact name; no prefix
// starts another, so their order does not matter.
#include <array>
#include <string>
#include <vector>

#include "intrinsic/dispatch.h"
#include "check/eval/builtin_families.h"
#include "runtimecontract/natives.h"
#include "sourcelex/tokenizer.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using value::Value;

enum class PrefixHandler : uint8_t { None, Listed, Native, Source, Syntax };

struct Prefix {
  std::string_view text;
  PrefixHandler handler;
};

// How this road runs a namespace of the native table: most through the
// native library; math, grid and ray3d only for the names the table lists
// (any other is left to declared functions and constructors); the source
// functions from the session's own texts; no llm call at all.
PrefixHandler handlerOf(std::string_view prefix) {
  if (prefix == "math." || prefix == "grid." || prefix == "ray3d.") return PrefixHandler::Listed;
  if (prefix == "source.") return PrefixHandler::Source;
  if (prefix == "llm.") return PrefixHandler::None;
  return PrefixHandler::Native;
}

// The native table's namespaces this road runs, and the expander's own
// "syntax." after them.
std::vector<Prefix> prefixes() {
  std::vector<Prefix> out;
  for (const runtimecontract::NativeNamespace& ns : runtimecontract::nativeNamespaces())
    if (PrefixHandler handler = handlerOf(ns.prefix); handler != PrefixHandler::None) out.push_back({ns.prefix, handler});
  out.push_back({"syntax.", PrefixHandler::Syntax});
  return out;
}

// The native table is constant, so this is built before any caller runs.
const std::vector<Prefix> kPrefixes = prefixes();

BuiltinOutcome executeNative(std::string_view name, BuiltinArgs args, const Span& span) {
  intrinsic::NativeResult r = intrinsic::Execute(name, args);
  if (!r) return builtinFails(r.error().message, span);
  return builtinGives(std::move(*r));
}

BuiltinOutcome sourceBuiltin(Session& session, std::string_view rest, BuiltinArgs args, const Span& span) {
  if (rest == "paths") {
    if (!args.empty()) return builtinFails("source.paths expects no values", span);
    std::vector<Value> paths;
    paths.reserve(session.sources.size());
    for (const auto& [path, text] : session.sources) paths.push_back(value::makeString(path));
    return builtinGives(value::makeList(std::move(paths)));
  }
  if (rest == "read") {
    if (args.size() != 1) return builtinFails("source.read expects one path", span);
    const value::String* path = value::asString(args[0]);
    if (!path) return builtinFails("source.read expects a String path", span);
    auto it = session.sources.find(std::string(path->text()));
    if (it == session.sources.end())
      return builtinFails("source file is not available: " + std::string(path->text()), span);
    return builtinGives(value::makeString(it->second));
  }
  if (rest == "tokens") {
    if (args.size() != 3) return builtinFails("source.tokens expects a line, start, and end", span);
    const value::String* line = value::asString(args[0]);
    if (!line || !args[1].isInt() || !args[2].isInt() || args[1].asInt() < 0 || args[2].asInt() < args[1].asInt())
      return builtinFails("source.tokens expects a String and valid non-negative bounds", span);
    return builtinGives(sourcelex::sourceTokens(line->text(), args[1].asInt(), args[2].asInt())->Materialize());
  }
  return {};
}

}  // namespace

bool hasNamespacedPrefix(std::string_view name) {
  for (const Prefix& prefix : kPrefixes)
    if (name.starts_with(prefix.text)) return true;
  return false;
}

std::optional<BuiltinOutcome> namespacedBuiltin(Session& session, std::string_view name, BuiltinArgs args,
                                                const Span& span) {
  for (const Prefix& prefix : kPrefixes) {
    if (!name.starts_with(prefix.text)) continue;
    std::string_view rest = name.substr(prefix.text.size());
    switch (prefix.handler) {
      case PrefixHandler::Listed:
        // A name the native library does not know is no builtin here: the
        // dispatcher goes on to declared functions and constructors.
        if (!intrinsic::Arity(name)) return BuiltinOutcome{};
        return executeNative(name, args, span);
      case PrefixHandler::Native:
        return executeNative(name, args, span);
      case PrefixHandler::Source:
        return sourceBuiltin(session, rest, args, span);
      case PrefixHandler::Syntax:
        return syntaxBuiltin(session, name, args, span);
      case PrefixHandler::None: break;
    }
  }
  return std::nullopt;
}

}  // namespace tavrine::check
