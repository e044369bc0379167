// The checking session: one loaded, registered and checked program of the
// checking road.
//
// The session, the evaluator, the application model and the static checker
// are one package. The session owns the tables below; the other three are
// written as free functions over a `Session&` in their own headers
// (eval/evaluator.h, appmodel/app_model.h, checker/checker.h), which keeps
// each part's declarations with its code. Every table is keyed by qualified
// name (module path, "::", local name) unless said otherwise.
//
// A session has no lock: one thread uses it at a time, and each creator
// makes its own. The forms it points into are kept alive by `formStorage`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/appmodel/app.h"
#include "expander/module_unit.h"
#include "phase0/syntax/syntax_tree.h"
#include "phase0/syntax/type_reference.h"
#include "value/value.h"

namespace tavrine::phase0 {

// Made by other parts of the package or by the expander; the session only
// holds them.
struct bytecodeFunction;  // eval/session_bytecode.h
class BytecodeRuns;       // eval/bytecode_run.cpp
namespace eval {
struct WalkPlan;  // eval/walk_plan.h
}
struct staticValue;       // checker/static_value.h
struct Scope;             // the expander's hygiene scope
struct SyntaxContext;     // the expander's scope-id counter of one run
class Host;               // a session's host; no creator ever gives one

// A resolved type reference: empty when no type was written, otherwise
// normally one canonical type text (Name<A,B>, names qualified).
using TypeRef = TypeNameParts;

// An environment: name to runtime value, hidden entries under NUL-prefixed
// keys. Defined by the evaluator (eval/environment.h).
class Env;

// Hidden environment keys: a NUL byte keeps them apart from written names.
inline constexpr std::string_view kHiddenModule{"\0module", 7};
inline constexpr std::string_view kHiddenAsync{"\0async", 6};
inline constexpr std::string_view kHiddenUpdate{"\0update", 7};
inline constexpr std::string_view kHiddenRenderKey{"\0render-key", 11};

struct recordField {
  std::string name;
  TypeRef typeName;  // resolved with the record's type parameters
  Span span;         // the field's annotation term
};

struct recordType {
  std::string name;  // qualified
  std::string localName;
  std::string module;
  std::vector<std::string> typeParams;
  std::vector<recordField> fields;  // in the order of the field lines
};

struct variantCase {
  std::string name;
  std::string payloadName;  // empty exactly when the case has no payload
  TypeRef payloadType;
  Span span;  // the case's line
};

struct variantType {
  std::string name;  // qualified; "Result" for the predeclared one
  std::string localName;
  std::string module;
  std::vector<std::string> typeParams;
  std::map<std::string, variantCase> cases;
};

struct protocolMethod {
  std::string name;          // as declared
  std::string callName;      // module path "::" method name
  std::string protocolName;  // qualified
  std::span<const Term> params;  // as written; the first is the dispatch parameter
  std::vector<TypeRef> paramTypes;  // the first is always empty
  TypeRef returnType;
  Span span;  // the method's line
};

struct protocolType {
  std::string name;  // qualified
  std::string localName;
  std::string module;
  std::map<std::string, protocolMethod> methods;
};

// One registered function: `def`, `async def`, `intrinsic`, a test (local
// name "$test::" + its name) or a protocol implementation method.
struct function {
  std::string name;  // qualified
  std::string localName;
  std::string module;
  std::string intrinsic;  // "math.abs" for an intrinsic, else empty
  Span span;              // the declaring form
  std::span<const Term> params;  // as written
  std::vector<TypeRef> paramTypes;  // one per parameter; the checker fills in inferred ones
  TypeRef returnType;
  // Whether `returnType` was filled in by the checker's inference rather
  // than written: the inferred result then says more than its printed type
  // (a closure's parameters, say, where the type only says Function).
  bool returnTypeInferred = false;
  std::vector<std::string> typeParams;
  std::shared_ptr<staticValue> inferredResult;  // the checker's; empty at registration
  std::span<const Form> body;  // the declaration's indented block; empty for an intrinsic
  bool exported = true;  // false for protocol implementation methods
  bool async = false;
  // The body's stack bytecode; absent when the stack compiler refused it.
  // Registration leaves it pending and the first call that could run it
  // compiles it (`functionBytecode`): most functions a check registers are
  // never called, and compiling them all cost a tenth of every check.
  mutable std::shared_ptr<bytecodeFunction> bytecode;
  mutable bool bytecodePending = false;
  // The body prepared for the walk on its first walked call (the walk's
  // cache: it changes nothing the record says).
  mutable std::shared_ptr<eval::WalkPlan> walkPlan;
};

// What bounds one evaluation and carries the `?` exit out of it (the
// evaluator's: eval/budget.h). A top-level evaluation is a constant, `init`,
// the start message or a transformer call.
struct EvalBudget {
  int64_t depth = 0;     // nested walked calls, closure calls and renders in progress
  int64_t steps = 0;     // steps of the running top-level evaluation, bytecode instructions included
  bool running = false;  // a top-level evaluation is in progress
  size_t baseSegments = 0;  // fresh stack segments in use when it began
  // The `Error` variant a `?` is carrying to the nearest enclosing call; set
  // exactly while its diagnostic travels outwards.
  std::optional<value::Value> propagation;
  // What the session bytecode's runs of the running top-level evaluation
  // share (eval/bytecode_run.cpp): made at its first run, dropped when it
  // ends, so a walked function calling a compiled one sets up nothing per call.
  std::shared_ptr<BytecodeRuns> bytecodeRuns;
};

// A module's value table: local name to runtime value.
using ValueTable = std::map<std::string, value::Value, std::less<>>;

// Tables take lookups by string_view (std::less<>), so the evaluator and the
// checker find a qualified name without building a string for it.
struct Session {
  std::map<std::string, function, std::less<>> functions;
  std::map<std::string, value::Value, std::less<>> constants;
  std::map<std::string, recordType, std::less<>> records;
  std::map<std::string, variantType, std::less<>> variants;  // and "Result"
  std::map<std::string, variantCase, std::less<>> constructors;  // by qualified case name; no Ok/Error
  std::map<std::string, std::string, std::less<>> constructorTypes;  // case to its variant
  std::map<std::string, protocolType, std::less<>> protocols;
  std::map<std::string, protocolMethod, std::less<>> protocolMethods;  // by call name
  // Under a protocol's name: implementing type to module; under a method's
  // call name: implementing type to the implementing function's name.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> implementations;
  phase0::app app;
  std::optional<std::map<std::string, value::Value>> model;
  std::map<std::string, Handler> handlers;  // by handler id
  std::map<std::string, std::map<std::string, std::string>, std::less<>> moduleImports;
  std::map<std::string, std::map<std::string, selectedImport>, std::less<>> moduleSelections;
  // An absent set: the module has no export declaration and exports every name.
  std::map<std::string, std::optional<std::set<std::string>>, std::less<>> exportLists;
  // Filled only once `moduleValuesReady` is set (session/module_values.h).
  std::map<std::string, ValueTable, std::less<>> moduleValueCache;
  std::map<std::string, value::Value, std::less<>> moduleExportCache;  // each a Dict, shared by every reader
  std::map<std::string, std::shared_ptr<const Env>, std::less<>> moduleEnvCache;
  bool moduleValuesReady = false;
  // Set while one constant is evaluated during the passes: nothing is
  // registered meanwhile, so module tables are cached for that evaluation
  // alone and dropped when it ends (the next constant sees this one).
  bool moduleTablesSteady = false;
  std::shared_ptr<staticValue> staticAppModel;
  std::string entryModule;
  std::map<std::string, std::string> sources;  // never "std/" paths
  std::shared_ptr<Host> host;                  // always empty
  std::string renderKey;
  value::Value pendingCommand;  // a commandValue, nil when none is pending
  std::string tuiFocus;
  int64_t vmDepth = 0;
  EvalBudget evalBudget;
  // Bodies walk on their plans where the plans take them (CheckOptions).
  bool walkPlans = true;
  std::vector<std::string> arguments;
  // Set only in a session that serves macro expansion (a transformer
  // session): the run's scope counter and its module scopes, both shared
  // with the run, not copied, so that ids drawn by quotation and by the
  // expander never meet.
  std::shared_ptr<SyntaxContext> syntaxContext;
  std::map<std::string, std::shared_ptr<const Scope>>* syntaxModuleScopes = nullptr;
  // While a transformer or template runs: its invocation's introduction
  // scope, and the invocation itself, at which a `syntax.error` about the
  // invocation as a whole points.
  std::shared_ptr<const Scope> syntaxIntroductionScope;
  struct runningInvocation {
    SyntaxSource source;               // the invocation form
    std::vector<SyntaxSource> bodies;  // its arguments written as indented lines
  };
  std::optional<runningInvocation> syntaxInvocation;

  // Forms the evaluator derives from written ones (the expression of an
  // `await` line), made once per written form and kept with the session,
  // since closures made from them may outlive the evaluation.
  std::map<const Form*, std::shared_ptr<const Form>> derivedForms;

  // Keeps alive every form the tables point into.
  std::vector<FormStorage> formStorage;
  // The application model's rewrites of view lines (style sugar, an `if`'s
  // inline condition as a form), made once per source line and kept as
  // long as the session, since rendered values may point into them.
  std::map<const Form*, std::shared_ptr<const Form>> viewLineRewrites;
};

}  // namespace tavrine::phase0
