/*
 * Builds static values from written types and from computed constants, then compares, merges and
 * unifies them for the checker. Written types are parsed once into a spec and turned into values
 * by valueForType; typeSpecAt goes the other way, so that generic parameters can be bound against
 * what an argument turned out to be. The walks read a value through its inference cell first, and
 * constrainStaticInference is what fills that cell. Recursive comparisons carry a depth and, past
 * the limit, give the lenient or unknown answer. Environments are chains of shared layers, where a
 * layer held elsewhere is no longer written to.
 */
#include "check/checker/static_value.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "check/checker/builtin_signatures.h"
#include "check/checker/names.h"
#include "check/checker/shared_pair_memo.h"
#include "check/eval/values.h"
#include "support/stack_reserve.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using enum staticKind;

// Static values nest no deeper than types, terms and call chains make them;
// past this a walk treats what is below as unknown instead of going on.
constexpr int kMaxStaticDepth = 10000;

bool collectionKind(staticKind k) { return k == staticVector || k == staticDict; }

// These strings serve as type names as well as display text: typeSpecAt puts some of them in a
// TypeSpec, which unifyAt compares by name. Changing "Int" or "View" here would therefore change
// which types match, not just how they read.
std::string_view kindDisplayName(staticKind k) {
  switch (k) {
    case staticUnknown: return "an unknown value";
    case staticMixed: return "mixed values";
    case staticNil: return "Nil";
    case staticBool: return "Bool";
    case staticInt: return "Int";
    case staticFloat: return "Float";
    case staticString: return "String";
    case staticSyntax: return "Syntax";
    case staticVector: return "Vector";
    case staticDict: return "Dict";
    case staticFunction: return "Function";
    case staticRecord: return "Record";
    case staticVariant: return "Variant";
    case staticView: return "View";
    case staticViews: return "Views";
    case staticTask: return "Task";
    case staticCommand: return "Command";
    case staticResult: return "Result";
    case staticRecordType: return "value";
    case staticTerminal: return "Terminal";
    case staticTerminalDrawing: return "Terminal drawing";
  }
  // Every enumerator returns above, so this is reached only by a number outside the enumeration.
  return "value";
}

// The name decides before the kind: a Float named "Number" is written as Number, and only an
// unnamed value falls back to its kind. No answer means the value is too deep or has no written
// form, as with an unnamed Nil or the unknown value.
std::optional<TypeSpec> typeSpecAt(const staticValue& v, int depth) {
  if (depth > kMaxStaticDepth) return std::nullopt;
  return WithStackReserve([&]() -> std::optional<TypeSpec> {
    staticValue r = resolvedStatic(v);
    if (!r.name.empty()) {
      // A collection or Result built by valueForSpec has its whole text as its name, such as
      // "Vector[Int]", so parsing the name already gives the arguments. Records and variants keep
      // a bare name, and theirs are written from args below.
      if (auto parsed = parseTypeName(TypeRef{r.name}); parsed && !parsed->args.empty()) return parsed;
      if (r.args.empty()) return TypeSpec{r.name, {}};
      TypeSpec spec{r.name, {}};
      for (const staticValue& a : r.args) {
        auto arg = typeSpecAt(a, depth + 1);
        if (!arg) {
          // A Result with one unwritable side still counts as a bare Result, which unifyAt accepts
          // against a declared Result with arguments. Other named types with such an argument have
          // no written form at all.
          if (r.kind == staticResult) return TypeSpec{"Result", {}};
          return std::nullopt;
        }
        spec.args.push_back(std::move(*arg));
      }
      return spec;
    }
    switch (r.kind) {
      case staticMixed: return TypeSpec{"Any", {}};
      case staticBool: case staticInt: case staticFloat: case staticString: case staticFunction:
      case staticView: case staticViews: case staticResult: case staticTerminal:
        return TypeSpec{std::string(kindDisplayName(r.kind)), {}};
      case staticVector:
      case staticDict: {
        TypeSpec spec{r.kind == staticVector ? "Vector" : "Dict", {}};
        // An element that cannot be written leaves the collection bare: a vector of unknown
        // elements becomes plain Vector instead of failing.
        if (r.inner)
          if (auto element = typeSpecAt(*r.inner, depth + 1)) spec.args.push_back(std::move(*element));
        return spec;
      }
      default: return std::nullopt;
    }
  });
}

