/*
 * Decides whether a whole module is acceptable and reports the first rule it breaks. Version and
 * feature gates run first, then sources, table sizes and the entry index, then constants, then
 * each function's header followed by its code, and last the application metadata. Cheap limits
 * come before the loops they bound, and a function's header is checked before its code because the
 * instruction checks rely on its register and location counts. The module is only read; the one
 * piece of state carried between functions is the set of names already seen.
 */
#include "bytecode/validate.h"

#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "bytecode/validate_instruction.h"
#include "runtimecontract/host_tasks.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace tavrine::bytecode {
namespace {

// The size test comes first, so oversized text is never scanned as UTF-8. Empty text passes, and
// callers that need something there test for empty themselves.
bool validText(std::string_view s) { return s.size() <= kMaxStringBytes && utf8::isValid(s); }

Result<void> checkSources(const Module& m) {
  if (m.Sources.size() > kMaxSources)
    return fail(fmt::format("source count {} exceeds limit {}", m.Sources.size(), kMaxSources));
  // A source may have empty text but not an empty path.
  for (const auto& [path, text] : m.Sources)
    if (path.empty() || !validText(path) || !validText(text))
      return fail(fmt::format("source {} has invalid path or content", quote(path)));
  return {};
}

Result<void> checkConstants(const Module& m) {
  for (size_t i = 0; i < m.Constants.size(); ++i) {
    const Constant& c = m.Constants[i];
    // The enum can hold a byte that names no kind, so the number is tested before the kind is used
    // to choose a rule.
    auto kind = static_cast<uint8_t>(c.Kind);
    if (kind > kLastConstantKind) return fail(fmt::format("constant {} has unknown kind {}", i, kind));
    if (c.Kind == ConstantKind::String) {
      if (c.String.size() > kMaxStringBytes)
        return fail(fmt::format("constant {} string exceeds {} bytes", i, kMaxStringBytes));
      if (!utf8::isValid(c.String)) return fail(fmt::format("constant {} string is not valid UTF-8", i));
    }
    // Rejects NaN and both infinities.
    if (c.Kind == ConstantKind::Float && !std::isfinite(c.Float))
      return fail(fmt::format("constant {} Float is not finite", i));
  }
  return {};
}

// `names` is filled across calls and holds views of the module's own strings, so the module must
// stay alive and unchanged while the set is in use.
Result<void> checkFunctionHeader(const Module& m, size_t i, std::unordered_set<std::string_view>& names) {
  const Function& f = m.Functions[i];
  if (f.Name.empty()) return fail(fmt::format("function {} has an empty name", i));
  // insert reports false when the name is already present. The name has not had its UTF-8 check
  // yet, so this message quotes it; messages after that check print it as it is.
  if (!names.insert(f.Name).second) return fail(fmt::format("duplicate function name {}", quote(f.Name)));
  if (f.Name.size() > kMaxStringBytes || f.SourcePath.size() > kMaxStringBytes)
    return fail(fmt::format("function {} metadata exceeds string limit", i));
  if (!utf8::isValid(f.Name) || !utf8::isValid(f.SourcePath))
    return fail(fmt::format("function {} metadata is not valid UTF-8", i));
  // A module older than 1.43 passes as long as it carries no type text at all.
  if (m.VersionMinor < kMinorFunctionTypes && (!f.ParameterTypes.empty() || !f.ResultType.empty()))
    return fail("function type metadata requires bytecode version 1.43");
  if (f.Async && m.VersionMinor < kMinorAsync)
    return fail(fmt::format("function {} async metadata requires bytecode version 1.52", f.Name));
  // Types are all or nothing: a function with 2 parameters may list 0 or 2 types, but 1 fails.
  if (!f.ParameterTypes.empty() && f.ParameterTypes.size() != f.Parameters)
    return fail(fmt::format("function {} has {} parameter types for {} parameters", f.Name, f.ParameterTypes.size(),
                            f.Parameters));
  for (size_t j = 0; j < f.ParameterTypes.size(); ++j)
    if (f.ParameterTypes[j].empty() || !validText(f.ParameterTypes[j]))
      return fail(fmt::format("function {} parameter type {} is invalid", f.Name, j));
  // An empty result type is accepted, unlike an empty parameter type.
  if (!validText(f.ResultType)) return fail(fmt::format("function {} result type is invalid", f.Name));
  if (f.Registers > kMaxRegisters)
    return fail(fmt::format("function {} declares {} registers; maximum is 256", f.Name, f.Registers));
  if (f.Registers < f.Parameters)
    return fail(fmt::format("function {} has {} parameters but only {} registers", f.Name, f.Parameters, f.Registers));
  if (f.Code.empty()) return fail(fmt::format("function {} has no instructions", f.Name));
  if (f.Code.size() > kMaxInstructions) return fail(fmt::format("function {} exceeds instruction limit", f.Name));
  // Locations are either absent or one per instruction. checkCode depends on this when it indexes
  // Locations with an instruction's number.
  if (!f.Locations.empty() && f.Locations.size() != f.Code.size())
    return fail(fmt::format("function {} location count does not match its code", f.Name));
  return {};
}

// "path:line:col: function NAME instruction K: message", the position only
// when the instruction has a usable one.
Error instructionError(const Function& f, size_t k, const std::string& message) {
  std::string out;
  // The line and column can still be 0 here, since checkCode tests an instruction before its
  // location; the prefix is then left out.
  if (!f.SourcePath.empty() && k < f.Locations.size() && f.Locations[k].Line != 0 && f.Locations[k].Column != 0)
    out = fmt::format("{}:{}:{}: ", f.SourcePath, f.Locations[k].Line, f.Locations[k].Column);
  out += fmt::format("function {} instruction {}: {}", f.Name, k, message);
  return Error(std::move(out));
}

Result<void> checkCode(const Module& m, const Function& f) {
  for (size_t k = 0; k < f.Code.size(); ++k) {
    // The instruction goes first, so when both it and its location are bad, the instruction's
    // error is the one reported.
    if (auto message = checkInstruction(m, f, f.Code[k])) return std::unexpected(instructionError(f, k, *message));
    if (!f.Locations.empty() && (f.Locations[k].Line == 0 || f.Locations[k].Column == 0))
      return fail(fmt::format("function {} instruction {} has an invalid source location", f.Name, k));
  }
  return {};
}

// The application's function of a role: in range, with `parameters`.
Result<const Function*> roleFunction(const Module& m, std::string_view role, uint32_t index, int parameters) {
  // The range test must precede the lookup. The pointer returned points into m.Functions and is
  // valid only as long as the module is.
  if (index >= m.Functions.size()) return fail(fmt::format("application {} function {} is out of range", role, index));
  const Function& f = m.Functions[index];
  if (f.Parameters != parameters)
    return fail(fmt::format("application {} function {} expects {} parameters; want {}", role, f.Name, f.Parameters,
                            parameters));
  return &f;
}

Result<void> synchronous(std::string_view role, const Function& f) {
  if (f.Async) return fail(fmt::format("application {} function {} must be synchronous", role, f.Name));
  return {};
}

Result<void> synchronousRole(const Module& m, std::string_view role, uint32_t index, int parameters) {
  auto f = roleFunction(m, role, index, parameters);
  if (!f) return std::unexpected(f.error());
  // The first star opens the Result, the second follows the pointer inside it.
  return synchronous(role, **f);
}

// Call only when m.Application is set, because it is dereferenced at once. There are two shapes:
// cli and server need main and nothing else, while gui and tui need init, update and view, with
// start optional.
Result<void> checkApplication(const Module& m) {
  const Application& app = *m.Application;
  if (app.Name.empty() || !validText(app.Name)) return fail("application has an invalid name");
  const std::string& s = app.Surface;
  if (s != "cli" && s != "gui" && s != "tui" && s != "server")
    return fail(fmt::format("application has unsupported surface {}", quote(s)));
  if (app.Capabilities.size() > kMaxCapabilities)
    return fail(fmt::format("application capability count {} exceeds limit {}", app.Capabilities.size(),
                            kMaxCapabilities));
  for (size_t k = 0; k < app.Capabilities.size(); ++k) {
    const std::string& c = app.Capabilities[k];
    if (!runtimecontract::IsPortableCapability(c))
      return fail(fmt::format("application capability {} is not portable", quote(c)));
    if (c == "database" && m.VersionMinor < kMinorDatabaseCapability)
      return fail(fmt::format("application capability {} requires bytecode version 1.38", quote(c)));
    // Each name must be strictly greater than the one before. A repeated name fails too, since it
    // is not less than itself.
    if (k > 0 && !(app.Capabilities[k - 1] < c)) return fail("capabilities must be sorted and unique");
  }
  if (s == "cli" || s == "server") {
    if (!app.Main) return fail(fmt::format("application {} surface requires a main function", s));
    // Main goes through roleFunction alone, so it may be asynchronous, unlike the functions of the
    // other roles.
    if (auto f = roleFunction(m, "main", *app.Main, 1); !f) return std::unexpected(f.error());
    if (app.Start) return fail(fmt::format("application {} surface cannot declare start", s));
    // Returns before init, update and view are looked at, so their indexes do not matter for these
    // surfaces.
    return {};
  }
  if (app.Main) return fail(fmt::format("application {} surface cannot declare main", s));
  if (auto r = synchronousRole(m, "init", app.Init, 0); !r) return r;
  if (s == "tui") {
    // A tui update may take 2 or 3 parameters, which synchronousRole cannot express with its
    // single exact count. The range and parameter tests are therefore written out here, and the
    // range test must stay ahead of the lookup.
    if (app.Update >= m.Functions.size())
      return fail(fmt::format("application update function {} is out of range", app.Update));
    const Function& u = m.Functions[app.Update];
    if (u.Parameters != 2 && u.Parameters != 3)
      return fail(fmt::format("application tui update function {} expects {} parameters; want 2 or 3", u.Name,
                              u.Parameters));
    if (auto r = synchronous("update", u); !r) return r;
  } else if (auto r = synchronousRole(m, "update", app.Update, 2); !r) {
    return r;
  }
  if (auto r = synchronousRole(m, "view", app.View, 1); !r) return r;
  if (app.Start)
    if (auto r = synchronousRole(m, "start", *app.Start, 0); !r) return r;
  return {};
}

}  // namespace

