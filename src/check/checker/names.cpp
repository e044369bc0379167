/*
 * Resolves written names to static values and, when a name is not found, builds the diagnostic
 * with a suggested spelling. Lookup runs through path, which tries the local scope, then the
 * module's selections, own globals and import aliases, and last the builtins; module values come
 * from global, which builds them with globalValue. For suggestions, the names a module sees or
 * exports are gathered into an index, while plain candidate lists are compared by an edit distance
 * whose limit grows with word length. When `run` is set, both the globals and the indexes are
 * remembered on it, so the session tables they are read from must not change during a run.
 */
#include "check/checker/names.h"

#include <algorithm>
#include <limits>

#include "phase0/builtin_names.h"
#include "check/checker/builtin_signatures.h"
#include "check/checker/semantic_checker.h"
#include "check/checker/spelling_index.h"
#include "check/session/module_values.h"
#include "check/session/resolution.h"
#include "support/diagnostic_codes.h"
#include "support/utf8.h"
#include "support/view_tags.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

std::vector<char32_t> codePoints(std::string_view text) { return spellingCodePoints(text); }

// Counts insertions, deletions, replacements and swaps of neighbours, each costing 1, so "form"
// and "from" are 1 apart. A result of limit + 1 means only "too far" and is not the real distance.
size_t bandedDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b, size_t limit) {
  const size_t n = a.size(), m = b.size();
  const size_t over = limit + 1;
  // Each step changes the length by at most one, so the difference in length is a lower bound on
  // the distance. Lengths 3 and 7 with limit 2 are rejected without filling a row.
  if ((n > m ? n - m : m - n) > limit) return over;
  if (n == 0 || m == 0) return std::max(n, m);
  // Three rows, only the band |i - j| <= limit filled; cells outside the
  // band count as over the limit.
  std::vector<size_t> rows[3] = {std::vector<size_t>(m + 1, over), std::vector<size_t>(m + 1, over),
                                 std::vector<size_t>(m + 1, over)};
  // Row 0 compares an empty prefix of `a` with the first j letters of `b`, which takes j
  // insertions.
  for (size_t j = 0; j <= std::min(m, limit); ++j) rows[0][j] = j;
  for (size_t i = 1; i <= n; ++i) {
    std::vector<size_t>& cur = rows[i % 3];
    const std::vector<size_t>& prev = rows[(i - 1) % 3];
    // Modulo 3, i + 1 is the same row as i - 2. For i = 4 the current row is slot 1, the previous
    // one slot 0, and the one before it slot 2.
    const std::vector<size_t>& prev2 = rows[(i + 1) % 3];
    const size_t lo = i > limit ? i - limit : 1;
    const size_t hi = std::min(m, i + limit);
    cur[0] = i <= limit ? i : over;
    // The rows are reused, so the cells beside the band may hold values from three rows earlier.
    // The loop reads cur[lo - 1], and the next row reads this row's cell hi + 1, so both must
    // count as over. With limit 1, m = 5 and i = 3 the band is 2 to 4, and cells 1 and 5 are
    // reset.
    if (lo > 1) cur[lo - 1] = over;
    if (hi < m) cur[hi + 1] = over;
    size_t rowMin = cur[0];
    for (size_t j = lo; j <= hi; ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      size_t d = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // A swap of neighbours continues from two rows and two columns back. For "ab" and "ba" that
      // cell is 0, so the result is 1 where two replacements would give 2.
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, prev2[j - 2] + 1);
      cur[j] = std::min(d, over);
      rowMin = std::min(rowMin, cur[j]);
    }
    // Later rows cannot come back under the limit. A swap does skip this row, but the diagonal
    // step from the same starting cell lands in this row at a cost of at most 1 more. If every
    // cell here is over the limit, the swap's result is over it too.
    if (rowMin > limit) return over;
  }
  return std::min(rows[n % 3][m], over);
}

// The editor vocabulary's builtin names: the rows of the one list the
// editor offers, with the special form "dict".
const std::vector<std::string>& editorBuiltinNames() {
  // Built on the first call and then shared, so callers get a reference to a list that stays valid
  // and unchanged.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out(std::begin(kBuiltinLikeForms), std::end(kBuiltinLikeForms));
    for (const BuiltinInfo& b : builtinTable())
      if (b.editorWord()) out.emplace_back(b.name);
    return out;
  }();
  return names;
}

