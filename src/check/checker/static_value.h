// What the static checker knows about the values an expression can produce.
//
// A static value is copied freely: its kind, name and type arguments are its
// own, while the signature of a function value, the element of a collection,
// the known entries of a Dict and the inference cell are shared by every copy.
// An inference cell is how checking a body learns the type of an unannotated
// parameter: every use of the parameter may fill the one cell its copies
// share, and the inference pass reads it afterwards.
//
// Two rules carry through the whole checker: the unknown value is accepted
// everywhere and accepts everything, so an expression whose type cannot be
// worked out never causes a diagnostic further on; and "mixed values" are
// accepted only where nothing or "mixed values" is expected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "phase0/syntax/type_reference.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

enum class staticKind : uint8_t {
  staticUnknown = 0,
  staticMixed = 1,
  staticNil = 2,
  staticBool = 3,
  staticInt = 4,
  staticFloat = 5,  // named "Number": the Number value
  staticString = 6,
  staticSyntax = 7,
  staticVector = 8,
  staticDict = 9,
  staticFunction = 10,
  staticRecord = 11,
  staticVariant = 12,
  staticView = 13,
  staticViews = 14,
  staticTask = 15,  // `inner` is its result
  staticCommand = 16,
  staticResult = 17,
  staticRecordType = 18,  // a record's name used as a value
  staticTerminal = 19,
  staticTerminalDrawing = 20,
};

struct staticCallable;
struct staticValue;
class StaticEnv;

using staticFields = std::map<std::string, staticValue, std::less<>>;

struct staticValue {
  staticKind kind = staticKind::staticUnknown;
  std::string name;
  std::shared_ptr<staticCallable> callable;
  std::shared_ptr<staticValue> inner;
  std::vector<staticValue> args;
  std::shared_ptr<staticFields> fields;
  std::shared_ptr<staticValue> inference;

  staticValue() = default;
  explicit staticValue(staticKind k, std::string n = {}) : kind(k), name(std::move(n)) {}

  bool is(staticKind k) const { return kind == k; }
  bool unknown() const { return kind == staticKind::staticUnknown; }
  // Kind 0, no name, nothing referenced, no arguments, no known entries.
  bool empty() const;
  // The Number value: a Float named "Number".
  bool isNumber() const { return kind == staticKind::staticFloat && name == "Number"; }
};

// The value with every field empty.
inline staticValue unknownStatic() { return {}; }
inline staticValue mixedStatic() { return staticValue(staticKind::staticMixed); }
inline staticValue numberStatic() { return staticValue(staticKind::staticFloat, "Number"); }
// A collection or task whose element (result) is `element`.
staticValue withInner(staticKind kind, staticValue element);
// A Result named "Result" with the ok and error values.
staticValue resultStatic(staticValue ok, staticValue error);
// A fresh inference cell on `v`: its content starts empty.
staticValue withFreshCell(staticValue v);

// A static environment: binding name to value. Copies are cheap (they share
// what was bound before the copy) and never see each other's later bindings.
class StaticEnv {
 public:
  const staticValue* find(std::string_view key) const;
  void set(std::string_view key, staticValue v);
  // Every binding once, the innermost of each name.
  void forEach(const std::function<void(const std::string&, const staticValue&)>& visit) const;
  // The module whose code is checked: the hidden module entry's name, or
  // `fallback` when there is none.
  std::string module(std::string_view fallback) const;
  // The environment of a module's code: only the hidden module entry.
  static StaticEnv forModule(std::string_view module);

 private:
  struct Layer {
    std::shared_ptr<const Layer> parent;
    std::map<std::string, staticValue, std::less<>> entries;
    size_t depth = 0;
  };
  std::shared_ptr<Layer> top_;
};

