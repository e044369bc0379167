// Function tasks made by calls of async functions and MAKE_TASK, and the
// awaiting of host tasks.
#include "bytecode/vm/host_calls.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

Value Run::functionTask(const Value& function, const Value* args, int count) {
  auto task = value::make<value::Task>(vm::materialize(function));
  task->args.assign(args, args + count);
  for (Value& a : task->args) a = vm::materialize(a);
  return Value::object(std::move(task));
}

Value Run::awaitHost(const value::Task& task) {
  Host* host = ex_.host();
  if (!host) return resultError("capability host is unavailable");
  std::vector<Value> args = task.args;
  auto answer = host->RunTask(task.name, std::move(args));
  if (!answer) return resultError(answer.error().message);
  if (auto problem = validateHostTaskResult(task.name, task.args, *answer)) return resultError(*problem);
  return resultOK(std::move(*answer));
}


}  // namespace tavrine::bytecode::vm