// The pairs of shared elements a comparison has answered.
using CompatibleMemo = SharedPairMemo<bool>;

bool compatibleAt(const staticValue& actual, const staticValue& expected, int depth, CompatibleMemo& memo);

// The elements of two collections: the elements are shared and stay alive
// (and unchanged) for the whole comparison, so their addresses name them.
bool compatibleInner(const std::shared_ptr<staticValue>& a, const std::shared_ptr<staticValue>& e, int depth,
                     CompatibleMemo& memo) {
  // The depth belongs to the key because the answer can depend on it: the same pair may differ
  // further down but be accepted when the walk starts close enough to the limit to be cut off.
  const SharedPairKey key{a.get(), e.get(), depth};
  if (auto hit = memo.find(key); hit != memo.end()) return hit->second;
  const bool answer = compatibleAt(*a, *e, depth, memo);
  memo.emplace(key, answer);
  return answer;
}

// The direction matters. An Int is accepted where Number is expected, but a Number is refused
// where Int is expected, since the kinds differ, and where a Float named "Float" is expected,
// since the names differ. Parts that only one side knows, such as an element or type arguments,
// are not held against the other.
bool compatibleAt(const staticValue& actual, const staticValue& expected, int depth, CompatibleMemo& memo) {
  // Too deep to tell is treated as accepted, in line with the unknown value.
  if (depth > kMaxStaticDepth) return true;
  return WithStackReserve([&] {
    const staticValue& a = resolvedView(actual);
    const staticValue& e = resolvedView(expected);
    // Mixed values are the compilers' Any: a literal of an Int and a String
    // holds boxed values, each checked where the program uses it. Refusing
    // them here would refuse tuples that run (a pair of a Vector and an Int
    // read back with `get`), so they are accepted as the unknown value is.
    if (a.unknown() || a.is(staticMixed) || e.unknown() || e.is(staticMixed)) return true;
    // This has to come before the kind test: Number is itself of kind Float, so an Int would be
    // refused there.
    if (e.name == "Number") return a.is(staticInt) || a.is(staticFloat);
    if (a.kind != e.kind) return false;
    if (collectionKind(e.kind) && a.inner && e.inner && !compatibleInner(a.inner, e.inner, depth + 1, memo))
      return false;
    // Arguments are compared only when both sides have them, so a bare Result fits a Result with
    // two; when both have them, the counts must be equal.
    if (!a.args.empty() && !e.args.empty()) {
      if (a.args.size() != e.args.size()) return false;
      for (size_t i = 0; i < a.args.size(); ++i)
        if (!compatibleAt(a.args[i], e.args[i], depth + 1, memo)) return false;
    }
    // Vector and Result names may hold the full written type, so they are not compared.
    // Vector[Int] against Vector[Number] is settled by the element and argument checks above,
    // where Int fits Number, although the two texts differ.
    if (a.name.empty() || e.name.empty() || e.is(staticVector) || e.is(staticResult)) return true;
    return a.name == e.name;
  });
}

// Each top-level comparison starts with an empty memo, because its keys are addresses that name an
// element only while the compared values are alive and unchanged.
bool compatibleAt(const staticValue& actual, const staticValue& expected, int depth) {
  CompatibleMemo memo;
  return compatibleAt(actual, expected, depth, memo);
}

staticValue mergeAt(const staticValue& first, const staticValue& second, int depth);

// Merges two parts of a larger type, where an unnamed unknown means "nothing learnt yet" and gives
// way to the other side. Merging the arguments of a Result of Int and unknown with those of a
// Result of unknown and String gives Int and String. An unknown with a name, as a protocol has,
// counts as knowledge and goes through mergeAt.
staticValue mergeArgumentAt(const staticValue& first, const staticValue& second, int depth) {
  staticValue a = resolvedStatic(first);
  staticValue b = resolvedStatic(second);
  if (a.unknown() && a.name.empty()) return b;
  if (!b.unknown() || !b.name.empty()) return mergeAt(a, b, depth + 1);
  return a;
}

