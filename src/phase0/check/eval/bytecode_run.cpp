// The session bytecode interpreter: a small stack machine over locals in
// slots. Names that are not slots, callees and values are the tree walk's
// own operations, so a compiled function behaves as its walk would; a tail
// call to another compiled function continues in the same run instead of
// nesting, so tail recursion costs neither native stack nor run depth.
//
// A run is bounded twice: by its own instruction limit and by the step
// budget of the evaluation it belongs to, which every instruction counts in.
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "phase0/check/eval/builtins.h"
#include "phase0/check/eval/eval_internal.h"
#include "phase0/check/eval/session_bytecode.h"
#include "phase0/check/eval/value_text.h"
#include "phase0/check/eval/values.h"
#include "phase0/check/session/module_values.h"
#include "phase0/syntax/type_reference.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::phase0 {

namespace {

using value::Value;

// Executes compiled function bodies by popping operands from a value stack and pushing results
// back, with parameters and let bindings held in numbered slots. runBytecode counts the run in the
// session and hands the code and its environment to Run, whose loop dispatches on the opcode until
// the program counter passes the last instruction. A tail call is first prepared, with its
// arguments checked and a new environment built, and then entered by swapping code, environment,
// slots and stack under the same loop. Entered functions leave a record behind, and finish applies
// their return checks to the one value left.
constexpr std::string_view kOpNames[] = {
#define TAVRINE_SESSION_OP(number, name, text) text,
#include "phase0/check/eval/bytecode.def"
#undef TAVRINE_SESSION_OP
};

// Fills in code, message and primary span; whatever else a Diagnostic holds keeps its default.
Diagnostic diagnostic(const char* code, std::string message, const Span& span) {
  Diagnostic d;
  d.code = code;
  d.message = std::move(message);
  d.primary = span;
  return d;
}

EvalResult failed(const char* code, std::string message, const Span& span) {
  return {{}, diagnostic(code, std::move(message), span)};
}

// Joins the parts with dots, so the parts a and b give a.b and an empty type gives an empty
// string.
std::string joined(const TypeRef& type) {
  std::string out;
  for (size_t i = 0; i < type.size(); ++i) out += (i ? "." : "") + type[i];
  return out;
}

// A declared type in source spelling with the bindings found so far put in.
std::string spelledWith(const TypeRef& type, const TypeSubstitution& bindings) {
  // A type that does not parse has nowhere to put bindings, so it is spelled by its plain parts;
  // this text goes into messages and decides no check.
  std::optional<TypeSpec> spec = parseTypeName(type);
  if (!spec) return joined(type);
  TypeSpec substituted = substituteTypeSpec(spec->name, spec->args, bindings);
  return sourceTypeSpecName(substituted.name, substituted.args);
}

// Counts the runs in progress for as long as one lives.
class DepthGuard {
 public:
  // The count goes up here and down in the destructor, so every early return from a run restores
  // it. Copying is deleted because a second guard would take the same run off twice.
  explicit DepthGuard(Session& session) : session_(session) { ++session_.vmDepth; }
  ~DepthGuard() { --session_.vmDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  Session& session_;
};

// A function entered by a tail call, with its return type instantiated for
// the call's type arguments.
struct ChainEntry {
  // Neither pointer owns its target. The return type is held by value because it may have been
  // instantiated for this one call and then exists nowhere else.
  const function* fn;
  const bytecodeFunction* code;
  TypeRef returnType;
};

// Everything needed to continue in another function, complete before the current run is touched.
// The environment is owned here until enter moves it into the run.
struct TailCall {
  const function* fn = nullptr;
  const bytecodeFunction* code = nullptr;
  TypeRef returnType;
  Env env;
};

class Run {
 public:
  // The run keeps pointers to the code and the environment, so both must outlive it. Slots are
  // loaded in the body, once the code, environment and slot members are all set.
  Run(Session& session, const bytecodeFunction& fn, const Env& env) : session_(session), code_(&fn), env_(&env) {
    loadLocals();
  }

