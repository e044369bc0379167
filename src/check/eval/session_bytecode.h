// The session bytecode: a small stack machine for the functions whose
// bodies use only plain parameters, flat and bodied `let`, calls, `if`,
// `and`/`or`, `dict`, record constructors, `with`, names, vectors and
// literals. Everything else is walked. A compiled function runs without
// copying an environment per block, and its tail calls to other compiled
// functions reuse the run instead of nesting.
//
// Instructions point into the function's body forms, which the session's
// form storage keeps alive; a compiled function is never changed after
// registration except for its inferred return type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/builtin_names.h"
#include "check/eval/environment.h"
#include "check/eval/evaluator.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

enum class bytecodeOp : uint8_t {
#define TAVRINE_SESSION_OP(number, name, text) name = number,
#include "check/eval/bytecode.def"
#undef TAVRINE_SESSION_OP
};

std::string_view bytecodeOpName(bytecodeOp op);

// A record or `with` entry as written: what the run needs to report a value
// that does not fit at the walk's place.
struct bytecodeEntry {
  std::string name;
  Span entrySpan;    // the keyword line
  Span keywordSpan;  // the keyword term
  Span valueSpan;    // the value term, or the indented value form
};

struct bytecodeInstruction {
  bytecodeOp op = bytecodeOp::Pop;
  // LoadLocal that begins an Int step the machine may take at once when
  // its operands are Ints and its limits allow: 3 for LoadLocal, then
  // LoadLocal or PushLiteral, then a Call of an Int builtin (`< n 2`,
  // `- n 1`); 4 when a JumpIfFalse on a comparison's result follows. Nothing
  // jumps into such a run; each of its instructions still counts. 5 marks a
  // Call or TailCall of `Ok` or `Error` on one value: the variant is made
  // on the stack unless the environment binds the name. 6
  // (kWholeFormRead) marks a LoadLocal, LoadLocalPath or EvalTerm that
  // stands for a whole form of one term (a body line, a branch, a
  // condition): a record type read there builds a record, as the walk's
  // form does, and any other value is the form's value.
  uint8_t fused = 0;
  int32_t argc = 0;    // stack values consumed
  int32_t slot = 0;    // local slot of the load, store and local call operations
  int32_t target = 0;  // jump target; the instruction count leaves the function
  value::Value value;  // the literal of PushLiteral
  const Term* term = nullptr;  // the path term evaluated, read or called; With: the target
  // Call of a one-part name of the builtin list (not a syntax builtin): the
  // builtin, performed directly when the run's environment does not bind
  // the name, as the named-call dispatcher would perform it.
  std::optional<BuiltinId> builtin;
  // Call of a "syntax." builtin by its full name: performed directly when
  // the run's environment does not bind the name, as the named-call
  // dispatcher would find and perform it.
  std::optional<BuiltinId> syntaxBuiltin;
  // A call's last declared callee, found through the callee value held
  // here (which keeps that value alive, so the identity cannot be reused).
  // One thread uses a session at a time.
  mutable value::Value cachedCallee;
  mutable const function* cachedFunction = nullptr;
  // The last lookup of `term` in a module's shared environment, which the
  // pointer keeps alive: environments never change once shared.
  mutable std::shared_ptr<const Env> cachedEnv;
  mutable const value::Value* cachedLookup = nullptr;
  // StoreLocal of an annotated flat `let`: the line, whose type the value
  // must fit.
  const Form* letForm = nullptr;
  std::string name;    // MakeRecord: the qualified record; a logical jump: "and" or "or"
  std::vector<bytecodeEntry> entries;  // MakeDict, MakeRecord, With: in source order
  Span span;           // where the instruction's diagnostics point
};

inline constexpr uint8_t kWholeFormRead = 6;