const std::vector<std::string>& operatorNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const BuiltinInfo& b : builtinTable())
      if (b.family == BuiltinFamily::Arithmetic || b.family == BuiltinFamily::Order) out.emplace_back(b.name);
    return out;
  }();
  return names;
}

std::vector<std::string> valueNames(Session& session, std::string_view module, bool exportedOnly) {
  std::vector<std::string> names;
  for (const auto& [name, _] : moduleValues(session, module, exportedOnly)) names.push_back(name);
  return names;
}

}  // namespace

Diagnostic makeDiagnostic(std::string_view code, std::string message, const Span& primary) {
  Diagnostic d;
  d.code = std::string(code);
  d.message = std::move(message);
  d.primary = primary;
  return d;
}

// The length is in code points and is that of the longer word: up to 3 allows 1 edit, 4 to 8 allow
// 2, and 9 or more allow 3. A larger limit for short words would make almost any two of them
// match.
size_t spellingDistanceLimit(size_t longerLength) {
  if (longerLength <= 3) return 1;
  if (longerLength <= 8) return 2;
  return 3;
}

// The distance never exceeds the longer length, so with that as the limit the band covers the
// whole table and the result is exact.
size_t spellingDistance(std::string_view a, std::string_view b) {
  auto x = codePoints(a), y = codePoints(b);
  return bandedDistance(x, y, std::max(x.size(), y.size()));
}

size_t spellingDistanceWithin(std::string_view a, std::string_view b, size_t limit) {
  return bandedDistance(codePoints(a), codePoints(b), limit);
}

// Gives the single closest candidate within its limit, or an empty string when none is near enough
// or two are equally near. For "cat" with "bat" and "hat", both 1 away, nothing is suggested.
std::string spellingSuggestion(std::string_view name, std::span<const std::string> candidates) {
  std::vector<std::string_view> sorted;
  sorted.reserve(candidates.size());
  // The name itself would win with distance 0 and suggest no change. Dropping empty candidates
  // also lets an empty `best` mean "none yet" below.
  for (const std::string& c : candidates)
    if (!c.empty() && c != name) sorted.push_back(c);
  std::sort(sorted.begin(), sorted.end());
  // Repeated candidates must go, because the second copy would have the same distance as the first
  // and count as a tie, which suppresses the suggestion.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  const std::vector<char32_t> target = codePoints(name);
  std::string_view best;
  size_t bestDistance = std::numeric_limits<size_t>::max();
  bool tie = false;
  for (std::string_view candidate : sorted) {
    // The length in code points is at most the length in bytes: a quick
    // test before decoding skips most candidates of a far other length.
    if (candidate.size() + spellingDistanceLimit(std::max(target.size(), candidate.size())) < target.size())
      continue;
    const std::vector<char32_t> other = codePoints(candidate);
    // The limit is taken anew for each pair, so a longer candidate may be allowed more edits than
    // a shorter one.
    const size_t limit = spellingDistanceLimit(std::max(target.size(), other.size()));
    const size_t d = bandedDistance(target, other, limit);
    if (d > limit) continue;
    // A strictly closer candidate also clears a tie among those farther away; only a tie at the
    // final best distance matters.
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance) {
      tie = true;
    }
  }
  if (tie) return {};
  return std::string(best);
}

// `primary` is the place reported and `fixSpan` the text the fix replaces. They can differ: for an
// unknown case, match reports the whole case line but replaces only the case name.
Diagnostic spellingDiagnostic(std::string_view code, std::string message, std::string_view name,
                              std::span<const std::string> candidates, const Span& primary, const Span& fixSpan) {
  Diagnostic d = makeDiagnostic(code, std::move(message), primary);
  std::string suggestion = spellingSuggestion(name, candidates);
  if (!suggestion.empty()) {
    d.message += "; did you mean " + suggestion + "?";
    d.fixes.push_back(DiagnosticFix{"Replace with " + suggestion, fixSpan, suggestion});
  }
  return d;
}