  EvalResult run() {
    size_t pc = 0;
    // Not reset when a tail call is entered, so the limit covers the whole chain of functions and
    // an endless tail recursion still stops.
    int64_t executed = 0;
    for (;;) {
      // Read again on each turn, because a tail call may have put other code in place since the
      // last instruction.
      const std::vector<bytecodeInstruction>& program = code_->instructions;
      if (pc >= program.size()) break;
      if (executed >= kBytecodeInstructionLimit) return failed("S0006", "VM instruction limit exceeded", code_->span);
      const bytecodeInstruction& in = program[pc];
      ++executed;
      if (std::optional<Diagnostic> d = countEvalStep(session_, in.span)) return {{}, std::move(*d)};
      // Advanced before the dispatch, so a jump can simply overwrite it. This is also why the
      // error paths below name the failing instruction as pc - 1.
      ++pc;
      switch (in.op) {
        case bytecodeOp::PushLiteral:
          stack_.push_back(in.value);
          break;
        case bytecodeOp::EvalTerm: {
          // The term sees the environment, not the slots: StoreLocal writes only to locals_, so a
          // value stored there is reached through the slot instructions.
          EvalResult r = evalTerm(session_, *env_, *in.term);
          if (!r.ok()) return r;
          stack_.push_back(std::move(r.value));
          break;
        }
        case bytecodeOp::LoadLocal:
          if (!validSlot(in.slot)) return invalid("slot out of range", pc - 1);
          stack_.push_back(locals_[in.slot]);
          break;
        case bytecodeOp::LoadLocalPath: {
          EvalResult r = localPath(in);
          if (!r.ok()) return r;
          stack_.push_back(std::move(r.value));
          break;
        }
        case bytecodeOp::StoreLocal: {
          if (!validSlot(in.slot) || stack_.empty()) return invalid("store without a value", pc - 1);
          // The annotation is checked while the value is still on the stack, so a mismatch ends
          // the run before the slot changes.
          if (in.letForm)
            if (std::optional<Diagnostic> d = validateLetAnnotation(session_, *in.letForm, stack_.back()))
              return {{}, std::move(*d)};
          locals_[in.slot] = std::move(stack_.back());
          stack_.pop_back();
          break;
        }
        case bytecodeOp::Pop:
          if (stack_.empty()) return invalid("pop of an empty stack", pc - 1);
          stack_.pop_back();
          break;
        case bytecodeOp::MakeVector: {
          if (!has(in.argc)) return invalid("vector without its elements", pc - 1);
          // Elements were pushed in order and take returns them deepest first, so the list keeps
          // the order in which they were evaluated.
          std::vector<Value> items = take(in.argc);
          stack_.push_back(value::makeList(std::move(items)));
          break;
        }
        case bytecodeOp::MakeDict: {
          // The operand count and the entry table must agree, since values and names are paired by
          // index below.
          if (!has(in.argc) || in.entries.size() != static_cast<size_t>(in.argc))
            return invalid("dict without its entries", pc - 1);
          std::vector<Value> values = take(in.argc);
          value::Map::Entries entries;
          // When a name occurs twice the later value replaces the earlier one.
          for (size_t i = 0; i < values.size(); ++i) entries.insert_or_assign(in.entries[i].name, std::move(values[i]));
          stack_.push_back(value::makeMap(std::move(entries)));
          break;
        }
        case bytecodeOp::MakeRecord: {
          if (!has(in.argc) || in.entries.size() != static_cast<size_t>(in.argc))
            return invalid("record without its fields", pc - 1);
          EvalResult r = makeRecord(in, take(in.argc));
          if (!r.ok()) return r;
          stack_.push_back(std::move(r.value));
          break;
        }
        case bytecodeOp::With: {
          // One more than argc, because the target was pushed before the new values and lies
          // beneath them. With argc 2 the stack must hold at least three values.
          if (!has(in.argc + 1) || in.entries.size() != static_cast<size_t>(in.argc))
            return invalid("with without its target", pc - 1);
          std::vector<Value> values = take(in.argc);
          Value target = std::move(stack_.back());
          stack_.pop_back();
          EvalResult r = with(in, target, std::move(values));
          if (!r.ok()) return r;
          stack_.push_back(std::move(r.value));
          break;
        }
        case bytecodeOp::JumpIfFalse: {
          if (stack_.empty()) return invalid("jump without a condition", pc - 1);
          Value c = std::move(stack_.back());
          stack_.pop_back();
          // There is no truthiness: any value but a Bool fails. An empty name means the condition
          // of an if, while a set name is put in the message as the operator that wanted two
          // Bools.
          if (!c.isBool())
            return failed("S0003",
                          in.name.empty() ? std::string("if condition must be Bool") : in.name + " expects two Bool values",
                          in.span);
          // Targets are absolute indexes in the current program. One at or past the end, or a
          // negative one turned into a huge size_t, ends the loop and leads to finish.
          if (!c.asBool()) pc = static_cast<size_t>(in.target);
          break;
        }
        case bytecodeOp::Jump:
          pc = static_cast<size_t>(in.target);
          break;
        case bytecodeOp::Call:
        case bytecodeOp::TailCall:
        case bytecodeOp::CallLocal:
        case bytecodeOp::TailCallLocal: {
          if (!has(in.argc)) return invalid("call without its arguments", pc - 1);
          // The arguments leave the stack before the callee is resolved, so an unknown callee is
          // reported after any error in evaluating them.
          std::vector<Value> args = take(in.argc);
          const bool local = in.op == bytecodeOp::CallLocal || in.op == bytecodeOp::TailCallLocal;
          const bool tail = in.op == bytecodeOp::TailCall || in.op == bytecodeOp::TailCallLocal;
          if (local) {
            EvalResult callee = localPath(in);
            if (!callee.ok()) return callee;
            if (tail) {
              std::optional<TailCall> next;
              // Arguments are passed by const reference and stay intact, because an empty next
              // falls through to the ordinary call below, which then moves them.
              if (std::optional<Diagnostic> d = prepareTailCall(tailTarget(callee.value), args, in.span, next))
                return {{}, std::move(*d)};
              if (next) {
                enter(std::move(*next));
                // The entered function starts at its first instruction. The break leaves the
                // switch, not the loop, and in must not be used after enter.
                pc = 0;
                break;
              }
            }
            EvalResult r = callValue(session_, callee.value, std::move(args), in.span);
            if (!r.ok()) return r;
            stack_.push_back(std::move(r.value));
            break;
          }
          // The head is looked up after the arguments, as the walk does: a
          // value of the environment is called, any other name goes to the
          // named-call dispatcher.
          if (tail) {
            // A binding in the environment shadows a declared function of the same name, so the
            // declared name is tried only when nothing is bound.
            const value::Value* bound = eval::resolvePath(*env_, *in.term);
            const function* target = bound ? tailTarget(*bound) : tailTarget(*in.term);
            std::optional<TailCall> next;
            if (std::optional<Diagnostic> d = prepareTailCall(target, args, in.span, next)) return {{}, std::move(*d)};
            if (next) {
              enter(std::move(*next));
              pc = 0;
              break;
            }
          }
          EvalResult r = eval::callHead(session_, *env_, *in.term, std::move(args), in.span, true);
          if (!r.ok()) return r;
          stack_.push_back(std::move(r.value));
          break;
        }
        default:
          break;  // an operation the machine does not know does nothing
      }
    }
    return finish();
  }