// Finds one value that stands for both, or the unknown value when they disagree. Unlike
// mergeArgumentAt, an unknown beside an Int gives unknown here, because at this level the kinds
// must match.
staticValue mergeAt(const staticValue& first, const staticValue& second, int depth) {
  if (depth > kMaxStaticDepth) return {};
  return WithStackReserve([&]() -> staticValue {
    staticValue a = resolvedStatic(first);
    staticValue b = resolvedStatic(second);
    if (collectionKind(a.kind) && a.kind == b.kind) {
      // The result starts without a name or arguments, since a text such as "Vector[Int]" might no
      // longer describe the merged element. If either side lacks an element, so does the result.
      staticValue out(a.kind);
      if (a.inner && b.inner) out.inner = std::make_shared<staticValue>(mergeArgumentAt(*a.inner, *b.inner, depth));
      return out;
    }
    if (a.is(staticResult) && b.is(staticResult)) {
      staticValue out(staticResult, "Result");
      // Unless both sides have exactly two arguments, the merged value is a bare Result.
      if (a.args.size() == 2 && b.args.size() == 2)
        out.args = {mergeArgumentAt(a.args[0], b.args[0], depth), mergeArgumentAt(a.args[1], b.args[1], depth)};
      return out;
    }
    if (a.kind == b.kind && a.name == b.name) {
      // a is this function's own copy, so its arguments can be overwritten in place. When the
      // counts differ, the first value's arguments stay as they are.
      if (!a.args.empty() && a.args.size() == b.args.size())
        for (size_t i = 0; i < a.args.size(); ++i) a.args[i] = mergeArgumentAt(a.args[i], b.args[i], depth);
      return a;
    }
    return {};
  });
}

// Sameness is compatibility in both directions between values of one kind. The kind test comes
// first because compatibleAt accepts unknown against everything, which would make an unknown and
// an Int the same element.
bool sameElementAt(const staticValue& first, const staticValue& second, int depth) {
  staticValue a = resolvedStatic(first);
  staticValue b = resolvedStatic(second);
  if (a.kind != b.kind) return false;
  // compatibleAt does not look at signatures, so functions are compared here by arity, async,
  // parameters and result. Without a signature on both sides they count as different.
  if (a.is(staticFunction)) {
    if (!a.callable || !b.callable) return false;
    const staticCallable& x = *a.callable;
    const staticCallable& y = *b.callable;
    if (x.arity != y.arity || x.async != y.async || x.params.size() != y.params.size()) return false;
    for (size_t i = 0; i < x.params.size(); ++i)
      if (!compatibleAt(x.params[i], y.params[i], depth + 1) || !compatibleAt(y.params[i], x.params[i], depth + 1))
        return false;
    return compatibleAt(x.result, y.result, depth + 1) && compatibleAt(y.result, x.result, depth + 1);
  }
  return compatibleAt(a, b, depth + 1) && compatibleAt(b, a, depth + 1);
}

bool isTypeParameter(std::string_view name, const std::vector<std::string>& typeParams) {
  return std::find(typeParams.begin(), typeParams.end(), name) != typeParams.end();
}

bool isGenericCollection(std::string_view name) { return name == "Vector" || name == "Dict" || name == "Result"; }

