// Sessions built from small source texts, for the tests of every part of
// the checking road.
//
//   checkLines({{"main.tvn", "def f [x]\n  x\n"}})  -> {} when it checks
//   sessionFromTexts(files)                         -> a session, or diagnostics
//   evalIn(session, "main.tvn", "f 2")             -> a value in a module's environment
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "check/eval/evaluator.h"
#include "check/session/construction.h"
#include "check/session/module_graph.h"
#include "check/session/module_values.h"
#include "phase0/syntax/reader.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;

using Files = std::map<std::string, std::string>;

// "path:line:column CODE message"; the path is empty for a diagnostic
// without one, line and column 0 for one without a span.
inline std::string describe(const Diagnostic& d) {
  return d.path + ":" + std::to_string(d.primary.start.line) + ":" + std::to_string(d.primary.start.column) + " " +
         d.code + " " + d.message;
}

// By path, position, code and message.
inline std::vector<Diagnostic> sortedDiagnostics(std::vector<Diagnostic> diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return std::tie(a.path, a.primary.start.offset, a.primary.start.line, a.primary.start.column, a.code, a.message) <
           std::tie(b.path, b.primary.start.offset, b.primary.start.line, b.primary.start.column, b.code, b.message);
  });
  return diagnostics;
}

inline std::vector<std::string> describeAll(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> lines;
  for (const Diagnostic& d : diagnostics) lines.push_back(describe(d));
  return lines;
}

inline SessionResult sessionFromTexts(const Files& files, std::string_view entry = "main.tvn", bool requireApp = false,
                                      const std::vector<std::string>& arguments = {}) {
  return newSessionFilesWithArguments(entry, files, requireApp, arguments);
}

// The sorted diagnostics of building the session; empty when it checks.
inline std::vector<Diagnostic> checkTexts(const Files& files, std::string_view entry = "main.tvn",
                                          bool requireApp = false, const std::vector<std::string>& arguments = {}) {
  return sortedDiagnostics(sessionFromTexts(files, entry, requireApp, arguments).diagnostics);
}

// The same, described: the form most tables compare.
inline std::vector<std::string> checkLines(const Files& files, std::string_view entry = "main.tvn",
                                           bool requireApp = false, const std::vector<std::string>& arguments = {}) {
  return describeAll(checkTexts(files, entry, requireApp, arguments));
}

// Evaluates `expression` (one line of source) in `module`'s environment.
// The parse is kept alive by the session.
inline EvalResult evalIn(Session& session, std::string_view module, std::string_view expression) {
  auto parsed = std::make_shared<ParseResult>(Parse(expression));
  if (!parsed->diagnostics.empty()) return EvalResult{{}, parsed->diagnostics.front()};
  session.formStorage.push_back(parsed);
  return evalBlock(session, std::span<const Form>(parsed->module->forms.data(), parsed->module->forms.size()),
                   moduleEnv(session, module));
}

// A constant's stored value, or null.
inline const value::Value* constantOf(const Session& session, std::string_view qualifiedName) {
  auto it = session.constants.find(qualifiedName);
  return it == session.constants.end() ? nullptr : &it->second;
}

}  // namespace tavrine::check::testing