// Finds the span of one member inside a path on a single line. In "user.name.first", index 1
// begins 5 after the start ("user" and its separator) and ends at 9, while index 2 is the last and
// is measured 5 back from the path's end. An index past the last part gives the whole path.
Span pathMemberSpan(const Span& pathSpan, PathParts parts, size_t index) {
  if (index >= parts.size()) return pathSpan;
  const std::string& member = parts[index];
  // Offsets count bytes and columns count runes, so both lengths are needed: a two-byte letter
  // such as "é" moves the offset by 2 and the column by 1.
  const int32_t bytes = Position::clamp(static_cast<int64_t>(member.size()));
  const int32_t runes = Position::clamp(static_cast<int64_t>(utf8::countRunes(member)));
  Span span;
  if (index + 1 == parts.size()) {
    span.end = pathSpan.end;
    span.start = Position{pathSpan.end.offset - bytes, pathSpan.end.line, pathSpan.end.column - runes};
    return span;
  }
  int64_t offset = 0, column = 0;
  for (size_t i = 0; i < index; ++i) {
    offset += static_cast<int64_t>(parts[i].size()) + 1;
    column += static_cast<int64_t>(utf8::countRunes(parts[i])) + 1;
  }
  span.start = Position::saturated(pathSpan.start.offset + offset, pathSpan.start.line, pathSpan.start.column + column);
  span.end = Position::saturated(span.start.offset + int64_t{bytes}, span.start.line, span.start.column + int64_t{runes});
  return span;
}

staticValue functionValue(const Session& session, const function& fn) {
  staticCallable c;
  // An intrinsic is known by its intrinsic name, and hasBody below is false for it even though
  // `body` is still copied.
  c.name = fn.intrinsic.empty() ? fn.localName : fn.intrinsic;
  c.arity = static_cast<int64_t>(fn.params.size());
  c.params.reserve(fn.params.size());
  c.constraints.reserve(fn.params.size());
  for (size_t i = 0; i < fn.params.size(); ++i) {
    // There may be fewer written types than parameters. The rest are read as an empty type here,
    // and paramTypes is padded to the same length below, so one index fits params, constraints,
    // patterns and paramTypes.
    const TypeRef empty;
    const TypeRef& type = i < fn.paramTypes.size() ? fn.paramTypes[i] : empty;
    c.params.push_back(valueForType(session, type));
    std::string joined = joinTypeNameParts(type);
    // An entry is added for every parameter, empty when its type is not a protocol, to keep the
    // list aligned with params.
    c.constraints.push_back(session.protocols.contains(joined) ? joined : std::string());
  }
  c.result = valueForType(session, fn.returnType);
  // A written result type is the callers' contract, `Any` and protocols
  // included: a function declared `-> Any` may give a Response on one branch
  // and a stream on another, and its callers may not rely on either. Only a
  // function that declares nothing is read through its body.
  if ((fn.returnType.empty() || fn.returnTypeInferred) && fn.inferredResult && !fn.inferredResult->unknown())
    c.result = *fn.inferredResult;
  c.async = fn.async;
  c.definition = fn.span;
  c.patterns = fn.params;
  c.body = fn.body;
  c.hasBody = fn.intrinsic.empty();
  // The body is tied to the module that defines the function, so its free names resolve there and
  // not in the caller's module.
  c.env = StaticEnv::forModule(fn.module);
  c.typeParams = fn.typeParams;
  c.paramTypes = fn.paramTypes;
  c.paramTypes.resize(fn.params.size());
  // This stays the type recorded on the function even when `result` above was replaced by the one
  // inferred from the body.
  c.resultType = fn.returnType;
  return functionStatic(std::move(c));
}

// ---- lookups of the checker --------------------------------------------------

std::string semanticChecker::currentModule(const StaticEnv& env) const { return env.module(session->entryModule); }

// Remembers the answer for each qualified name when there is a run, including nullopt, so a name
// that does not exist is also searched for only once. Without a run, each call builds the value
// again.
std::optional<staticValue> semanticChecker::global(std::string_view qualified) const {
  if (!run) return globalValue(qualified);
  auto it = run->globals.find(qualified);
  if (it == run->globals.end()) it = run->globals.emplace(std::string(qualified), globalValue(qualified)).first;
  return it->second;
}