// Matches a declared type against an actual one and records what each type parameter stands for:
// with T as a parameter, Vector[T] against Vector[Int] binds T to Int. Bindings made before a
// mismatch is found remain in the map when this returns false.
bool unifyAt(const TypeSpec& declared, const std::vector<std::string>& typeParams, TypeSubstitution& bindings,
             const TypeSpec& actual, int depth) {
  if (depth > kMaxStaticDepth) return true;
  if (declared.name == "Any") return true;
  if (declared.args.empty() && isTypeParameter(declared.name, typeParams)) {
    auto bound = bindings.find(declared.name);
    if (bound == bindings.end()) {
      bindings.emplace(declared.name, actual);
      return true;
    }
    // A parameter met again must agree with what it was bound to, and the binding is then replaced
    // by the refined form of the two.
    if (!typeSpecsAgree(bound->second, actual)) return false;
    bound->second = refinedTypeSpec(bound->second, actual);
    return true;
  }
  // This works one way only: a declared Int against an actual Number falls through to the name
  // test and fails.
  if (declared.name == "Number" && (actual.name == "Int" || actual.name == "Float" || actual.name == "Number"))
    return true;
  if (declared.name != actual.name) return false;
  if (isGenericCollection(declared.name)) {
    // The actual type is bare, for example a Result whose sides were not both writable. There is
    // nothing to match the declared arguments against, so their parameters become Any where still
    // unbound, and the match succeeds.
    if (!declared.args.empty() && actual.args.empty()) {
      bindUnresolvedStaticParameters(declared, typeParams, bindings);
      return true;
    }
    // A declared bare Vector, Dict or Result accepts every argument list. Other types must have
    // equal argument counts, checked below.
    if (declared.args.empty()) return true;
  }
  if (declared.args.size() != actual.args.size()) return false;
  for (size_t i = 0; i < declared.args.size(); ++i)
    if (!unifyAt(declared.args[i], typeParams, bindings, actual.args[i], depth + 1)) return false;
  return true;
}

staticValue fromRuntimeAt(const Session& session, const value::Value& v, int depth) {
  if (depth > kMaxStaticDepth) return {};
  return WithStackReserve([&]() -> staticValue {
    if (v.isNil()) return staticValue(staticNil);
    if (v.isBool()) return staticValue(staticBool);
    if (v.isInt()) return staticValue(staticInt);
    if (v.isFloat()) return staticValue(staticFloat);
    if (v.is(value::ObjectKind::String)) return staticValue(staticString);
    if (v.is(value::ObjectKind::List)) {
      const auto& items = static_cast<const value::List*>(v.object())->items;
      // An empty list leaves this unknown, so the result is a Vector that fits every expected
      // element type.
      staticValue element;
      for (size_t i = 0; i < items.size(); ++i) {
        staticValue item = fromRuntimeAt(session, items[i], depth + 1);
        if (i == 0) {
          element = std::move(item);
        } else if (!sameElementAt(element, item, depth)) {
          element = mixedStatic();
          break;
        }
      }
      return withInner(staticVector, std::move(element));
    }
    // Entries are not examined, so the Dict has no element type and no known fields.
    if (v.is(value::ObjectKind::Map) || v.is(value::ObjectKind::Dict)) return staticValue(staticDict);
    if (v.is(value::ObjectKind::Other)) {
      if (auto* fn = dynamic_cast<const FunctionValue*>(v.object())) {
        // A function declared in the session is looked up before a builtin, so it wins when both
        // have the name. With neither, the value is a Function without a signature.
        if (auto declared = session.functions.find(fn->name); declared != session.functions.end())
          return functionValue(session, declared->second);
        if (auto builtin = staticBuiltin(fn->name)) return *builtin;
        return staticValue(staticFunction);
      }
    }
    return {};
  });
}

}  // namespace

// The inference cell is not consulted: a value that carries nothing but a cell is still empty. An
// allocated but empty field map also counts as empty.
bool staticValue::empty() const {
  return kind == staticUnknown && name.empty() && !callable && !inner && args.empty() && (!fields || fields->empty());
}

