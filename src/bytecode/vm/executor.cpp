/*
 * Checks a module, binds it to limits and a host, and hands its functions to vm::executeRun as
 * RunParameters. A module goes through Validate, loses prepared data that no longer matches it,
 * and becomes an Executor whose zero limits are replaced by the defaults. Function index and
 * argument count are tested before a run starts, and a mismatch is a plain error. Calling an async
 * function runs nothing: it gives a Task, which ResolveTask runs later.
 */
#include "bytecode/vm/executor.h"

#include "bytecode/validate.h"
#include "bytecode/vm/host_calls.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "sourcelex/token_cache.h"
#include "value/functions.h"

namespace tavrine::bytecode {

using value::Value;

namespace {

ExecError plainError(std::string message) { return ExecError{std::move(message), std::nullopt}; }

// A module whose prepared data no longer matches its constants or code runs
// the plain paths instead.
std::shared_ptr<const Module> withoutStaleMetadata(std::shared_ptr<const Module> module) {
  bool registersStale = !vm::preparedConstantRegistersCurrent(*module);
  bool vectorsStale = !vm::preparedStaticVectorsCurrent(*module);
  bool codeStale = !vm::preparedCodeCurrent(*module);
  // Stale code makes the traits stale too. With the code alone stale, preparedCode and
  // functionTraits are cleared while constantRegisters and staticVectors stay.
  bool traitsStale = codeStale || !vm::preparedTraitsCurrent(*module);
  if (!registersStale && !vectorsStale && !traitsStale) return module;
  // The module is const and may have other holders, so the tables are cleared in a copy.
  auto copy = std::make_shared<Module>(*module);
  if (codeStale) copy->plans.preparedCode.clear();
  // Traits found with stale constant registers are stale with them.
  if (traitsStale || registersStale) copy->plans.functionTraits.clear();
  if (registersStale) copy->plans.constantRegisters.clear();
  if (registersStale || vectorsStale) copy->plans.staticVectors.clear();
  return copy;
}

}  // namespace

const Limits& DefaultLimits() {
  static const Limits limits{1'000'000, 1'024, std::nullopt};
  return limits;
}

Executor::Executor(std::shared_ptr<const Module> module, const Limits& limits, Host* host)
    : module_(vm::withPreparedFamilies(std::move(module), limits.Prepared)), limits_(limits), host_(host) {
  // An empty constant register table counts as not current. The cache is left out only when the
  // table is current and the module uses no source tokens, so sourceTokenCache() can return null.
  bool current = vm::preparedConstantRegistersCurrent(*module_) && !module_->plans.constantRegisters.empty();
  if (!(current && !module_->usesSourceTokens)) sourceTokens_ = std::make_unique<sourcelex::SourceTokenCache>();
}

// Defined here because the header only declares SourceTokenCache, and the unique_ptr needs the
// complete type to delete it.
Executor::~Executor() = default;

// The acquire load pairs with the release in publishGlobals, so a reader sees the finished
// contents. The returned pointer keeps that set alive if another run replaces it.
std::shared_ptr<const ConstantGlobalValues> Executor::publishedGlobals() const {
  return std::atomic_load_explicit(&constantGlobals_, std::memory_order_acquire);
}

bool Executor::publishGlobals(const std::shared_ptr<const ConstantGlobalValues>& expected,
                              std::shared_ptr<const ConstantGlobalValues> next) {
  // A failed exchange writes the current pointer into its expected argument, so it gets a local
  // copy. False means another set was published since `expected` was loaded, and the caller has to
  // load again before another attempt.
  auto e = expected;
  return std::atomic_compare_exchange_strong_explicit(&constantGlobals_, &e, std::move(next),
                                                      std::memory_order_acq_rel, std::memory_order_acquire);
}

bool Executor::MayRenderStylesheets() const {
  return module_->plans.viewDescriptors.empty() || module_->hasStylesheetViews;
}

ExecResult Executor::Execute() {
  const Module& m = *module_;
  if (m.Entry >= m.Functions.size()) return std::unexpected(plainError("function " + std::to_string(m.Entry) + " is out of range"));
  const Function& entry = m.Functions[m.Entry];
  if (entry.Parameters != 0)
    return std::unexpected(plainError("entry function " + entry.Name + " expects " +
                                      std::to_string(entry.Parameters) + " arguments"));
  if (entry.Async) return Value::object(value::make<value::Task>(Value::function(m.Entry)));
  vm::RunParameters p;
  p.executor = this;
  p.function = m.Entry;
  return vm::executeRun(std::move(p));
}

ExecResult Executor::executeFunction(uint32_t index, std::vector<Value> args, TransientViewArena* transient,
                                     bool stateDictionary) {
  const Module& m = *module_;
  if (index >= m.Functions.size())
    return std::unexpected(plainError("function " + std::to_string(index) + " is out of range"));
  const Function& fn = m.Functions[index];
  if (args.size() != fn.Parameters)
    return std::unexpected(plainError("function " + fn.Name + " expects " + std::to_string(fn.Parameters) +
                                      " arguments, received " + std::to_string(args.size())));
  // The argument count is already checked, so the task holds as many as the function takes.
  // transient and stateDictionary are not kept in it and have no effect on the later run.
  if (fn.Async) {
    auto task = value::make<value::Task>(Value::function(index));
    task->args = std::move(args);
    return Value::object(std::move(task));
  }
  vm::RunParameters p;
  p.executor = this;
  p.function = index;
  p.args = std::move(args);
  p.transient = transient;
  p.stateDictionary = stateDictionary;
  p.useCountCell = true;
  return vm::executeRun(std::move(p));
}

ExecResult Executor::executeCallable(const Value& function, std::vector<Value> args, bool stateDictionary) {
  vm::Callee callee;
  if (!vm::calleeOf(function, callee)) return std::unexpected(plainError("value is not a callable function"));
  const Module& m = *module_;
  if (callee.index >= m.Functions.size())
    return std::unexpected(plainError("function " + std::to_string(callee.index) + " is out of range"));
  const Function& fn = m.Functions[callee.index];
  if (args.size() != fn.Parameters)
    return std::unexpected(plainError("function " + fn.Name + " expects " + std::to_string(fn.Parameters) +
                                      " arguments, received " + std::to_string(args.size())));
  // A function value that is an object is passed along whole as the captures; one that is not has
  // none to pass.
  Value captures = function.isObject() ? function : Value();
  if (fn.Async) {
    auto task = value::make<value::Task>(vm::materialize(function));
    task->args = std::move(args);
    return Value::object(std::move(task));
  }
  vm::RunParameters p;
  p.executor = this;
  p.function = callee.index;
  p.args = std::move(args);
  p.captures = std::move(captures);
  p.stateDictionary = stateDictionary;
  p.useCountCell = true;
  return vm::executeRun(std::move(p));
}

// Runs a chain of tasks in a loop: when a function task returns another task, that one runs next,
// until a value of another kind comes out. A host task ends the loop with its answer, even if that
// is itself a task.
ExecResult Executor::ResolveTask(const Value& task) {
  Value current = task;
  for (;;) {
    if (!current.is(value::ObjectKind::Task)) return current;
    const auto* t = current.as<value::Task>();
    if (!t->hasFunction) {
      if (!host_) return vm::resultError("capability host is unavailable");
      // RunTask consumes its arguments, and the answer is validated against them afterwards, so it
      // gets a copy.
      std::vector<Value> args = t->args;
      auto answer = host_->RunTask(t->name, std::move(args));
      if (!answer) return vm::resultError(answer.error().message);
      if (auto problem = vm::validateHostTaskResult(t->name, t->args, *answer)) return vm::resultError(*problem);
      return vm::resultOK(std::move(*answer));
    }
    vm::Callee callee;
    if (!vm::calleeOf(t->function, callee) || callee.index >= module_->Functions.size())
      return std::unexpected(plainError("value is not a callable function"));
    // Async is not tested here: this is where the body of an async function runs, and making a
    // task again would loop without end.
    const Function& fn = module_->Functions[callee.index];
    if (t->args.size() != fn.Parameters)
      return std::unexpected(plainError("function " + fn.Name + " expects " + std::to_string(fn.Parameters) +
                                        " arguments, received " + std::to_string(t->args.size())));
    vm::RunParameters p;
    p.executor = this;
    p.function = callee.index;
    p.args = t->args;
    if (t->function.isObject()) p.captures = t->function;
    auto result = vm::executeRun(std::move(p));
    if (!result) return result;
    // This may free the task that t points into, so nothing may read t after it.
    current = std::move(*result);
  }
}

Result<std::shared_ptr<const Module>> validatedModule(std::shared_ptr<const Module> module) {
  if (auto valid = Validate(*module); !valid) return std::unexpected(valid.error());
  return withoutStaleMetadata(std::move(module));
}

Result<std::unique_ptr<Executor>> executorOfValidated(const Limits& limits, Host* host,
                                                      std::shared_ptr<const Module> module) {
  // 0 stands for the default, so a MaxCallDepth of 0 gives 1,024, while -1 is kept and fails the
  // test below.
  uint64_t instructions = limits.MaxInstructions == 0 ? DefaultLimits().MaxInstructions : limits.MaxInstructions;
  int64_t depth = limits.MaxCallDepth == 0 ? DefaultLimits().MaxCallDepth : limits.MaxCallDepth;
  if (instructions == 0 || depth < 1) return fail("VM limits must be positive");
  auto ex = std::make_unique<Executor>(std::move(module), limits, host);
  ex->applyDefaultLimits(instructions, depth);
  return ex;
}

Result<std::unique_ptr<Executor>> validatedExecutor(const Limits& limits, Host* host,
                                                    std::shared_ptr<const Module> module) {
  auto valid = validatedModule(std::move(module));
  if (!valid) return std::unexpected(valid.error());
  return executorOfValidated(limits, host, std::move(*valid));
}

Result<std::unique_ptr<Executor>> validatedExecutor(const Limits& limits, Host* host, Module module) {
  return validatedExecutor(limits, host, std::make_shared<const Module>(std::move(module)));
}

// The executor ends with this call. A task returned by an async entry holds a function index, so
// it makes sense only to an executor over the same module.
ExecResult ExecuteWithHost(const Limits& limits, Host* host, Module module) {
  auto ex = validatedExecutor(limits, host, std::move(module));
  if (!ex) return std::unexpected(plainError(ex.error().message));
  return (*ex)->Execute();
}

ExecResult ExecuteFunctionWithHost(const Limits& limits, Host* host, uint32_t index, std::vector<Value> args,
                                   Module module) {
  auto ex = validatedExecutor(limits, host, std::move(module));
  if (!ex) return std::unexpected(plainError(ex.error().message));
  return (*ex)->executeFunction(index, std::move(args));
}

}  // namespace tavrine::bytecode