// The tables are tried in a fixed order, and the first that holds the name decides: constants,
// functions, protocol methods, variant constructors, records.
std::optional<staticValue> semanticChecker::globalValue(std::string_view qualified) const {
  const Session& s = *session;
  if (auto c = s.constants.find(qualified); c != s.constants.end()) return staticFromRuntime(s, c->second);
  if (auto f = s.functions.find(qualified); f != s.functions.end()) return functionValue(s, f->second);
  if (auto m = s.protocolMethods.find(qualified); m != s.protocolMethods.end()) {
    const protocolMethod& method = m->second;
    staticCallable c;
    c.name = method.callName;
    c.arity = static_cast<int64_t>(method.paramTypes.size());
    for (const TypeRef& t : method.paramTypes) c.params.push_back(valueForType(t));
    c.constraints.assign(c.params.size(), std::string());
    c.result = valueForType(method.returnType);
    c.definition = method.span;
    c.protocolMethod = method.callName;
    return functionStatic(std::move(c));
  }
  if (auto k = s.constructors.find(qualified); k != s.constructors.end()) {
    const variantCase& vcase = k->second;
    auto owner = s.constructorTypes.find(qualified);
    const variantType* variant = nullptr;
    if (owner != s.constructorTypes.end())
      if (auto v = s.variants.find(owner->second); v != s.variants.end()) variant = &v->second;
    // Falls back to the owner's recorded name when the variant itself is not in the session, and
    // to an empty name when the constructor has no owner entry.
    std::string variantName = variant ? variant->name : (owner != s.constructorTypes.end() ? owner->second : "");
    // A constructor without a payload is a value already, not a function to call. It gets one
    // default argument per type parameter, so its argument count matches the variant's.
    if (vcase.payloadName.empty()) {
      staticValue v(staticVariant, variantName);
      if (variant) v.args.assign(variant->typeParams.size(), staticValue());
      return v;
    }
    staticCallable c;
    c.name = vcase.name;
    c.arity = 1;
    c.messageConstructor = true;
    c.params = {valueForType(vcase.payloadType)};
    c.constraints = {std::string()};
    c.result = staticValue(staticVariant, variantName);
    // For a generic variant the types are also kept as written, so the payload and the result
    // refer to the same type parameters. A variant Pair with parameters A and B gets the single
    // result type "Pair<A,B>".
    if (variant && !variant->typeParams.empty()) {
      c.typeParams = variant->typeParams;
      c.paramTypes = {vcase.payloadType};
      std::string result = variantName + "<";
      for (size_t i = 0; i < variant->typeParams.size(); ++i) {
        if (i) result += ',';
        result += variant->typeParams[i];
      }
      c.resultType = {result + ">"};
    }
    return functionStatic(std::move(c));
  }
  // The bare name of a record stands for the record type, not for a value of that record.
  if (auto r = s.records.find(qualified); r != s.records.end())
    return staticValue(staticRecordType, r->second.name);
  return std::nullopt;
}

// Only the first part is looked up, so for `a.b` the question is whether `a` is bound. A name
// containing "::" is qualified and never counts as local.
bool semanticChecker::boundInScope(const StaticEnv& env, const Term& term) const {
  if (term.kind != TermKind::Path || term.parts().empty() || term.text.find("::") != std::string::npos) return false;
  return env.find(bindingParts(term).front()) != nullptr;
}