namespace {

// The deepest nesting of `v` entered at `depth`, counted up to `limit` + 1.
// A Vector or Dict read from a written type holds its element twice (as
// `inner` and as its one argument), so only `inner` is followed where there
// is one. A shared element is entered again only deeper than before, since
// only that can find more; so the walk is at most `limit` + 1 calls deep.
int nestingAt(const staticValue& v, int depth, int limit, std::unordered_map<const staticValue*, int>& entered) {
  const staticValue& r = resolvedView(v);
  if (!r.is(staticVector) && !r.is(staticDict) && !r.is(staticResult)) return depth;
  // One level past the limit already settles the question, so the walk stops here without looking
  // at the element.
  if (depth + 1 > limit) return depth + 1;
  int deepest = depth + 1;
  if (r.inner) {
    auto [at, fresh] = entered.try_emplace(r.inner.get(), depth + 1);
    // When the element was already entered at this depth or deeper, skipping it loses nothing:
    // that earlier visit has put its nesting into the maximum.
    if (fresh || at->second < depth + 1) {
      at->second = depth + 1;
      deepest = nestingAt(*r.inner, depth + 1, limit, entered);
    }
  } else {
    for (const staticValue& a : r.args) {
      deepest = std::max(deepest, nestingAt(a, depth + 1, limit, entered));
      if (deepest > limit) break;
    }
  }
  return deepest;
}

}  // namespace

// A Vector of Vector of Int nests 2 deep, so this is true for levels 1 and false for levels 2.
bool staticNestsDeeperThan(const staticValue& v, int levels) {
  const staticValue& r = resolvedView(v);
  // A value of another kind nests 0 deep, which exceeds only a negative limit; answering here
  // avoids building the map.
  if (!r.is(staticVector) && !r.is(staticDict) && !r.is(staticResult)) return levels < 0;
  std::unordered_map<const staticValue*, int> entered;
  return nestingAt(v, 0, levels, entered) > levels;
}

// Name and arguments stay empty, so typeSpecAt writes the type from the element.
staticValue withInner(staticKind kind, staticValue element) {
  staticValue v(kind);
  v.inner = std::make_shared<staticValue>(std::move(element));
  return v;
}

staticValue resultStatic(staticValue ok, staticValue error) {
  staticValue v(staticResult, "Result");
  v.args = {std::move(ok), std::move(error)};
  return v;
}

// Copies made from the returned value share this cell, while copies made earlier keep whatever
// cell they had.
staticValue withFreshCell(staticValue v) {
  v.inference = std::make_shared<staticValue>();
  return v;
}

staticValue functionStatic(staticCallable callable) {
  staticValue v(staticFunction);
  v.callable = std::make_shared<staticCallable>(std::move(callable));
  return v;
}

// ---- environments ----------------------------------------------------------

namespace {
// Lookups walk the layers; beyond this many a copy flattens them into one.
constexpr size_t kMaxEnvLayers = 16;
}  // namespace

// The search runs from the newest layer outwards, so a later binding hides an earlier one. The
// pointer lasts only as long as its layer, and a later set of the same name may change the value
// behind it.
const staticValue* StaticEnv::find(std::string_view key) const {
  for (const Layer* layer = top_.get(); layer; layer = layer->parent.get())
    if (auto it = layer->entries.find(key); it != layer->entries.end()) return &it->second;
  return nullptr;
}

// After environment B is copied from A, both hold the same layer. A binding in B goes on a new
// layer above it, and since that layer now holds the old one as its parent, a binding in A gets a
// new layer too.
void StaticEnv::set(std::string_view key, staticValue v) {
  // A layer that another environment (or a later layer) also holds is
  // frozen: bindings made now go on a layer of this environment's own.
  if (!top_ || top_.use_count() > 1) {
    auto layer = std::make_shared<Layer>();
    size_t depth = top_ ? top_->depth + 1 : 0;
    // Depths run from 0 to 15, so a chain has at most 16 layers. The next one would have depth 16
    // and instead takes a copy of each visible binding, with no parent and depth 0. This must
    // happen while top_ still points to the old chain, which forEach reads.
    if (depth >= kMaxEnvLayers) {
      forEach([&](const std::string& name, const staticValue& bound) { layer->entries.emplace(name, bound); });
    } else {
      layer->parent = top_;
      layer->depth = depth;
    }
    top_ = std::move(layer);
  }
  top_->entries.insert_or_assign(std::string(key), std::move(v));
}