 private:
  // Slots follow the order of localNames. Parameters are found in the environment under their
  // names; a name not bound there, such as a let not reached yet, starts as a default Value.
  void loadLocals() {
    locals_.clear();
    locals_.reserve(code_->localNames.size());
    for (const std::string& name : code_->localNames) {
      const Value* v = env_->find(name);
      locals_.push_back(v ? *v : Value());
    }
  }

  // The sign is tested before the cast, since a negative slot would otherwise turn into a large
  // index.
  bool validSlot(int32_t slot) const { return slot >= 0 && static_cast<size_t>(slot) < locals_.size(); }
  bool has(int32_t n) const { return n >= 0 && stack_.size() >= static_cast<size_t>(n); }

  // The top `n` values, deepest first; they leave the stack.
  std::vector<Value> take(int32_t n) {
    // The caller must have checked has(n) first, as the iterator arithmetic below relies on it.
    // From a stack of 7, 1, 2 with n = 2 this returns 1, 2 and leaves 7.
    std::vector<Value> out;
    out.reserve(n);
    auto first = stack_.end() - n;
    for (auto it = first; it != stack_.end(); ++it) out.push_back(std::move(*it));
    stack_.erase(first, stack_.end());
    return out;
  }

  // The index refers to the code now running, so it must be taken before enter replaces that code.
  EvalResult invalid(std::string_view what, size_t at) {
    return failed("S0009",
                  "invalid bytecode " + std::string(what) + " at instruction " + std::to_string(at) + " (" +
                      std::string(bytecodeOpName(code_->instructions[at].op)) + ")",
                  code_->instructions[at].span);
  }