// There are three outcomes: a value with `found` set, a diagnostic for a bad member or export, or
// neither. The last means the name is simply not known here, and no error is made for it.
PathLookup semanticChecker::path(const StaticEnv& env, const Term& term) const {
  PathLookup out;
  if (term.kind != TermKind::Path) return out;
  PathParts written = term.parts();
  if (written.empty()) return out;
  // A qualified name goes straight to the globals. Scope, selections, imports and builtins are not
  // tried, even when it is not found.
  if (written.size() == 1 && term.text.find("::") != std::string::npos) {
    if (auto v = global(term.text)) {
      out.value = std::move(*v);
      out.found = true;
    }
    return out;
  }
  // Names are looked up by their binding parts, while spans are measured with `written`, which
  // follows the source text. The same index is used for both lists.
  std::vector<std::string> parts = bindingParts(term);
  // A bound first part settles the lookup: it hides module names, import aliases and builtins, and
  // a member that fails is reported without trying them.
  if (const staticValue* bound = env.find(parts.front())) {
    staticValue v = *bound;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& member = parts[i];
      auto memberFailure = [&](std::span<const std::string> candidates, bool withFix) {
        if (!withFix) return makeDiagnostic(diag::kUnknownName, "unknown field " + member, term.span);
        return spellingDiagnostic(diag::kUnknownName, "unknown field " + member, member, candidates, term.span,
                                  pathMemberSpan(term.span, written, i));
      };
      // Known fields are checked before anything else, even on a value of unknown kind. A missing
      // field is then an error, whereas an unknown value without fields accepts any member.
      if ((v.unknown() || v.is(staticDict)) && v.fields) {
        auto field = v.fields->find(member);
        if (field == v.fields->end()) {
          std::vector<std::string> names;
          for (const auto& [name, _] : *v.fields) names.push_back(name);
          out.diagnostic = memberFailure(names, true);
          return out;
        }
        // The copy must come first, because field->second lives in the map behind v.fields, and
        // assigning to `v` replaces that pointer. The dict's inner value below is handled the same
        // way.
        staticValue next = field->second;
        v = std::move(next);
        continue;
      }
      // Nothing can be checked past an unknown value, so the remaining members are accepted and
      // the whole path gives a default value.
      if (v.unknown()) {
        out.found = true;
        out.value = staticValue();
        return out;
      }
      // A dict without listed fields accepts any key, and the walk goes on with its element type.
      if (v.is(staticDict)) {
        if (!v.inner) {
          out.found = true;
          out.value = staticValue();
          return out;
        }
        staticValue next = *v.inner;
        v = std::move(next);
        continue;
      }
      if (v.is(staticRecord)) {
        auto record = session->records.find(v.name);
        std::vector<std::string> names;
        const recordField* found = nullptr;
        if (record != session->records.end())
          for (const recordField& f : record->second.fields) {
            names.push_back(f.name);
            if (f.name == member && !found) found = &f;
          }
        if (!found) {
          out.diagnostic = memberFailure(names, true);
          return out;
        }
        // `found` is set only inside a record that exists, so `record` can be dereferenced from
        // here on. A field written as type parameter T takes the matching argument from v.args.
        TypeSubstitution bindings = staticTypeSubstitutions(record->second.typeParams, v.args);
        v = valueForType(instantiatedTypeName(found->typeName, bindings));
        continue;
      }
      out.diagnostic = memberFailure({}, false);
      return out;
    }
    out.found = true;
    out.value = std::move(v);
    return out;
  }
  // A term with a nonzero binding is not looked for outside the scope, so it cannot pick up a
  // module name or builtin with the same text.
  if (term.binding() != 0) return out;
  const std::string module = currentModule(env);
  if (parts.size() == 1) {
    // A selected name comes before the module's own. If the selection has no value, the search
    // continues with the module's own name and then the builtins.
    if (auto sel = session->moduleSelections.find(module); sel != session->moduleSelections.end())
      if (auto it = sel->second.find(parts[0]); it != sel->second.end())
        if (auto v = global(it->second.module + "::" + it->second.name)) {
          out.value = std::move(*v);
          out.found = true;
          return out;
        }
    if (auto v = global(module + "::" + parts[0])) {
      out.value = std::move(*v);
      out.found = true;
      return out;
    }
  } else if (parts.size() == 2) {
    if (auto imports = session->moduleImports.find(module); imports != session->moduleImports.end())
      if (auto alias = imports->second.find(parts[0]); alias != imports->second.end()) {
        const std::string& imported = alias->second;
        // Once the first part is an import alias, the search ends in this branch. An exported name
        // without a value is returned as not found, and a name that is not exported gets an error
        // with suggestions from that module's exports. Only when there is no such alias is the
        // path tried as a builtin.
        if (isExported(*session, imported, parts[1])) {
          if (auto v = global(imported + "::" + parts[1])) {
            out.value = std::move(*v);
            out.found = true;
          }
          return out;
        }
        out.diagnostic = indexedSpellingDiagnostic(imported + " does not export " + parts[1], parts[1],
                                                   *exportIndex(imported), {}, term.span,
                                                   pathMemberSpan(term.span, written, 1));
        return out;
      }
  }
  // Builtins come last, so a module name with the same text hides them. The whole text is
  // compared, which lets a dotted builtin match as one name.
  if (auto builtin = staticBuiltin(term.text)) {
    out.value = std::move(*builtin);
    out.found = true;
  }
  return out;
}