void StaticEnv::forEach(const std::function<void(const std::string&, const staticValue&)>& visit) const {
  // A single layer cannot hold a name twice, so no record of names seen is needed.
  if (top_ && !top_->parent) {
    for (const auto& [name, v] : top_->entries) visit(name, v);
    return;
  }
  // The views point at keys inside the layers, which the chain from top_ keeps alive during the
  // walk.
  std::set<std::string_view> seen;
  for (const Layer* layer = top_.get(); layer; layer = layer->parent.get())
    for (const auto& [name, v] : layer->entries)
      if (seen.insert(name).second) visit(name, v);
}

std::string StaticEnv::module(std::string_view fallback) const {
  if (const staticValue* m = find(kHiddenModule)) return m->name;
  return std::string(fallback);
}

StaticEnv StaticEnv::forModule(std::string_view module) {
  StaticEnv env;
  // The module's name is stored as the name of an unknown value, which is where module() reads it
  // back.
  env.set(kHiddenModule, staticValue(staticUnknown, std::string(module)));
  return env;
}

// ---- pure operations --------------------------------------------------------

staticValue resolvedStatic(const staticValue& v) {
  // A cell that is still empty adds nothing, so the value's own kind and parts stand. Once filled,
  // the cell's content replaces all of them.
  if (!v.inference || v.inference->empty()) return v;
  staticValue out = *v.inference;
  // The content is stored without a cell, so the shared one is put back; otherwise the resolved
  // copy could no longer be constrained.
  out.inference = v.inference;
  return out;
}

std::optional<TypeSpec> staticTypeSpec(const staticValue& v) { return typeSpecAt(v, 0); }

std::string staticName(const staticValue& v) {
  staticValue r = resolvedStatic(v);
  if (!r.name.empty()) return r.name;
  return std::string(kindDisplayName(r.kind));
}

std::string staticSourceTypeName(const staticValue& v) {
  staticValue r = resolvedStatic(v);
  // A side that cannot be written is given as Any, so both sides stay in the type; typeSpecAt
  // would reduce the whole to a bare Result.
  if (r.is(staticResult) && r.args.size() == 2) {
    std::vector<TypeSpec> args;
    for (const staticValue& a : r.args) args.push_back(staticTypeSpec(a).value_or(TypeSpec{"Any", {}}));
    return sourceTypeSpecName("Result", args);
  }
  if (auto spec = staticTypeSpec(r)) return sourceTypeSpecName(spec->name, spec->args);
  return staticName(r);
}

bool staticCompatible(const staticValue& actual, const staticValue& expected) {
  return compatibleAt(actual, expected, 0);
}

bool sameStaticElementType(const staticValue& a, const staticValue& b) { return sameElementAt(a, b, 0); }

staticValue mergeStatic(const staticValue& a, const staticValue& b) { return mergeAt(a, b, 0); }

staticValue mergeStaticArgument(const staticValue& a, const staticValue& b) { return mergeArgumentAt(a, b, 0); }

// Takes an expected type as evidence about an inferred value. With an open cell, an expected
// Number leaves it open, a following Int fills it, and a String after that changes nothing. A cell
// resolved to Number can still be narrowed to Int or Float.
staticValue constrainStaticInference(const staticValue& v, const staticValue& expected) {
  staticValue e = resolvedStatic(expected);
  if (!v.inference || e.unknown()) return v;
  if (e.isNumber()) return v;
  staticValue r = resolvedStatic(v);
  if (r.unknown() || (r.isNumber() && (e.is(staticInt) || e.is(staticFloat)))) {
    // Reading follows one cell only, so the content must not rely on a second. If both values
    // share this cell, keeping it would also make the cell own itself and never be freed.
    e.inference = nullptr;
    *v.inference = std::move(e);
    return resolvedStatic(v);
  }
  return v;
}

TypeSubstitution staticTypeSubstitutions(const std::vector<std::string>& typeParams,
                                         const std::vector<staticValue>& typeArgs) {
  TypeSubstitution out;
  if (typeParams.size() != typeArgs.size()) return out;
  for (size_t i = 0; i < typeParams.size(); ++i)
    if (auto spec = staticTypeSpec(typeArgs[i])) out.insert_or_assign(typeParams[i], std::move(*spec));
  return out;
}