  // The slot's value, then each further part of the path: a Dict entry or a
  // record field.
  EvalResult localPath(const bytecodeInstruction& in) {
    if (!validSlot(in.slot)) return failed("S0009", "invalid bytecode slot out of range", in.span);
    Value v = locals_[in.slot];
    PathParts parts = in.term->parts();
    // Part 0 is the slot itself, so the walk starts at 1. For p.pos.x it looks up pos in the
    // slot's value and then x in the result.
    for (size_t i = 1; i < parts.size(); ++i) {
      const Value* next = nullptr;
      if (const value::Map* map = value::asMap(v)) next = map->find(parts[i]);
      else if (const value::Record* record = value::asRecord(v)) next = record->get(parts[i]);
      if (!next) return failed("S0001", "unknown name " + in.term->text, in.span);
      // Copied out before v is assigned, because next points into the object v holds and the
      // assignment may release that object.
      Value held = *next;
      v = std::move(held);
    }
    return {std::move(v), std::nullopt};
  }

  // A record constructor. Which fields are given was settled when the
  // function was compiled; here each value must fit its field, as the walk
  // checks it, inferring the record's type parameters on the way.
  EvalResult makeRecord(const bytecodeInstruction& in, std::vector<Value> values) {
    auto it = session_.records.find(in.name);
    if (it == session_.records.end())
      return failed("S0001", "unknown record " + std::string(value::cutName(in.name)), in.span);
    const recordType& record = it->second;
    // Shared by all the fields, so a type parameter bound by an earlier field is already known
    // when a later one is checked.
    TypeSubstitution bindings;
    for (size_t i = 0; i < values.size(); ++i) {
      const bytecodeEntry& entry = in.entries[i];
      const recordField* field = nullptr;
      for (const recordField& f : record.fields)
        if (f.name == entry.name) {
          field = &f;
          break;
        }
      // The record is looked up again at run time, so a field name settled at compile time must
      // still be found in the declaration the session holds now.
      if (!field) return failed("S0005", "unknown " + record.name + " field " + entry.name, entry.entrySpan);
      if (!inferTypeBindings(session_, values[i], field->typeName, record.typeParams, bindings))
        return failed("S0003",
                      entry.name + " must be " + spelledWith(field->typeName, bindings) + ", got " +
                          runtimeSourceTypeName(values[i]),
                      entry.valueSpan);
    }
    std::string typeName = record.name;
    if (!record.typeParams.empty()) {
      // A type parameter that no given field mentions stays unbound, and then there is no concrete
      // type name to give the record.
      std::optional<std::string> instance = instantiateNominalType(record.name, record.typeParams, bindings);
      if (!instance)
        return failed("S0003", record.localName + " cannot infer all generic type arguments from its fields",
                      in.span);
      typeName = std::move(*instance);
    }
    // Built only after every value has passed, because the checks and their messages still read
    // the values that are moved in here.
    auto made = value::make<value::Record>(std::move(typeName), values.size());
    for (size_t i = 0; i < values.size(); ++i) made->put(in.entries[i].name, std::move(values[i]));
    return {Value::object(std::move(made)), std::nullopt};
  }

  EvalResult with(const bytecodeInstruction& in, const Value& target, std::vector<Value> values) {
    if (const value::Map* map = value::asMap(target)) {
      // Updates go into a copy of the entries, so other holders of the target see no change. A key
      // must already exist: with replaces entries and does not add any.
      value::Map::Entries entries = map->entries;
      for (size_t i = 0; i < values.size(); ++i) {
        auto at = entries.find(in.entries[i].name);
        if (at == entries.end())
          return failed("S0005", "unknown record field " + in.entries[i].name, in.entries[i].keywordSpan);
        at->second = std::move(values[i]);
      }
      return {value::makeMap(std::move(entries)), std::nullopt};
    }
    if (const value::Record* record = value::asRecord(target)) {
      // The value carries its full type name, type arguments included, so the bare name is cut out
      // to find the declaration. Without one, the first named field fails as unknown.
      auto type = session_.records.find(nominalTypeParts(record->typeName()).name);
      TypeSubstitution substitution;
      // Recovers the type arguments from the value itself. For a record whose parameter T was
      // bound to Int, a new value for a field declared T is then checked against Int.
      if (type != session_.records.end() && !type->second.typeParams.empty())
        if (auto s = typeSubstitutions(type->second.typeParams, record->typeName())) substitution = std::move(*s);
      // Fields are written into the clone one by one; if a later field fails the clone is dropped
      // and the target keeps its old fields.
      value::Ref<value::Record> copy = record->clone();
      for (size_t i = 0; i < values.size(); ++i) {
        const bytecodeEntry& entry = in.entries[i];
        const recordField* field = nullptr;
        if (type != session_.records.end())
          for (const recordField& f : type->second.fields)
            if (f.name == entry.name) {
              field = &f;
              break;
            }
        if (!field) return failed("S0005", "unknown record field " + entry.name, entry.keywordSpan);
        TypeRef declared = substitution.empty() ? field->typeName : instantiatedTypeName(field->typeName, substitution);
        if (!valueMatchesType(session_, values[i], declared))
          return failed("S0003",
                        entry.name + " must be " + sourceTypeReferenceName(declared) + ", got " +
                            runtimeSourceTypeName(values[i]),
                        entry.valueSpan);
        copy->put(entry.name, std::move(values[i]));
      }
      return {Value::object(std::move(copy)), std::nullopt};
    }
    return failed("S0003", "with expects a record", in.term ? in.term->span : in.span);
  }

