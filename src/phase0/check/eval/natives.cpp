// The namespaced builtin names: the native library's functions, the source
// functions the session serves from its own texts, and the expander's
// syntax builtins. Prefixes are tested in a fixed order, before any exact
// name.
#include <array>
#include <string>
#include <vector>

#include "intrinsic/dispatch.h"
#include "phase0/check/eval/builtin_families.h"
#include "sourcelex/tokenizer.h"
#include "value/plain.h"

namespace tavrine::phase0 {

namespace {

using value::Value;

// Routes a dotted builtin name to its handler by the first prefix it starts with. Natives are run
// by the intrinsic library under their full name, source functions read the texts held by the
// session, and syntax names go to syntaxBuiltin. The answer has three forms that callers must keep
// apart: nullopt when no prefix fits, an empty outcome when the prefix fits but the name is not
// served, and otherwise a value or a failure.
enum class PrefixHandler : uint8_t { Math, Native, Grid, Source, Ray3D, Syntax };

struct Prefix {
  std::string_view text;
  PrefixHandler handler;
};

// The dot is part of the text, so mathx does not match math. The array size must equal the number
// of entries: a spare one would have an empty text, which every name starts with.
constexpr std::array<Prefix, 10> kPrefixes = {{
    {"math.", PrefixHandler::Math},     {"archive.", PrefixHandler::Native}, {"dicts.", PrefixHandler::Native},
    {"strings.", PrefixHandler::Native}, {"grid.", PrefixHandler::Grid},      {"source.", PrefixHandler::Source},
    {"ray3d.", PrefixHandler::Ray3D},   {"server.", PrefixHandler::Native},  {"testing.", PrefixHandler::Native},
    {"syntax.", PrefixHandler::Syntax},
}};

BuiltinOutcome executeNative(std::string_view name, BuiltinArgs args, const Span& span) {
  intrinsic::NativeResult r = intrinsic::Execute(name, args);
  // The library's error brings a message but no place, so the span of the call is added here.
  if (!r) return builtinFails(r.error().message, span);
  return builtinGives(std::move(*r));
}

BuiltinOutcome sourceBuiltin(Session& session, std::string_view rest, BuiltinArgs args, const Span& span) {
  if (rest == "paths") {
    if (!args.empty()) return builtinFails("source.paths expects no values", span);
    std::vector<Value> paths;
    paths.reserve(session.sources.size());
    // Paths come in the order of the session's table, and each can be passed back to source.read
    // as it is.
    for (const auto& [path, text] : session.sources) paths.push_back(value::makeString(path));
    return builtinGives(value::makeList(std::move(paths)));
  }
  if (rest == "read") {
    if (args.size() != 1) return builtinFails("source.read expects one path", span);
    const value::String* path = value::asString(args[0]);
    if (!path) return builtinFails("source.read expects a String path", span);
    // An exact lookup in the texts the session holds; the path is not normalized and no file is
    // opened.
    auto it = session.sources.find(std::string(path->text()));
    if (it == session.sources.end())
      return builtinFails("source file is not available: " + std::string(path->text()), span);
    return builtinGives(value::makeString(it->second));
  }
  if (rest == "tokens") {
    if (args.size() != 3) return builtinFails("source.tokens expects a line, start, and end", span);
    const value::String* line = value::asString(args[0]);
    // The Int tests come before asInt is used. Start 0 with end 0 passes and start 3 with end 2
    // fails; the length of the line is not compared here.
    if (!line || !args[1].isInt() || !args[2].isInt() || args[1].asInt() < 0 || args[2].asInt() < args[1].asInt())
      return builtinFails("source.tokens expects a String and valid non-negative bounds", span);
    return builtinGives(sourcelex::sourceTokens(line->text(), args[1].asInt(), args[2].asInt())->Materialize());
  }
  // An unknown source name gives the empty outcome and not a failure.
  return {};
}

}  // namespace

// Tests the prefix alone, so a name may pass here and still get an empty outcome from
// namespacedBuiltin.
bool hasNamespacedPrefix(std::string_view name) {
  for (const Prefix& prefix : kPrefixes)
    if (name.starts_with(prefix.text)) return true;
  return false;
}

std::optional<BuiltinOutcome> namespacedBuiltin(Session& session, std::string_view name, BuiltinArgs args,
                                                const Span& span) {
  for (const Prefix& prefix : kPrefixes) {
    if (!name.starts_with(prefix.text)) continue;
    // The part after the prefix, used by the ray3d and source cases; the native and syntax
    // handlers get the full name.
    std::string_view rest = name.substr(prefix.text.size());
    switch (prefix.handler) {
      case PrefixHandler::Math:
      case PrefixHandler::Grid:
        // A name the native library does not know is no builtin here: the
        // dispatcher goes on to declared functions and constructors.
        if (!intrinsic::Arity(name)) return BuiltinOutcome{};
        return executeNative(name, args, span);
      case PrefixHandler::Native:
        // Unlike math and grid, these prefixes skip the Arity test, so whatever Execute reports
        // for the name becomes the outcome.
        return executeNative(name, args, span);
      case PrefixHandler::Ray3D:
        // Just these three names are served under ray3d; any other gives an empty outcome without
        // asking the library.
        if (rest != "cast-view" && rest != "cast-frame" && rest != "frame-hits-cell?") return BuiltinOutcome{};
        return executeNative(name, args, span);
      case PrefixHandler::Source:
        return sourceBuiltin(session, rest, args, span);
      case PrefixHandler::Syntax:
        return syntaxBuiltin(session, name, args, span);
    }
  }
  return std::nullopt;
}

}  // namespace tavrine::phase0
