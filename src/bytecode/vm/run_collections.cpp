// MAP, FILTER and REDUCE in frames: the pending operation, its callback
// frame and the advance after each callback result.
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

void Run::bindCallback(Frame& f, const CollectionOperation& op) {
  if (!f.captures.identical(op.calleeHolder)) f.captures = op.calleeHolder;
  const Value& element = op.input->items[op.index];
  if (op.op == Opcode::REDUCE) {
    f.registers.data[0] = op.accumulator;
    f.registers.data[1] = element;
  } else {
    f.registers.data[0] = element;
  }
}

bool Run::startCollection(const Instruction& in, int64_t at, Value* r, ExecError& err) {
  const Function& fn = *frames_.back().definition;
  const char* name = in.Op == Opcode::MAP ? "map" : in.Op == Opcode::FILTER ? "filter" : "reduce";
  uint8_t source = in.Op == Opcode::REDUCE ? static_cast<uint8_t>(in.Imm) : in.C;
  Value holder;
  const value::List* list = vectorOf(r[source], holder);
  if (!list) {
    err = errorAt(fn, at, std::string(name) + " expects a Vector");
    return false;
  }
  Callee callee;
  if (!calleeIn(r[in.B], callee)) {
    err = errorAt(fn, at, "r" + std::to_string(in.B) + " is not a function");
    return false;
  }
  const Function& cb = m_.Functions[callee.index];
  if (cb.Async) {
    err = errorAt(fn, at, std::string(name) + " function must be synchronous");
    return false;
  }
  if (list->items.empty()) {
    r[in.A] = in.Op == Opcode::REDUCE ? Value(r[in.C]) : value::makeList({});
    return true;
  }
  uint16_t wanted = in.Op == Opcode::REDUCE ? 2 : 1;
  if (cb.Parameters != wanted) {
    err = errorAt(fn, at,
                  std::string(name) + " function must accept " + (wanted == 1 ? "one argument" : "two arguments"));
    return false;
  }
  if (atDepthLimit()) {
    err = errorAt(fn, at, "call-depth limit exceeded");
    return false;
  }
  auto op = std::make_unique<CollectionOperation>();
  op->op = in.Op;
  op->callee = callee;
  op->calleeHolder = r[in.B];
  op->input = holder.isNil() ? r[source].ref<value::List>() : holder.ref<value::List>();
  if (in.Op != Opcode::REDUCE) op->output.reserve(list->items.size());
  if (in.Op == Opcode::REDUCE) op->accumulator = r[in.C];
  op->destination = in.A;
  op->offset = at;
  CollectionOperation* raw = op.get();
  frames_.back().pending = std::move(op);
  Frame& f = pushFrame(callee.index, in.A);
  bindCallback(f, *raw);
  return true;
}

// Feeds one callback result to the operation pending on `owner`.
bool Run::advanceCollection(Frame& owner, Value v, ExecError& err, bool& finished) {
  CollectionOperation& op = *owner.pending;
  switch (op.op) {
    case Opcode::MAP: op.output.push_back(std::move(v)); break;
    case Opcode::FILTER:
      if (!v.isBool()) {
        err = errorAt(*owner.definition, op.offset, "filter function must return Bool");
        return false;
      }
      if (v.asBool()) op.output.push_back(op.input->items[op.index]);
      break;
    default: op.accumulator = std::move(v); break;
  }
  ++op.index;
  finished = op.index >= op.input->items.size();
  return true;
}


}  // namespace tavrine::bytecode::vm