  // The declared function a tail call's callee stands for, when the run
  // can continue in it: a named function value, or a name the dispatcher
  // would find among the declared functions.
  const function* eligible(const std::string& name) const {
    // The result points into the session's function table. A null means the call takes the
    // ordinary road, not that it is an error.
    auto found = session_.functions.find(name);
    if (found == session_.functions.end() || !bytecodeFunctionEligible(session_, name, found->second)) return nullptr;
    return &found->second;
  }
  const function* tailTarget(const Value& callee) const {
    // A value that is no function, or a function without a name, cannot be found among the
    // declared functions and gives null.
    const auto* fv = dynamic_cast<const FunctionValue*>(callee.object());
    if (!fv || fv->name.empty()) return nullptr;
    return eligible(fv->name);
  }
  const function* tailTarget(const Term& head) const {
    // A head with a nonzero binding is left to callHead, which handles hygienic names.
    if (head.binding() != 0) return nullptr;
    const std::string& text = head.text;
    // A builtin or native name is offered to the builtins first.
    if (isBuiltinName(text) || text.find('.') != std::string::npos) return nullptr;
    std::string name = text;
    // A bare name that is not itself declared is taken to belong to the entry module: with entry
    // module main, step becomes main::step. Names already holding :: are left alone.
    if (name.find("::") == std::string::npos && !session_.functions.contains(name) &&
        !session_.constructors.contains(name))
      name = session_.entryModule + "::" + name;
    if (session_.constructors.contains(name) || session_.protocolMethods.contains(name)) return nullptr;
    return eligible(name);
  }

  // A tail call to a compiled declared function continues in the run: its
  // arguments are checked and bound as the dispatcher would. Nothing in
  // `next` means an ordinary call.
  std::optional<Diagnostic> prepareTailCall(const function* target, const std::vector<Value>& args, const Span& span,
                                            std::optional<TailCall>& next) {
    if (!target) return std::nullopt;
    const function& fn = *target;
    // Must come before the loops below, which index fn.params by argument. The diagnostic points
    // at the function's declaration, while the type errors further down point at the call.
    if (args.size() != fn.params.size())
      return diagnostic("S0002",
                        fn.name + " expects " + std::to_string(fn.params.size()) + " arguments, got " +
                            std::to_string(args.size()),
                        fn.span);
    TypeSubstitution bindings;
    if (!fn.typeParams.empty()) {
      for (size_t i = 0; i < args.size(); ++i) {
        const TypeRef* type = i < fn.paramTypes.size() ? &fn.paramTypes[i] : nullptr;
        // An undeclared parameter type has nothing to infer from and accepts any value.
        if (!type || type->empty()) continue;
        if (!inferTypeBindings(session_, args[i], *type, fn.typeParams, bindings))
          return diagnostic("S0003",
                            "argument " + std::to_string(i + 1) + " to " + fn.localName + " must be " +
                                spelledWith(*type, bindings) + ", got " + runtimeSourceTypeName(args[i]),
                            span);
      }
      // With parameters T and U where the arguments fix only T, one binding against two parameters
      // fails here.
      if (bindings.size() < fn.typeParams.size())
        return diagnostic("S0003", fn.localName + " cannot infer all generic type arguments", span);
    }
    // Starts from the environment of the callee's own module, so the caller's bindings are not
    // visible to it.
    Env env = moduleEnv(session_, fn.module);
    // The hidden entries of a call, as the dispatcher sets them.
    env.set(kHiddenAsync, Value::boolean(false));
    env.set(kHiddenUpdate, Value::boolean(!session_.app.updateName.empty() && fn.name == session_.app.updateName));
    for (size_t i = 0; i < args.size(); ++i) {
      TypeRef type = i < fn.paramTypes.size() ? fn.paramTypes[i] : TypeRef();
      if (!bindings.empty()) type = instantiatedTypeName(type, bindings);
      if (!type.empty() && !valueMatchesType(session_, args[i], type))
        return diagnostic("S0003", runtimeArgumentTypeMessage(fn.name, i, type, args[i]), span);
      // Puts the parameter's names in the new environment, where loadLocals later finds them for
      // the slots.
      if (std::optional<Diagnostic> d = bindPattern(args[i], env, fn.params[i])) return d;
    }
    TailCall call;
    call.fn = &fn;
    // Not null here: a target comes from eligible, which refuses functions without bytecode.
    call.code = fn.bytecode.get();
    call.returnType = bindings.empty() ? fn.bytecode->returnType : instantiatedTypeName(fn.bytecode->returnType, bindings);
    call.env = std::move(env);
    // Filled in as the last step, so every failure above leaves next empty and the current run
    // unchanged.
    next = std::move(call);
    return std::nullopt;
  }