// Returns false when the declared type does not parse, when the two do not match, or when the
// argument is known but has no written form, as with Nil. An unknown argument is accepted, and
// parameters still unbound become Any.
bool inferStaticTypeBindings(const TypeRef& declared, const std::vector<std::string>& typeParams,
                             TypeSubstitution& bindings, const staticValue& argument) {
  auto spec = parseTypeName(declared);
  if (!spec) return false;
  if (spec->name == "Any") return true;
  // A vector whose element is not known says nothing about the declared element, so its parameters
  // are settled as Any without unifying.
  if (spec->name == "Vector" && argument.is(staticVector) &&
      (spec->args.empty() || !argument.inner || argument.inner->unknown())) {
    bindUnresolvedStaticParameters(*spec, typeParams, bindings);
    return true;
  }
  if (auto actual = staticTypeSpec(argument)) return unifyStaticTypeSpecs(*spec, typeParams, bindings, *actual);
  if (!argument.unknown()) return false;
  bindUnresolvedStaticParameters(*spec, typeParams, bindings);
  return true;
}

bool unifyStaticTypeSpecs(const TypeSpec& declared, const std::vector<std::string>& typeParams,
                          TypeSubstitution& bindings, const TypeSpec& actual) {
  return unifyAt(declared, typeParams, bindings, actual, 0);
}

// Earlier bindings are kept. For Result[T, Vector[E]] with T already bound to Int, only E becomes
// Any. An explicit stack replaces recursion, so deep types need no depth limit here.
void bindUnresolvedStaticParameters(const TypeSpec& declared, const std::vector<std::string>& typeParams,
                                    TypeSubstitution& bindings) {
  std::vector<const TypeSpec*> pending{&declared};
  while (!pending.empty()) {
    const TypeSpec* spec = pending.back();
    pending.pop_back();
    if (spec->args.empty() && isTypeParameter(spec->name, typeParams)) {
      bindings.try_emplace(spec->name, TypeSpec{"Any", {}});
      continue;
    }
    for (auto it = spec->args.rbegin(); it != spec->args.rend(); ++it) pending.push_back(&*it);
  }
}

// A plain or annotated name receives the value itself. Names inside a vector pattern, however
// deeply nested, are bound to the unknown value, so later uses find them but learn nothing about
// their type. Other patterns bind nothing.
void bindPattern(StaticEnv& env, const Term& pattern, const staticValue& v) {
  if (pattern.kind == TermKind::Path || pattern.kind == TermKind::Annotation) {
    env.set(pattern.BindingName(), v);
    return;
  }
  if (pattern.kind != TermKind::Vector) return;
  std::vector<const Term*> pending;
  for (const Term& item : pattern.items) pending.push_back(&item);
  while (!pending.empty()) {
    const Term* item = pending.back();
    pending.pop_back();
    if (item->kind == TermKind::Path || item->kind == TermKind::Annotation)
      env.set(item->BindingName(), staticValue());
    else if (item->kind == TermKind::Vector)
      for (const Term& inner : item->items) pending.push_back(&inner);
  }
}

// ---- operations over the session's tables ---------------------------------