std::vector<std::string> semanticChecker::localNameCandidates(const StaticEnv& env) const {
  std::vector<std::string> out;
  env.forEach([&](const std::string& name, const staticValue&) {
    // Entries that are empty or begin with a NUL character are kept out of the suggestions.
    if (!name.empty() && name[0] != '\0') out.push_back(name);
  });
  return out;
}

// Collects the names that can be written in the module: its own, private ones included, then
// imports, selections, builtins, view tags and operators. An alias `m` whose module exports `f`
// adds both "m" and "m.f".
std::vector<std::string> semanticChecker::moduleNameCandidates(const std::string& module) const {
  std::vector<std::string> out = valueNames(*session, module, false);
  if (auto imports = session->moduleImports.find(module); imports != session->moduleImports.end())
    for (const auto& [alias, imported] : imports->second) {
      out.push_back(alias);
      for (const std::string& name : valueNames(*session, imported, true)) out.push_back(alias + "." + name);
    }
  if (auto sel = session->moduleSelections.find(module); sel != session->moduleSelections.end())
    for (const auto& [name, _] : sel->second) out.push_back(name);
  for (const std::string& name : editorBuiltinNames()) out.push_back(name);
  for (std::string_view tag : viewtags::kEditorViewTags) out.emplace_back(tag);
  for (const std::string& name : operatorNames()) out.push_back(name);
  return out;
}

// The indexes live as long as the pass's run (the inference pass shares one
// among its runs): the names a module sees do not change while the passes
// run, and each module's are indexed the first time a search needs them.
std::shared_ptr<const SpellingIndex> semanticChecker::cachedIndex(
    std::string key, const std::function<std::vector<std::string>()>& names) const {
  // Without a run there is nowhere to keep the index, so it is built for this call and the
  // returned pointer is its only owner. With one, `names` is called only the first time a key is
  // asked for.
  if (!run) return std::make_shared<const SpellingIndex>(names());
  auto it = run->spelling->byKey.find(key);
  if (it == run->spelling->byKey.end())
    it = run->spelling->byKey.emplace(std::move(key), std::make_shared<const SpellingIndex>(names())).first;
  return it->second;
}

std::shared_ptr<const SpellingIndex> semanticChecker::moduleIndex(const std::string& module) const {
  // The prefix keeps this index apart from the "exported:" one of the same module. Both share one
  // map, but this one also holds private names, imports and builtins.
  return cachedIndex("visible:" + module, [&] { return moduleNameCandidates(module); });
}

std::shared_ptr<const SpellingIndex> semanticChecker::exportIndex(const std::string& module) const {
  return cachedIndex("exported:" + module, [&] { return valueNames(*session, module, true); });
}

Diagnostic semanticChecker::indexedSpellingDiagnostic(std::string message, std::string_view name, const SpellingIndex& index,
                                                      std::span<const std::string> extra, const Span& primary,
                                                      const Span& fixSpan) const {
  Diagnostic d = makeDiagnostic(diag::kUnknownName, std::move(message), primary);
  std::string suggestion = spellingSuggestion(name, index, extra);
  if (!suggestion.empty()) {
    d.message += "; did you mean " + suggestion + "?";
    d.fixes.push_back(DiagnosticFix{"Replace with " + suggestion, fixSpan, suggestion});
  }
  return d;
}

// Local names depend on the place in the code, so they are passed as extra candidates for this
// call and not put in the module's index, which later searches share.
Diagnostic semanticChecker::unknownName(std::string message, std::string_view name, const StaticEnv& env,
                                        const Span& span) const {
  // The pointer is held in a local because, without a run, nothing else keeps the index alive
  // while it is searched.
  const std::shared_ptr<const SpellingIndex> index = moduleIndex(currentModule(env));
  return indexedSpellingDiagnostic(std::move(message), name, *index, localNameCandidates(env), span, span);
}

}  // namespace tavrine::phase0
