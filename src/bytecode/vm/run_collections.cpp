// MAP, FILTER and REDUCE in frames: the pending operation, its callback
// frame and the advance after each callback result.
#include <array>
#include <mutex>

#include "bytecode/vm/int_collection_kernels.h"
#include "bytecode/vm/prepared_flags.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "bytecode/vm/run_state.h"
#include "value/builders.h"
#include "value/frames.h"
#include "value/registers.h"
#include "value/terminal.h"

namespace tavrine::bytecode::vm {

using value::VectorStorage;

namespace {

// Hands finished operation records back out without a new allocation. The raw pointers in `free`
// are owned by the pool, were reset before they went in, and are touched only under `mutex`; at
// most 64 are kept.
struct OperationPool {
  static constexpr size_t kMaxKept = 64;
  std::mutex mutex;
  std::vector<CollectionOperation*> free;
};

// The pool is allocated once and never destroyed, so a record released while static objects are
// being torn down still finds a live mutex and vector.
OperationPool& operationPool() {
  static OperationPool* pool = new OperationPool();  // used until process exit
  return *pool;
}


const char* operationName(Opcode op) {
  return op == Opcode::MAP ? "map" : op == Opcode::FILTER ? "filter" : "reduce";
}

// Instructions that end a callback's straight-line code or leave it.
bool leavesStraightLine(Opcode op) {
  switch (op) {
    case Opcode::RETURN:
    case Opcode::JUMP:
    case Opcode::JUMP_FALSE:
    case Opcode::TAIL_CALL:
    case Opcode::INT_COMPARE_JUMP_FALSE:
    case Opcode::TAIL_CALL_DIRECT:
    case Opcode::INT_RETURN:
    case Opcode::TAIL_CALL_DIRECT_3:
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3: return true;
    default: return false;
  }
}

}  // namespace

// The record is reset before the lock is taken, so the values it held are dropped outside the
// mutex, and a pooled record keeps no captures or storage alive.
void ReleaseCollectionOperation::operator()(CollectionOperation* op) const {
  *op = CollectionOperation{};
  OperationPool& pool = operationPool();
  {
    std::lock_guard lock(pool.mutex);
    if (pool.free.size() < OperationPool::kMaxKept) {
      pool.free.push_back(op);
      return;
    }
  }
  // Reached only when 64 records are already kept; the lock has been released by then.
  delete op;
}

// Moves the record into heap storage whose address stays the same while the handle changes hands.
// startCollection relies on that when it keeps a raw pointer across the move into the frame.
PendingOperation retainedCollectionOperation(CollectionOperation&& record) {
  CollectionOperation* op = nullptr;
  OperationPool& pool = operationPool();
  {
    std::lock_guard lock(pool.mutex);
    if (!pool.free.empty()) {
      op = pool.free.back();
      pool.free.pop_back();
    }
  }
  if (!op) op = new CollectionOperation();
  *op = std::move(record);
  return PendingOperation(op);
}

size_t pooledCollectionOperations() {
  OperationPool& pool = operationPool();
  std::lock_guard lock(pool.mutex);
  return pool.free.size();
}

// REDUCE passes the accumulator and the element, the others just the element. Returns the message
// for a mismatch and nullopt when the count fits.
std::optional<std::string> validateCollectionCallback(Opcode op, const Function& callee) {
  uint16_t wanted = op == Opcode::REDUCE ? 2 : 1;
  if (callee.Parameters == wanted) return std::nullopt;
  return std::string(operationName(op)) + " function must accept " + (wanted == 1 ? "one argument" : "two arguments");
}

// Settles the result storage before any callback runs, first from the declared type and then from
// the code. A declared scalar such as Int is not enough by itself: the body must also be one
// straight line ending in INT_RETURN. Undecided is the answer whenever neither source settles it.
VectorStorage collectionCallbackResultStorage(const Function& callee) {
  const std::string& t = callee.ResultType;
  if (t == "String") return VectorStorage::String;
  if (!t.empty() && t != "Any" && t != "Int" && t != "Bool" && t != "Float" && t != "Number")
    return VectorStorage::Generic;
  if (callee.Code.empty()) return VectorStorage::Undecided;
  // The last instruction is left out because it is examined below. A jump or return before it
  // could produce a result that the last instruction says nothing about.
  for (size_t i = 0; i + 1 < callee.Code.size(); ++i)
    if (leavesStraightLine(callee.Code[i].Op)) return VectorStorage::Undecided;
  const Instruction& last = callee.Code.back();
  if (last.Op != Opcode::INT_RETURN) return VectorStorage::Undecided;
  // C of the final INT_RETURN picks the kind: 4 gives Int, 7 gives Bool, and 11 falls through to
  // Undecided.
  if (last.C >= 5 && last.C <= 10) return VectorStorage::Bool;
  if (last.C <= 4) return VectorStorage::Int;
  return VectorStorage::Undecided;
}

// Scans the body once, tracking which registers have been written, and answers true only if no
// register is read before its first write. Parameters start as written because bindCallback fills
// them. With one parameter, an ADD_INT reading registers 0 and 1 as its first instruction gives
// false, since register 1 could still hold the previous call's value. An opcode the switch does
// not list, jumps included, also gives false, so a new opcode is conservative until added here.
bool canReuseCollectionCallbackScratch(const Function& callee) {
  if (callee.Parameters >= callee.Registers) return true;
  std::array<bool, 256> written{};
  for (uint16_t i = 0; i < callee.Parameters && i < 256; ++i) written[i] = true;
  for (const Instruction& in : callee.Code) {
    switch (in.Op) {
      case Opcode::LOAD_CONST:
      case Opcode::LOAD_FUNCTION:
      case Opcode::LOAD_CAPTURE:
      case Opcode::LOAD_GLOBAL: written[in.A] = true; break;
      case Opcode::MOVE:
      case Opcode::NOT_BOOL:
      case Opcode::INT_BINARY_CONST:
      case Opcode::INT_REMAINDER_PREDICATE_CONST:
      case Opcode::BOX_DYNAMIC:
      case Opcode::BOX_VECTOR_DYNAMIC:
        // The source is tested before A is marked; otherwise an instruction with A equal to B
        // would vouch for its own read.
        if (!written[in.B]) return false;
        written[in.A] = true;
        break;
      case Opcode::ADD_INT:
      case Opcode::SUBTRACT_INT:
      case Opcode::MULTIPLY_INT:
      case Opcode::DIVIDE_INT:
      case Opcode::REMAINDER_INT:
      case Opcode::EQUAL_INT:
      case Opcode::LESS_INT:
      case Opcode::LESS_EQUAL_INT:
      case Opcode::INT_MULTIPLY_REMAINDER_CONST:
      case Opcode::INT_ADD_REMAINDER_CONST:
        if (!written[in.B] || !written[in.C]) return false;
        written[in.A] = true;
        break;
      case Opcode::CALL_DIRECT:
        // The arguments are C consecutive registers from B: B = 4 and C = 3 test 4, 5 and 6. The
        // cast wraps the sum so that it stays inside the 256 entries.
        for (int k = 0; k < in.C; ++k)
          if (!written[static_cast<uint8_t>(in.B + k)]) return false;
        written[in.A] = true;
        break;
      case Opcode::RETURN: return written[in.A];
      // B counts as a register read only when Imm is negative.
      case Opcode::INT_RETURN: return written[in.A] && (in.Imm >= 0 || written[in.B]);
      case Opcode::TAIL_CALL_DIRECT:
        // Here A is the first argument and B the count, unlike CALL_DIRECT, where they are B and
        // C.
        for (int k = 0; k < in.B; ++k)
          if (!written[static_cast<uint8_t>(in.A + k)]) return false;
        return true;
      case Opcode::TAIL_CALL_DIRECT_3: return written[in.A] && written[in.B] && written[in.C];
      default: return false;
    }
  }
  return false;
}

namespace {

// A view run's MAP whose callback makes keyed views gathers them in one
// view element vector, which the view instructions read without a copy.
bool assembleViewElement(CollectionOperation& op, const Value& result) {
  // Once the first result has started the vector, later results go into it without another test of
  // their kind.
  if (op.accumulator.is(ObjectKind::ViewAssemblyVector)) {
    op.accumulator.as<value::ViewAssemblyVector>()->set(op.index, value::persistentRegister(result));
    return true;
  }
  // Only the first result may start the vector: at a later index the earlier results are already
  // in `output`.
  if (!op.viewVectors || op.index != 0 || !value::asCompact<value::KeyedView>(result, value::CompactKind::KeyedView))
    return false;
  // Sized for the whole input up front; directCollectionResult sets the final length from `index`.
  Ref<value::ViewAssemblyVector> elements =
      value::allocateElements(op.viewVectors->vectors, static_cast<uint32_t>(op.values.len()));
  elements->set(0, value::persistentRegister(result));
  op.accumulator = Value::object(std::move(elements));
  return true;
}

}  // namespace

std::optional<std::string> advanceCollectionOperation(CollectionOperation& op, const Value& result) {
  switch (op.op) {
    case Opcode::MAP:
      if (!assembleViewElement(op, result)) op.output.append(result);
      break;
    case Opcode::FILTER:
      // A callback already known to give Bool skips the test on each element.
      if (op.callbackResultStorage != VectorStorage::Bool && !result.isBool())
        return std::string("filter function must return Bool");
      // What is kept is the input element, not the callback's result, so `index` must still name
      // the element just tested. That is why it is incremented only after the switch.
      if (result.payload() != 0) op.output.append(op.values.at(op.index));
      break;
    default: op.accumulator = result; break;
  }
  ++op.index;
  return std::nullopt;
}

// REDUCE and an assembled view vector are moved out of the operation, so the result can be taken
// once only.
Value directCollectionResult(CollectionOperation& op) {
  if (op.op == Opcode::REDUCE) return std::move(op.accumulator);
  if (op.accumulator.is(ObjectKind::ViewAssemblyVector)) {
    op.accumulator.as<value::ViewAssemblyVector>()->resize(static_cast<uint32_t>(op.index));
    return std::move(op.accumulator);
  }
  return op.output.registerValue();
}

namespace {

// Element `i` into a callback's parameter register; Int storage, the
// common input, without a call.
[[gnu::always_inline]] inline void bindElement(const value::CollectionValues& values, size_t i, Value& d) {
  // A register that already holds an Int gets just a new payload, as there is no old reference to
  // release. With a replacement present the raw integers are bypassed and `assign` supplies the
  // element.
  if (values.storage == VectorStorage::Int && !values.replacement) {
    Value element = Value::integer(values.integers[i]);
    if (d.isInt()) d.setPayload(element.payload());
    else moveInto(d, std::move(element));
  } else {
    values.assign(i, d);
  }
}

}  // namespace

void Run::bindCallback(Frame& f, CollectionOperation& op) {
  // The same frame may be bound again for the next element; skipping an identical closure avoids a
  // needless reassignment.
  if (!f.captures.identical(op.calleeHolder)) f.captures = op.calleeHolder;
  Value* regs = f.registers.data;
  if (op.op == Opcode::REDUCE) {
    // The accumulator moves into the callback: nothing else holds it while
    // the callback runs, so a Dict or Vector accumulator stays unshared and
    // the callback's update changes it in place instead of copying it.
    moveInto(regs[0], std::move(op.accumulator));
    bindElement(op.values, op.index, regs[1]);
  } else {
    bindElement(op.values, op.index, regs[0]);
  }
}

// Returns false with `err` set, or true when the instruction was either answered at once or left
// pending with its first callback frame pushed. The cheap routes come first: the fused length, the
// frameless Int kernels, then the empty input; only after them is a frame used.
bool Run::startCollection(const Instruction& in, int64_t at, Value* r, uint64_t budgetEnd, ExecError& err) {
  const Function& fn = *frames_.back().definition;
  const uint32_t function = frames_.back().function;
  const char* name = operationName(in.Op);
  // REDUCE has its initial value in C, so its source register is carried in Imm instead.
  uint8_t source = in.Op == Opcode::REDUCE ? static_cast<uint8_t>(in.Imm) : in.C;
  std::optional<value::CollectionValues> view = value::collectionFromRegister(r[source]);
  if (!view) {
    err = errorAt(fn, at, std::string(name) + " expects a Vector");
    return false;
  }
  Callee callee;
  if (!calleeIn(r[in.B], callee)) {
    std::string message = "r";
    message += std::to_string(in.B);
    message += " is not a function";
    err = errorAt(fn, at, std::move(message));
    return false;
  }
  const Function& cb = m_.Functions[callee.index];
  if (cb.Async) {
    err = errorAt(fn, at, std::string(name) + " function must be synchronous");
    return false;
  }
  // A MAP whose texts are only measured computes the length without them.
  if (fastPaths_ && in.Op == Opcode::MAP && view->storage == VectorStorage::Int && !atDepthLimit()) {
    Frame& caller = frames_.back();
    KernelFrame frame{fn, r, caller.pc};
    // Without a cancellation object there is no poll to stop for, so only the instruction limit
    // bounds the kernel.
    KernelBudget budget{count_, maxInstructions_, cancel_ ? budgetEnd : UINT64_MAX};
    if (executeFusedStringMapJoinLength(m_, frame, cb, in.A, view->integers, budget)) return true;
  }
  // Small integer callbacks over Int storage run without frames, and a MAP
  // or FILTER may fuse with the FILTER and REDUCE after it.
  if (fastPaths_) {
    IntCollectionCall call;
    call.module = &m_;
    call.op = in.Op;
    call.input = &*view;
    call.callee = callee.index;
    call.calleeIsClosure = callee.compact || callee.captures;
    call.calleeHolder = &r[in.B];
    if (preparedFlag(m_.plans.collectionMoves, function, at)) call.movableInput = &r[source];
    if (in.Op == Opcode::REDUCE) call.initial = r[in.C];
    call.callerFunction = function;
    call.at = at;
    call.registers = r;
    call.count = &count_;
    call.moves = &report_.CollectionMoves;
    call.maxInstructions = maxInstructions_;
    call.budgetEnd = budgetEnd;
    call.belowDepthLimit = !atDepthLimit();
    IntKernelOutcome outcome = tryFramelessIntCollection(call);
    switch (outcome.status) {
      // Declined falls through to the general path below, which goes on using `view` and the
      // source register.
      case IntKernelStatus::Declined: break;
      case IntKernelStatus::Finished: r[in.A] = std::move(outcome.value); return true;
      case IntKernelStatus::Fused: frames_.back().pc += outcome.skipped; return true;
      case IntKernelStatus::Failed:
        // The failure may lie in a function other than this one, so it is placed where the kernel
        // reports it.
        err = errorAt(m_.Functions[outcome.failure.function], outcome.failure.instruction,
                      std::move(outcome.failure.message));
        return false;
    }
  }
  size_t length = view->len();
  // An empty input never calls the callback, so it is answered before the parameter count and the
  // depth are checked. REDUCE returns its initial value.
  if (length == 0) {
    r[in.A] = in.Op == Opcode::REDUCE ? Value(r[in.C]) : emptyGenericVector();
    return true;
  }
  if (auto message = validateCollectionCallback(in.Op, cb)) {
    err = errorAt(fn, at, std::move(*message));
    return false;
  }
  // pushFrame does not test the depth itself, so it has to be done before the operation is set up.
  if (atDepthLimit()) {
    err = errorAt(fn, at, "call-depth limit exceeded");
    return false;
  }
  bool ephemeral = preparedFlag(m_.plans.ephemeralStrings, function, at);
  CollectionOperation op;
  op.op = in.Op;
  op.callee = callee;
  op.calleeHolder = r[in.B];
  op.reusesCallbackScratch = canReuseCollectionCallbackScratch(cb);
  op.callbackResultStorage = collectionCallbackResultStorage(cb);
  if (in.Op != Opcode::REDUCE) {
    // String storage is used only where `ephemeral` holds. Without it, a FILTER over Strings
    // builds Generic storage, and a MAP whose callback is declared String stays Undecided.
    VectorStorage storage = VectorStorage::Undecided;
    if (in.Op == Opcode::FILTER) {
      storage = builderStorage(view->storage);
      if (storage == VectorStorage::String && !ephemeral) storage = VectorStorage::Generic;
    } else if (op.callbackResultStorage != VectorStorage::String || ephemeral) {
      storage = op.callbackResultStorage;
    }
    // The input's own storage is taken over only where preparation proved
    // the register is not read again; the builder still refuses storage
    // that anything else holds or that is a sub-range of another vector.
    bool moved = false;
    bool deferred = false;
    if (fastPaths_ && preparedFlag(m_.plans.collectionMoves, function, at)) {
      // When the builder declines, `r[source]` must still hold the vector, because the lines below
      // read it again.
      if (auto builder = value::movedVectorBuilder(storage, *view, std::move(r[source]))) {
        op.output = std::move(*builder);
        moved = true;
        ++report_.CollectionMoves;
      } else {
        // An undecided MAP over Int storage decides Int at its first Int
        // result, as the fresh builder would: it may write over its input.
        deferred = in.Op == Opcode::MAP && storage == VectorStorage::Undecided && view->storage == VectorStorage::Int;
      }
    }
    if (!moved) {
      op.output = value::newVectorBuilder(length, storage);
      // Moving the reference out of the register leaves `input` as the holder, which the takeover
      // at the first result depends on. Otherwise a copy is enough to keep the elements alive.
      if (deferred) op.input = std::move(r[source]);
      else op.input = r[source];
      op.takeOverOnIntResult = deferred;
    }
    if (in.Op == Opcode::MAP) op.viewVectors = cx_.transient;
  } else {
    op.input = r[source];
    op.accumulator = r[in.C];
  }
  // `view` is given up only here, since choosing the storage and trying the takeover both read it.
  op.values = std::move(*view);
  op.length = length;
  op.destination = in.A;
  op.offset = at;
  PendingOperation pending = retainedCollectionOperation(std::move(op));
  CollectionOperation* raw = pending.get();
  // The operation belongs to the calling frame, so it is attached before pushFrame makes the
  // callback's frame the top one. `raw` still reaches it afterwards.
  frames_.back().pending = std::move(pending);
  Frame& f = pushFrame(callee.index, in.A);
  bindCallback(f, *raw);
  return true;
}

// Feeds one callback result to the operation pending on `owner`.
bool Run::advanceCollection(Frame& owner, Value v, ExecError& err, bool& finished) {
  CollectionOperation& op = *owner.pending;
  if (op.takeOverOnIntResult) [[unlikely]] {
    // The takeover is tried for the first result only, whatever its type, and before that result
    // is appended, while `output` is still empty and can be replaced.
    op.takeOverOnIntResult = false;
    if (v.isInt()) {
      if (auto builder = value::movedVectorBuilder(VectorStorage::Int, op.values, std::move(op.input))) {
        op.output = std::move(*builder);
        ++report_.CollectionMoves;
      }
    }
  }
  if (auto message = advanceCollectionOperation(op, v)) {
    // The error is placed at the collection instruction of the owning frame, not inside the
    // callback.
    err = errorAt(*owner.definition, op.offset, std::move(*message));
    return false;
  }
  // `index` has already moved past the element just handled: with a length of 3, the results leave
  // it at 1, 2 and 3, and only the last one finishes. On failure `finished` is left unset.
  finished = op.index >= op.length;
  return true;
}

}  // namespace tavrine::bytecode::vm
