// The declaration compilers of the four registration passes. Each takes
// one top-level form and the path of the module holding it, enters its
// declaration into the session's tables, and returns one diagnostic
// without a module path (the pass adds it) or none.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// Pass 1.
std::optional<Diagnostic> compileRecord(Session& session, const Form& form, std::string_view module);
std::optional<Diagnostic> compileVariant(Session& session, const Form& form, std::string_view module);
std::optional<Diagnostic> compileProtocol(Session& session, const Form& form, std::string_view module);

// Pass 2.
std::optional<Diagnostic> compileFunction(Session& session, const Form& form, std::string_view module);
std::optional<Diagnostic> compileTest(Session& session, const Form& form, std::string_view module);
std::optional<Diagnostic> compileAsyncFunction(Session& session, const Form& form, std::string_view module);
std::optional<Diagnostic> compileIntrinsic(Session& session, const Form& form, std::string_view module);

// Pass 3: evaluates the constant's value at once, in its module's environment.
std::optional<Diagnostic> compileConstant(Session& session, const Form& form, std::string_view module);

// Pass 4 (with `compileApp` of the application model).
std::optional<Diagnostic> compileImplement(Session& session, const Form& form, std::string_view module);

// Whether an `implement` form may name `type`: an implementation built-in
// other than "Number", or a record or variant of the session.
bool knownImplementationType(const Session& session, std::string_view type);

// One module of the intrinsic groups: the standard module that may declare
// them, the prefix of their native names and the names themselves.
struct IntrinsicGroup {
  std::string module;        // "std/math.tvn"
  std::string_view prefix;   // "math."
  std::vector<std::string_view> names;
};
// The ten groups, read from the native table.
std::span<const IntrinsicGroup> intrinsicGroups();

}  // namespace tavrine::check