  // Code and environment must both be replaced before loadLocals, which reads them. Values left on
  // the old stack are dropped, since a tail call's result is the caller's result.
  void enter(TailCall next) {
    ownedEnv_ = std::move(next.env);
    env_ = &ownedEnv_;
    code_ = next.code;
    stack_.clear();
    loadLocals();
    // An earlier entry with the same code name is replaced, so the chain grows with the number of
    // distinct functions and not with the number of calls. Entering a, b, a leaves b, a.
    std::erase_if(chain_, [&](const ChainEntry& e) { return e.code->name == next.code->name; });
    chain_.push_back(ChainEntry{next.fn, next.code, std::move(next.returnType)});
  }

  EvalResult finish() {
    if (stack_.size() != 1)
      return failed("S0009",
                    "invalid bytecode: the run ends with " + std::to_string(stack_.size()) + " values instead of one",
                    code_->span);
    Value result = std::move(stack_.back());
    // Newest entry first, the order in which nested calls would return, so an outer function
    // checks the result its callee has already handled. The function the run began with has no
    // entry here.
    for (size_t i = chain_.size(); i-- > 0;) {
      const ChainEntry& e = chain_[i];
      if (!e.returnType.empty() && !valueMatchesType(session_, result, e.returnType))
        return failed("S0003", runtimeReturnTypeMessage(e.code->name, e.returnType, result), e.code->resultSpan);
      // As a nested call would return it: the generic descriptors erased.
      if (!e.fn->typeParams.empty())
        result = eraseGenericResultDescriptors(session_, result, e.fn->returnType, e.fn->typeParams);
    }
    return {std::move(result), std::nullopt};
  }

  Session& session_;
  const bytecodeFunction* code_;
  // Points to the caller's environment at first and to ownedEnv_ after the first tail call.
  const Env* env_;
  Env ownedEnv_;
  std::vector<Value> locals_;
  // Up to 16 values stay inside the object before the stack needs the heap.
  boost::container::small_vector<Value, 16> stack_;
  std::vector<ChainEntry> chain_;
};

}  // namespace

std::string_view bytecodeOpName(bytecodeOp op) {
  size_t i = static_cast<size_t>(op);
  // A value outside the table yields a word and not a bad read, so an error message can still be
  // made for it.
  return i < std::size(kOpNames) ? kOpNames[i] : std::string_view("unknown");
}

bool bytecodeFunctionEligible(const Session& session, std::string_view name, const function& fn) {
  // Refuses functions without bytecode, async ones and the application's view. Tail calls ask here
  // too, so a function refused here is not entered by one either.
  if (!fn.bytecode || fn.async || name == session.app.viewName) return false;
  std::string type = joined(fn.returnType);
  return type != "View" && type != "Views" && type != "Terminal";
}

EvalResult runBytecode(Session& session, const bytecodeFunction& fn, const Env& env) {
  // Tested before the guard counts this run, so a refused run leaves the depth as it was. Tail
  // calls entered inside a run do not pass here and add no depth.
  if (session.vmDepth >= kBytecodeDepthLimit) return failed("S0006", "VM call stack exceeded 1024 frames", fn.span);
  DepthGuard depth(session);
  Run run(session, fn, env);
  return run.run();
}

}  // namespace tavrine::phase0