// How a parameter's or result's declared type is checked on the simple
// call path: the scalar names decided by the value's marker, nothing to
// check, or (Other) the full check of any other type.
enum class bytecodeParameterCheck : uint8_t { None, Int, Float, Bool, String, Other };
// The check of a declared type the simple call path makes.
inline bytecodeParameterCheck parameterCheckOf(const TypeRef& type) {
  if (type.empty()) return bytecodeParameterCheck::None;
  if (type.size() != 1) return bytecodeParameterCheck::Other;
  const std::string& name = type[0];
  if (name == "Any") return bytecodeParameterCheck::None;
  if (name == "Int") return bytecodeParameterCheck::Int;
  if (name == "Float") return bytecodeParameterCheck::Float;
  if (name == "Bool") return bytecodeParameterCheck::Bool;
  if (name == "String") return bytecodeParameterCheck::String;
  return bytecodeParameterCheck::Other;
}
// Whether `v` passes `check` by its marker alone; Other never does (the
// caller makes the full check of the declared type).
[[gnu::always_inline]] inline bool passesParameterCheck(bytecodeParameterCheck check, const value::Value& v) {
  // Tests in a row, the commonest first: a switch would be a table jump.
  if (check == bytecodeParameterCheck::Int) return v.isInt();
  if (check == bytecodeParameterCheck::None) return true;
  if (check == bytecodeParameterCheck::Float) return v.isFloat();
  if (check == bytecodeParameterCheck::Bool) return v.isBool();
  return check == bytecodeParameterCheck::String && v.is(value::ObjectKind::String);
}

struct bytecodeFunction {
  std::vector<bytecodeInstruction> instructions;
  Span span;  // the first body form: the run's limit diagnostics
  std::vector<std::string> localNames;  // parameters first, then every binder
  size_t localCount = 0;                // of localNames: read by every call and return
  size_t parameterCount = 0;
  // The most values above the locals at once, proved when the body was
  // compiled (as was every slot and jump): a frame reserves them on entry,
  // so its pushes need no room test.
  size_t maxStack = 0;
  bool distinctParameters = true;  // no name given to two parameters
  // A callee whose arguments are checked without a search: no type
  // parameters, and each parameter's declared type one of the scalar names
  // (or none). Decided from the function record when the body is compiled,
  // and again whenever the checker fills in a type (bytecodeTypesChanged).
  bool simpleCallee = false;
  std::vector<bytecodeParameterCheck> parameterChecks;  // one per parameter when simpleCallee
  bytecodeParameterCheck resultCheck = bytecodeParameterCheck::Other;  // of returnType
  // What a call from a run tests of the callee, decided with the checks:
  // simpleCallee with its result checked without a search; and whether
  // every parameter is an Int.
  bool directCallee = false;
  bool intParameters = false;
  std::string name;     // qualified; set at registration
  TypeRef returnType;   // declared, or later inferred; set at registration
  Span resultSpan;      // the last body form; set at registration
};

// The most runs of one session in progress at once, and the instructions
// one run may execute, its tail calls included.
inline constexpr int64_t kBytecodeDepthLimit = 1024;
inline constexpr int64_t kBytecodeInstructionLimit = 100'000;
inline constexpr std::string_view kBytecodeDepthMessage = "VM call stack exceeded 1024 frames";
inline constexpr std::string_view kBytecodeInstructionMessage = "VM instruction limit exceeded";

// The function's bytecode, compiled now when registration left it pending;
// null when the stack compiler refuses the body.
const bytecodeFunction* functionBytecode(const Session& session, const function& fn);

// The checker filled in parameter or result types of `fn` after its body
// may have been compiled: what the compiled body keeps of them follows.
void bytecodeTypesChanged(const function& fn);

// Whether a call of `fn` (as `name`) runs its bytecode: compiled, not
// async, not the view function, not returning View, Views or Terminal.
// Compiles a pending body.
bool bytecodeFunctionEligible(const Session& session, std::string_view name, const function& fn);

// Runs `fn` in `env`: the callee module's environment with the parameters
// bound. The caller checks the result against the called function's return
// type; the run checks the functions its tail calls entered.
EvalResult runBytecode(Session& session, const bytecodeFunction& fn, const Env& env);
// The shared environment of `module` for the running top-level evaluation:
// made once per evaluation and module, as its runs see it, and valid until
// the evaluation ends. Outside an evaluation, the session's, held in
// `outside`.
const std::shared_ptr<const Env>& evaluationModuleEnv(Session& session, const std::string& module,
                                                      std::shared_ptr<const Env>& outside);
// Runs `fn` with `args` as its parameters (checked by the caller) in
// `moduleEnv`, the callee module's shared environment: as a call from
// another run enters it, with nothing bound by name.
EvalResult runBytecodeFromArguments(Session& session, const bytecodeFunction& fn,
                                    const std::shared_ptr<const Env>& moduleEnv, std::span<const value::Value> args);

}  // namespace tavrine::check