// The signature of something callable.
struct staticCallable {
  std::string name;  // as messages name it
  int64_t arity = 0;
  bool variadic = false;
  std::vector<staticValue> params;
  std::vector<std::string> constraints;  // per parameter: a protocol, or empty
  staticValue result;
  bool async = false;
  Span definition;
  std::span<const Term> patterns;
  std::span<const Form> body;
  bool hasBody = false;  // declared functions and anonymous ones
  std::optional<StaticEnv> env;
  bool evaluateBody = false;  // re-checked with the argument values at every call
  std::vector<std::string> typeParams;
  std::vector<TypeRef> paramTypes;
  TypeRef resultType;
  // For a protocol method, its qualified call name (which messages may not
  // show once a call renames the callable as written): implementations are
  // looked up by it.
  std::string protocolMethod;
  // A variant case with a payload, used as the function that builds it: an
  // event may hand it the event's value.
  bool messageConstructor = false;
};

staticValue functionStatic(staticCallable callable);

// One case of a closed case table.
struct staticMatchCase {
  bool hasPayload = false;
  staticValue payload;
};

// ---- operations that read nothing but their arguments ----------------------

// The value read through its inference cell.
staticValue resolvedStatic(const staticValue& v);
// The same without a copy, for walks that read only its kind, name and
// parts (not its cell): a copy costs the whole chain of its type arguments.
inline const staticValue& resolvedView(const staticValue& v) {
  return v.inference && !v.inference->empty() ? *v.inference : v;
}
// Whether the value's Vector, Dict and Result types nest more than `levels`
// deep. The walk goes at most `levels` + 1 calls deep.
bool staticNestsDeeperThan(const staticValue& v, int levels);
// The type reference the value can be written as.
std::optional<TypeSpec> staticTypeSpec(const staticValue& v);
std::string staticName(const staticValue& v);
// Its type as users write it (Name[A, B]), else its display text.
std::string staticSourceTypeName(const staticValue& v);
bool staticCompatible(const staticValue& actual, const staticValue& expected);
bool sameStaticElementType(const staticValue& a, const staticValue& b);
staticValue mergeStatic(const staticValue& a, const staticValue& b);
staticValue mergeStaticArgument(const staticValue& a, const staticValue& b);
// Fills an open inference cell of `v` from `expected`; the value after.
staticValue constrainStaticInference(const staticValue& v, const staticValue& expected);
// Each parameter paired with the argument's written type (those that cannot
// be written are left out); nothing at all when the lists differ in length.
TypeSubstitution staticTypeSubstitutions(const std::vector<std::string>& typeParams,
                                                        const std::vector<staticValue>& typeArgs);
bool inferStaticTypeBindings(const TypeRef& declared, const std::vector<std::string>& typeParams,
                             TypeSubstitution& bindings, const staticValue& argument);
bool unifyStaticTypeSpecs(const TypeSpec& declared, const std::vector<std::string>& typeParams,
                          TypeSubstitution& bindings, const TypeSpec& actual);
void bindUnresolvedStaticParameters(const TypeSpec& declared, const std::vector<std::string>& typeParams,
                                    TypeSubstitution& bindings);
// Binds a pattern term's names in `env`.
void bindPattern(StaticEnv& env, const Term& pattern, const staticValue& v);

// ---- operations that read the session's tables ------------------------------

// The value of a written type reference.
staticValue valueForType(const Session& session, const TypeRef& type);
// Whether valueForType gives the unknown value, without copying a
// remembered one.
bool unknownType(const Session& session, const TypeRef& type);

// While one lives on this thread, valueForType remembers its answers for
// `session` by type text: for one pass over a session, whose record,
// variant and protocol tables do not change while it runs. A written type
// nested d deep costs the cube of d to build (each level holds its element
// twice, and each element's name is its whole text) and the square to copy,
// and a pass asks for the same few types at every call.
class TypeValueScope {
 public:
  explicit TypeValueScope(const Session& session);
  ~TypeValueScope();
  TypeValueScope(const TypeValueScope&) = delete;
  TypeValueScope& operator=(const TypeValueScope&) = delete;

  const Session& session;
  std::map<std::string, staticValue, std::less<>> values;

 private:
  TypeValueScope* outer_;
};
// The value of a constant the evaluator computed.
staticValue staticFromRuntime(const Session& session, const value::Value& v);

}  // namespace tavrine::check