Result<void> Validate(const Module& m) {
  if (m.VersionMajor != 1 || m.VersionMinor > kNewestMinor)
    return fail(fmt::format("unsupported bytecode version {}.{}", m.VersionMajor, m.VersionMinor));
  if (m.Flags != 0) return fail(fmt::format("unsupported feature flags 0x{:08x}", m.Flags));
  // These gates reject parts that the module's declared version does not have yet. For example, a
  // 1.22 module may carry application metadata, but not a main function within it.
  if (m.VersionMinor < kMinorSources && !m.Sources.empty())
    return fail("embedded sources require bytecode version 1.20");
  if (m.VersionMinor < kMinorApplication && m.Application)
    return fail("application metadata requires bytecode version 1.21");
  if (m.VersionMinor < kMinorApplicationMain && m.Application && m.Application->Main)
    return fail("application CLI main metadata requires bytecode version 1.24");
  if (m.VersionMinor < kMinorServerSurface && m.Application && m.Application->Surface == "server")
    return fail("application server surface requires bytecode version 1.25");
  if (auto r = checkSources(m); !r) return r;
  if (m.Constants.size() > kMaxConstants)
    return fail(fmt::format("constant count {} exceeds limit {}", m.Constants.size(), kMaxConstants));
  if (m.Functions.empty()) return fail("module has no functions");
  if (m.Functions.size() > kMaxFunctions)
    return fail(fmt::format("function count {} exceeds limit {}", m.Functions.size(), kMaxFunctions));
  // Needs the test for an empty function table above only for a clearer message: with no
  // functions, every index would fail here.
  if (m.Entry >= m.Functions.size()) return fail(fmt::format("entry function {} is out of range", m.Entry));
  if (auto r = checkConstants(m); !r) return r;
  // Holds views rather than copies, which works because the names stay in `m` for the whole call.
  std::unordered_set<std::string_view> names;
  // The function count was limited above, so this allocation is bounded.
  names.reserve(m.Functions.size());
  for (size_t i = 0; i < m.Functions.size(); ++i) {
    if (auto r = checkFunctionHeader(m, i, names); !r) return r;
    // Code may call a function further down the table whose header has not been checked yet, so
    // instruction checks may read its fields but not assume they are valid.
    if (auto r = checkCode(m, m.Functions[i]); !r) return r;
  }
  if (m.Application)
    if (auto r = checkApplication(m); !r) return r;
  return {};
}

}  // namespace tavrine::bytecode