namespace {

// The value of the type written `text`, which parses as `spec` (when it
// parses). Type arguments are taken from the one parse: parsing each
// argument's text again would cost the square of the nesting.
staticValue valueForSpec(const Session& session, const std::string& text, const std::optional<TypeSpec>& spec) {
  // For "Vector[Int]" this builds Int first, then a Vector named "Vector[Int]" with Int as both
  // element and argument. A head that is not recognised, or a Dict written with two arguments,
  // gives the unknown value.
  if (spec && !spec->args.empty()) {
    std::vector<staticValue> args;
    args.reserve(spec->args.size());
    for (const TypeSpec& a : spec->args) args.push_back(valueForSpec(session, a.String(), a));
    const std::string& name = spec->name;
    if ((name == "Dict" || name == "Vector") && args.size() == 1) {
      staticValue v(name == "Dict" ? staticDict : staticVector, text);
      // The element is copied before args is moved from on the next line; the other order would
      // read an empty vector.
      v.inner = std::make_shared<staticValue>(args[0]);
      v.args = std::move(args);
      return v;
    }
    if (name == "Result" && args.size() == 2) {
      staticValue v(staticResult, text);
      v.args = std::move(args);
      return v;
    }
    if (session.records.contains(name)) {
      // Records and variants are named without their arguments, so compatibleAt can compare the
      // name and the arguments separately.
      staticValue v(staticRecord, name);
      v.args = std::move(args);
      return v;
    }
    if (session.variants.contains(name)) {
      staticValue v(staticVariant, name);
      v.args = std::move(args);
      return v;
    }
    return {};
  }
  static const std::map<std::string, staticValue, std::less<>> builtinTypes = {
      {"Any", staticValue()},
      {"Int", staticValue(staticInt)},
      {"Float", staticValue(staticFloat, "Float")},
      {"Number", numberStatic()},
      {"Bool", staticValue(staticBool)},
      {"String", staticValue(staticString)},
      {"Syntax", staticValue(staticSyntax)},
      {"Vector", staticValue(staticVector)},
      {"Dict", staticValue(staticDict)},
      {"Result", staticValue(staticResult, "Result")},
      {"Function", staticValue(staticFunction)},
      {"View", staticValue(staticView)},
      {"Views", staticValue(staticViews)},
      {"Terminal", staticValue(staticTerminal)},
  };
  // Builtin names are tried first, so a record or variant with such a name is not reached from
  // here. In the table, Float carries its own name because Number has the same kind, and the name
  // is what tells them apart.
  if (auto it = builtinTypes.find(text); it != builtinTypes.end()) return it->second;
  if (session.records.contains(text)) return staticValue(staticRecord, text);
  if (session.variants.contains(text)) return staticValue(staticVariant, text);
  // A protocol is an unknown value with a name: it is accepted wherever an unknown is, yet merging
  // does not discard it as empty knowledge.
  if (session.protocols.contains(text)) return staticValue(staticUnknown, text);
  return {};
}

}  // namespace

namespace {
// The innermost live scope on this thread; each scope remembers the one it replaced.
thread_local TypeValueScope* typeValues = nullptr;
}  // namespace

// Scopes must end in reverse order of creation and on the thread that made them, since the
// destructor simply restores the previous pointer.
TypeValueScope::TypeValueScope(const Session& s) : session(s), outer_(typeValues) { typeValues = this; }
TypeValueScope::~TypeValueScope() { typeValues = outer_; }

staticValue valueForType(const Session& session, const TypeRef& type) {
  if (type.empty()) return {};
  std::string text = joinTypeNameParts(type);
  // Only the innermost scope is consulted. If it belongs to another session, the value is built
  // afresh and not remembered, even when an outer scope would match.
  TypeValueScope* remembered = typeValues && &typeValues->session == &session ? typeValues : nullptr;
  if (remembered)
    if (auto hit = remembered->values.find(text); hit != remembered->values.end()) return hit->second;
  staticValue v = valueForSpec(session, text, parseTypeName(TypeRef{text}));
  // Unknown answers are remembered too. The text is moved into the map, so this has to be its last
  // use.
  if (remembered) remembered->values.emplace(std::move(text), v);
  return v;
}

// Agrees with valueForType, which gives the unknown value for an empty reference. A miss goes
// through it and so fills the memory for the next question.
bool unknownType(const Session& session, const TypeRef& type) {
  if (type.empty()) return true;
  // Most types are one written name ("Int"), which is the remembered key
  // as it stands: found there, nothing is copied.
  TypeValueScope* remembered = typeValues && &typeValues->session == &session ? typeValues : nullptr;
  if (remembered && type.size() == 1)
    if (auto hit = remembered->values.find(type.front()); hit != remembered->values.end()) return hit->second.unknown();
  return valueForType(session, type).unknown();
}

staticValue staticFromRuntime(const Session& session, const value::Value& v) { return fromRuntimeAt(session, v, 0); }

}  // namespace tavrine::check
