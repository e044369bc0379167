// Run-time type checks: whether a written type accepts a value, inference
// of generic type arguments from values, and the relabelling of generic
// results. Types are compared by their canonical text (Name<A,B>).
#include <set>
#include <string>

#include "check/appmodel/view.h"
#include "check/eval/eval_internal.h"
#include "check/eval/value_text.h"
#include "support/stack_reserve.h"

namespace tavrine::check {

using namespace tavrine::phase0;

using namespace eval;

namespace {

using ParamSet = std::set<std::string, std::less<>>;

// Deeper values show no type: a spec as deep as the value would itself be a
// deep structure to print and free.
constexpr int kMaxShownTypeDepth = 256;

// Casting a null object pointer gives null, so a value with no object behind it simply answers
// false. The other dynamic_cast checks below lean on the same rule.
bool isSyntaxObject(const value::Value& v) {
  const auto* s = dynamic_cast<const SessionObject*>(v.object());
  return s && s->messageTypeName() == "Syntax";
}

bool isTerminalScreen(const value::Value& v) { return dynamic_cast<const TerminalScreenValue*>(v.object()); }

// Splits the type name recorded in a Record or Variant into base name and arguments, so Box<Int>
// gives the name Box and one argument. Other values get an empty name, which matchesSpec and
// inferSpec test for before comparing.
NominalType nominalOf(const value::Value& v) {
  if (const value::Record* r = value::asRecord(v)) return nominalTypeParts(r->typeName());
  if (const value::Variant* x = value::asVariant(v)) return nominalTypeParts(x->typeName);
  return {};
}

bool matchesSpec(Session& session, const value::Value& v, const TypeSpec& spec);

// A type written without arguments.
bool matchesName(Session& session, const value::Value& v, std::string_view name) {
  // Built-in names are answered before the session tables are looked at, so a declared type of the
  // same name would not be reached from here.
  if (name == "Any") return true;
  if (name == "Int") return v.isInt();
  if (name == "Float") return v.isFloat();
  if (name == "Number") return v.isInt() || v.isFloat();
  if (name == "Bool") return v.isBool();
  if (name == "String") return v.is(value::ObjectKind::String);
  if (name == "Vector") return v.is(value::ObjectKind::List);
  if (name == "Dict") return v.is(value::ObjectKind::Map);
  if (name == "View") return dynamic_cast<const View*>(v.object());
  if (name == "Views") return dynamic_cast<const ViewSequence*>(v.object());
  if (name == "Function") return dynamic_cast<const FunctionValue*>(v.object());
  if (name == "Terminal") return isTerminalScreen(v);
  if (name == "Syntax") return isSyntaxObject(v);
  // The model type an application declaration makes up accepts any Dict.
  if (name.size() >= 6 && name.ends_with(".Model")) return v.is(value::ObjectKind::Map);
  // The session's tables: keyed by qualified name.
  const std::string key(name);
  // A protocol accepts a value when the value's dispatch name is among its registered
  // implementations. dispatchTypeName gives nullopt for nil and for views, so those fail here.
  if (auto p = session.implementations.find(key); p != session.implementations.end() &&
                                                    session.protocols.contains(key)) {
    auto dispatch = dispatchTypeName(v);
    return dispatch && p->second.contains(*dispatch);
  }
  // A declared protocol without an entry in the implementations table accepts nothing, and the
  // lookup must not go on to the records and variants.
  if (session.protocols.contains(key)) return false;
  // The comparison uses the base name alone, so a type written as plain Box accepts a record
  // labelled Box<Int> as well as one labelled Box. Variants follow the same rule on the next line.
  if (session.records.contains(key)) return value::asRecord(v) && nominalOf(v).name == name;
  if (name == "Result" || session.variants.contains(key)) return value::asVariant(v) && nominalOf(v).name == name;
  return false;
}

// Whether a recorded type argument is accepted where `expected` is asked.
bool specAccepts(const TypeSpec& expected, const TypeSpec& recorded) {
  // Any on the recorded side counts too: a value whose label was erased to Box<Any> still passes
  // where Box<Int> is asked.
  if (expected.name == "Any" || recorded.name == "Any") return true;
  // The widening goes one way. Number asked and Int recorded passes, while Int asked and Number
  // recorded falls through to the name comparison and fails.
  if (expected.name == "Number" && (recorded.name == "Int" || recorded.name == "Float" || recorded.name == "Number"))
    return true;
  if (expected.name != recorded.name) return false;
  // An expected type without arguments leaves them open: Vector accepts a recorded Vector<Int>.
  // The reverse fails on the argument counts, 1 against 0.
  if (expected.args.empty()) return true;
  if (expected.args.size() != recorded.args.size()) return false;
  for (size_t i = 0; i < expected.args.size(); ++i)
    if (!specAccepts(expected.args[i], recorded.args[i])) return false;
  return true;
}

// Vector, Dict and Result are checked by walking their contents, since they carry no argument
// types of their own. Other generic records and variants are judged by the arguments in their
// recorded label, without looking at fields or payload. An empty Vector or Dict therefore matches
// whatever its single element type is.
bool matchesSpec(Session& session, const value::Value& v, const TypeSpec& spec) {
  if (spec.args.empty()) return matchesName(session, v, spec.name);
  if (spec.name == "Dict") {
    const value::Map* m = value::asMap(v);
    if (spec.args.size() != 1 || !m) return false;
    for (const auto& [k, e] : m->entries)
      if (!matchesSpec(session, e, spec.args[0])) return false;
    return true;
  }
  if (spec.name == "Vector") {
    const value::List* l = value::asList(v);
    if (spec.args.size() != 1 || !l) return false;
    for (const value::Value& e : l->items)
      if (!matchesSpec(session, e, spec.args[0])) return false;
    return true;
  }
  if (spec.name == "Result") {
    const value::Variant* x = value::asVariant(v);
    // The two arguments are the Ok type and the Error type, in that order. The case name picks
    // which one the payload must match, and the other is not checked at all.
    if (spec.args.size() != 2 || !x || x->typeName != "Result") return false;
    if (x->caseName == "Ok") return matchesSpec(session, x->payload, spec.args[0]);
    if (x->caseName == "Error") return matchesSpec(session, x->payload, spec.args[1]);
    return false;
  }
  NominalType nominal = nominalOf(v);
  if (nominal.name.empty() || nominal.name != spec.name) return false;
  // A label without arguments says nothing about them, so a record labelled plain Box is accepted
  // for Box<Int>. inferSpec is stricter and demands equal argument counts.
  if (nominal.args.empty()) return true;
  if (nominal.args.size() != spec.args.size()) return false;
  for (size_t i = 0; i < spec.args.size(); ++i)
    if (!specAccepts(spec.args[i], nominal.args[i])) return false;
  return true;
}

std::optional<TypeSpec> shownType(const value::Value& v, int depth);

// The one type every element shows, or nullopt when one shows none or two
// differ (or there are none).
template <class Each>
std::optional<TypeSpec> commonType(Each&& each, int depth) {
  // Types are compared by their printed text against the first one. [1, 2] gives Int, while [1,
  // 2.5] gives nullopt at the second element. The visitor cannot break out of the caller's loop,
  // so after a disagreement the remaining visits just return. With no elements `first` stays true,
  // which also yields nullopt.
  std::optional<TypeSpec> common;
  std::string text;
  bool first = true, agree = true;
  each([&](const value::Value& e) {
    if (!agree) return;
    std::optional<TypeSpec> t = shownType(e, depth + 1);
    if (!t) {
      agree = false;
      return;
    }
    if (first) {
      text = t->String();
      common = std::move(t);
      first = false;
    } else if (t->String() != text) {
      agree = false;
    }
  });
  if (!agree || first) return std::nullopt;
  return common;
}

// Works out a type from the value itself, recursing through commonType for containers. A missing
// type spreads outwards: nil shows none, so [1, nil] shows none, and neither does a Vector holding
// that Vector. Callers that need a type put Any in its place.
std::optional<TypeSpec> shownType(const value::Value& v, int depth) {
  // Depth 256 is still examined and 257 is not. Since the missing type spreads outwards, a Vector
  // nested deeper than that shows no type as a whole, rather than a shortened one.
  if (depth > kMaxShownTypeDepth) return std::nullopt;
  if (v.isInt()) return TypeSpec{"Int", {}};
  if (v.isFloat()) return TypeSpec{"Float", {}};
  if (v.isBool()) return TypeSpec{"Bool", {}};
  if (v.is(value::ObjectKind::String)) return TypeSpec{"String", {}};
  if (dynamic_cast<const FunctionValue*>(v.object())) return TypeSpec{"Function", {}};
  if (dynamic_cast<const View*>(v.object())) return TypeSpec{"View", {}};
  if (const value::List* l = value::asList(v)) {
    auto element = WithStackReserve([&] {
      return commonType([&](auto&& visit) { for (const value::Value& e : l->items) visit(e); }, depth);
    });
    if (!element) return std::nullopt;
    return TypeSpec{"Vector", {std::move(*element)}};
  }
  if (const value::Map* m = value::asMap(v)) {
    auto element = WithStackReserve([&] {
      return commonType([&](auto&& visit) { for (const auto& [k, e] : m->entries) visit(e); }, depth);
    });
    if (!element) return std::nullopt;
    return TypeSpec{"Dict", {std::move(*element)}};
  }
  // Records and variants show the type in their label; their contents are not examined, so this
  // ends the recursion.
  if (const value::Record* r = value::asRecord(v)) return parseTypeName(TypeRef{r->typeName()});
  if (const value::Variant* x = value::asVariant(v)) return parseTypeName(TypeRef{x->typeName});
  return std::nullopt;
}

const TypeSpec kAny{"Any", {}};

// A parameter counts as bare when it stands alone: with T as a parameter, T qualifies, but
// Vector<T> does not.
bool isBareParameter(const TypeSpec& spec, const ParamSet& params) {
  return spec.args.empty() && params.contains(spec.name);
}

// Gives Any to the parameters in a part of the type that the value offers no evidence for, such as
// the Error side of an Ok. try_emplace keeps bindings that are already there, so this must run
// after the inference from the payload.
void bindUnresolved(const TypeSpec& spec, const ParamSet& params, TypeSubstitution& bindings) {
  if (isBareParameter(spec, params)) {
    bindings.try_emplace(spec.name, kAny);
    return;
  }
  for (const TypeSpec& a : spec.args) bindUnresolved(a, params, bindings);
}

bool inferSpec(Session& session, const value::Value& v, const TypeSpec& spec, const ParamSet& params,
               TypeSubstitution& bindings);

// Binds an element parameter from the whole collection at once, so mixed elements widen to Any
// instead of conflicting: [1, "a"] against Vector<T> binds T to Any. False means either that the
// element type is not a bare parameter or that an element misses the existing binding. Bindings
// are untouched in both cases, and the caller goes on to try element by element.
template <class Each>
bool inferCollection(Session& session, Each&& each, const TypeSpec& spec, const ParamSet& params,
                     TypeSubstitution& bindings) {
  if (!isBareParameter(spec, params)) return false;
  if (auto bound = bindings.find(spec.name); bound != bindings.end()) {
    // With Any already bound there is nothing left to check, so the elements are not visited.
    if (bound->second.name == "Any" && bound->second.args.empty()) return true;
    bool all = true;
    const TypeSpec expected = bound->second;
    each([&](const value::Value& e) { all = all && matchesSpec(session, e, expected); });
    return all;
  }
  std::optional<TypeSpec> common = commonType(each, 0);
  // An empty collection has no common type and binds the parameter to Any, just as a mixed one
  // does.
  bindings.emplace(spec.name, common ? std::move(*common) : kAny);
  return true;
}

// Matches the value against the type while filling in parameters, with `bindings` shared through
// the whole recursion. For [[1], [2]] against Vector<Vector<T>>, Vector<T> is not bare, so the
// inner Vectors are taken in turn: [1] binds T to Int, then [2] is checked against that Int.
bool inferSpec(Session& session, const value::Value& v, const TypeSpec& spec, const ParamSet& params,
               TypeSubstitution& bindings) {
  if (isBareParameter(spec, params)) {
    TypeSpec shown = shownType(v, 0).value_or(kAny);
    auto bound = bindings.find(spec.name);
    if (bound == bindings.end()) {
      bindings.emplace(spec.name, std::move(shown));
      return true;
    }
    // Agreement has to be tested before refining, because the refined type replaces the binding
    // that later values are compared with.
    if (!typeSpecsAgree(bound->second, shown)) return false;
    bound->second = refinedTypeSpec(bound->second, shown);
    return true;
  }
  if (spec.name == "Vector" && spec.args.size() == 1) {
    const value::List* l = value::asList(v);
    if (!l) return false;
    auto each = [&](auto&& visit) { for (const value::Value& e : l->items) visit(e); };
    if (inferCollection(session, each, spec.args[0], params, bindings)) return true;
    for (const value::Value& e : l->items)
      if (!inferSpec(session, e, spec.args[0], params, bindings)) return false;
    return true;
  }
  if (spec.name == "Dict" && spec.args.size() == 1) {
    const value::Map* m = value::asMap(v);
    if (!m) return false;
    auto each = [&](auto&& visit) { for (const auto& [k, e] : m->entries) visit(e); };
    if (inferCollection(session, each, spec.args[0], params, bindings)) return true;
    for (const auto& [k, e] : m->entries)
      if (!inferSpec(session, e, spec.args[0], params, bindings)) return false;
    return true;
  }
  if (spec.name == "Result" && spec.args.size() == 2) {
    const value::Variant* x = value::asVariant(v);
    if (!x || x->typeName != "Result") return false;
    if (x->caseName == "Ok") {
      if (!inferSpec(session, x->payload, spec.args[0], params, bindings)) return false;
      // The payload goes first so that its type wins. Ok(1) against Result<T,E> gives T=Int and
      // E=Any, and against Result<T,T> the binding stays Int; in the reverse order T would already
      // be Any.
      bindUnresolved(spec.args[1], params, bindings);
      return true;
    }
    if (x->caseName == "Error") {
      if (!inferSpec(session, x->payload, spec.args[1], params, bindings)) return false;
      bindUnresolved(spec.args[0], params, bindings);
      return true;
    }
    return false;
  }
  // A type with no arguments that is not a parameter has nothing to bind, so this is a plain
  // check.
  if (spec.args.empty()) return matchesName(session, v, spec.name);
  NominalType nominal = nominalOf(v);
  if (nominal.name.empty() || nominal.name != spec.name || nominal.args.size() != spec.args.size()) return false;
  for (size_t i = 0; i < spec.args.size(); ++i) {
    const TypeSpec& a = spec.args[i];
    // Arguments are handled left to right, and a composite one is compared after filling in what
    // is bound so far. For Pair<T,Vector<T>> against a label Pair<Int,Vector<Int>>, the first
    // argument binds T to Int, which turns the second into Vector<Int>, and the texts agree.
    if (isBareParameter(a, params)) {
      if (auto bound = bindings.find(a.name); bound != bindings.end()) {
        if (!typeSpecsAgree(bound->second, nominal.args[i])) return false;
        bound->second = refinedTypeSpec(bound->second, nominal.args[i]);
      } else {
        bindings.emplace(a.name, nominal.args[i]);
      }
    } else if (substituteTypeSpec(a.name, a.args, bindings).String() != nominal.args[i].String()) {
      return false;
    }
  }
  return true;
}

// Copies a value while writing the labels that `spec` calls for into its records and variants. It
// does not report mismatches: where Vector, Dict or Result is asked and the value is something
// else, the value is cloned with its labels as they were.
value::Value rebuild(Session& session, const value::Value& v, const TypeSpec& spec) {
  if (spec.name == "Any") return cloneValue(v);
  if (spec.name == "Dict" && spec.args.size() == 1) {
    const value::Map* m = value::asMap(v);
    if (!m) return cloneValue(v);
    value::Map::Entries out;
    for (const auto& [k, e] : m->entries) out.emplace(k, rebuild(session, e, spec.args[0]));
    return value::makeMap(std::move(out));
  }
  if (spec.name == "Vector" && spec.args.size() == 1) {
    const value::List* l = value::asList(v);
    if (!l) return cloneValue(v);
    std::vector<value::Value> out;
    out.reserve(l->items.size());
    for (const value::Value& e : l->items) out.push_back(rebuild(session, e, spec.args[0]));
    return value::makeList(std::move(out));
  }
  if (spec.name == "Result" && spec.args.size() == 2) {
    const value::Variant* x = value::asVariant(v);
    if (!x || x->typeName != "Result") return cloneValue(v);
    if (!x->hasPayload) return v;
    return makeVariant("Result", x->caseName,
                       rebuild(session, x->payload, x->caseName == "Error" ? spec.args[1] : spec.args[0]));
  }
  // The new label is the full text of the spec, such as Box<Any>, and replaces the old one,
  // including the arguments recorded there.
  const std::string label = spec.String();
  if (const value::Record* r = value::asRecord(v)) {
    auto out = value::make<value::Record>(label, r->fieldCount());
    auto declared = session.records.find(spec.name);
    std::optional<TypeSubstitution> subs;
    // Pairs the declaration's type parameters with the arguments in the new label. With Box<Any>
    // and a field declared as Vector<T>, T stands for Any, and the field is rebuilt as
    // Vector<Any>.
    if (declared != session.records.end()) subs = typeSubstitutions(declared->second.typeParams, label);
    r->each([&](std::string_view name, const value::Value& field) {
      // The plain clone is the fallback, kept when the record is not declared, the field is not
      // found in the declaration or its type does not parse. No field is dropped for such a
      // reason.
      value::Value copy = cloneValue(field);
      if (declared != session.records.end() && subs) {
        for (const recordField& f : declared->second.fields) {
          if (f.name != name) continue;
          if (auto t = parseTypeName(instantiatedTypeName(f.typeName, *subs))) copy = rebuild(session, field, *t);
          break;
        }
      }
      out->put(name, std::move(copy));
    });
    return value::Value::object(std::move(out));
  }
  if (const value::Variant* x = value::asVariant(v)) {
    value::Value payload = x->payload;
    auto declared = session.variants.find(spec.name);
    if (x->hasPayload && declared != session.variants.end()) {
      auto c = declared->second.cases.find(x->caseName);
      auto subs = typeSubstitutions(declared->second.typeParams, label);
      if (c != declared->second.cases.end() && subs)
        if (auto t = parseTypeName(instantiatedTypeName(c->second.payloadType, *subs)))
          payload = rebuild(session, x->payload, *t);
    }
    // The payload is passed on as absent when the case had none, so that relabelling does not turn
    // an empty case into one carrying a value.
    return makeVariant(label, x->caseName, x->hasPayload ? std::optional<value::Value>(payload) : std::nullopt);
  }
  return cloneValue(v);
}

}  // namespace

namespace eval {

std::string sourceSpelling(const TypeRef& type) { return sourceTypeReferenceName(type); }
std::string sourceSpelling(const TypeSpec& spec) { return sourceTypeSpecName(spec.name, spec.args); }

value::Value makeVariant(std::string typeName, std::string caseName, std::optional<value::Value> payload) {
  if (payload)
    return value::Value::object(
        value::make<value::Variant>(std::move(typeName), std::move(caseName), std::move(*payload)));
  return value::Value::object(value::make<value::Variant>(std::move(typeName), std::move(caseName)));
}

}  // namespace eval

// Tries the cheap answers first: no written type accepts everything, then the scalar shortcut,
// then a lookup by name. Parsing is left for types that contain '<'.
bool valueMatchesType(Session& session, const value::Value& value, const TypeRef& type) {
  if (type.empty()) return true;
  if (std::optional<bool> answer = scalarTypeAnswer(value, type)) return *answer;
  // The common one-part name is read where it lies.
  if (type.size() == 1 && type[0].find('<') == std::string::npos) return matchesName(session, value, type[0]);
  const std::string text = joinTypeNameParts(type);
  if (text.find('<') == std::string::npos) return matchesName(session, value, text);
  auto spec = parseTypeName(TypeRef{text});
  // Text that has a '<' but does not parse into a type with arguments rejects the value; it is not
  // treated as unchecked.
  if (!spec || spec->args.empty()) return false;
  return matchesSpec(session, value, *spec);
}

// Entries already in `bindings` constrain the inference, so successive calls can share one map. A
// false result does not undo what was written: Pair<T,Int> against a label Pair<String,Float>
// binds T to String before the second argument fails.
bool inferTypeBindings(Session& session, const value::Value& value, const TypeRef& type,
                       const std::vector<std::string>& typeParams, TypeSubstitution& bindings) {
  auto spec = parseTypeName(type);
  if (!spec) return false;
  ParamSet params(typeParams.begin(), typeParams.end());
  return inferSpec(session, value, *spec, params, bindings);
}

std::optional<TypeSpec> runtimeValueType(const value::Value& value) { return shownType(value, 0); }

// Gives the key that matchesName looks up among a protocol's implementations, so these names must
// stay spelled as the implementations are registered.
std::optional<std::string> dispatchTypeName(const value::Value& v) {
  if (v.isBool()) return "Bool";
  if (v.isInt()) return "Int";
  if (v.isFloat()) return "Float";
  if (v.is(value::ObjectKind::String)) return "String";
  if (v.is(value::ObjectKind::List)) return "Vector";
  if (v.is(value::ObjectKind::Map)) return "Dict";
  if (dynamic_cast<const FunctionValue*>(v.object())) return "Function";
  if (isTerminalScreen(v)) return "Terminal";
  if (isSyntaxObject(v)) return "Syntax";
  // A generic instance dispatches by its base name: implementations are
  // registered without type arguments, as `with` and `match` look types up.
  if (value::asRecord(v) || value::asVariant(v)) return nominalOf(v).name;
  return std::nullopt;
}

// Replaces the function's type parameters with Any in its return type and relabels the result to
// match: a declared Box<T> turns a record labelled Box<Int> into a copy labelled Box<Any>, which
// specAccepts then lets pass for other Box arguments. Without type parameters, or with a return
// type that is empty or does not parse, the value is returned without rebuilding.
value::Value eraseGenericResultDescriptors(Session& session, const value::Value& value, const TypeRef& returnType,
                                           const std::vector<std::string>& typeParams) {
  if (typeParams.empty() || returnType.empty()) return value;
  auto spec = parseTypeName(returnType);
  if (!spec) return value;
  TypeSubstitution anyOf;
  for (const std::string& p : typeParams) anyOf.insert_or_assign(p, kAny);
  return rebuild(session, value, substituteTypeSpec(spec->name, spec->args, anyOf));
}

}  // namespace tavrine::check
