// Straight-line integer callbacks of any element kind: the plain
// instructions' semantics, type tests and messages, run over one register
// file that every element reuses (each register is written before it is
// read, so what the previous element left is never seen).
#include <string>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/int_subset.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run.h"
#include "value/functions.h"
#include "value/numbers.h"

namespace tavrine::bytecode::vm {

using namespace kernels;
using enum Opcode;

namespace {

// Copies a value; two words one by one where neither side holds an
// object: a register just written word by word, read as one 16-byte load,
// waits for its stores to leave the store buffer.
[[gnu::always_inline]] inline void copyWords(value::Value& d, const value::Value& s) {
  if (!holdsObject(d) && !holdsObject(s)) value::storeWords(d, value::wordsOf(s));
  else d = s;
}

bool isScalar(const value::Value& v) { return v.isInt() || v.isFloat() || v.isBool(); }

// The closure's captures, in order; false when the callee holds none the
// code reads (the frames then report the index).
bool capturesOf(const value::Value* holder, std::vector<value::Value>& out) {
  if (!holder) return false;
  const value::CaptureView captures = value::CaptureView::of(*holder);
  if (!captures.holdsAny()) return false;
  out.reserve(captures.size());
  for (size_t i = 0; i < captures.size(); ++i) out.push_back(captures[i]);
  return true;
}

// Every register above the parameters is written before it is read, for
// straight-line code ending in INT_RETURN or RETURN. A lone return may read
// any register: nothing writes one, so it is nil for every element, as in a
// frame.
bool writesBeforeReads(const Function& f) {
  if (f.Parameters >= f.Registers) return true;
  std::vector<bool> written(f.Registers, false);
  for (uint16_t p = 0; p < f.Parameters; ++p) written[p] = true;
  if (f.Code.size() == 1) return true;
  for (const Instruction& in : f.Code) {
    switch (in.Op) {
      case LOAD_CONST:
      case LOAD_CAPTURE: break;
      case MOVE:
      case BOX_DYNAMIC:
      case INT_BINARY_CONST:
      case INT_REMAINDER_PREDICATE_CONST:
        if (!written[in.B]) return false;
        break;
      case INT_RETURN: return written[in.A] && (in.Imm >= 0 || written[in.B]);
      case RETURN: return written[in.A];
      default:
        if (!written[in.B] || !written[in.C]) return false;
    }
    written[in.A] = true;
  }
  return false;
}

// The elements' walk: the result each RETURN leaves goes to the sink, and
// the next element starts the callback again.
struct ElementWalk {
  const IntCollectionCall* call;
  ResultSink* sink;
  value::VectorStorage mapStorage;
  value::Value* elementRegister;
  bool reduce;
  bool intInput;
  size_t length;
  size_t element = 0;
  std::string text;  // a failure's message built at run time

  void load(size_t e) {
    if (intInput) storeInt(*elementRegister, call->input->integers[e]);
    else call->input->assign(e, *elementRegister);
  }
};

// Boxed registers, failures reported with the plain instructions' messages
// and the Number operations of Floats run as the plain ones do.
struct CallbackSite : int_subset::SiteBase {
  using Reg = value::Value;
  static constexpr bool kReports = true;
  static constexpr bool kNumbers = true;
  static constexpr bool kCounts = true;
  static constexpr bool kThreaded = true;
  const Module* m;
  const std::vector<value::Value>* captures;
  ElementWalk* walk;

  // Straight-line code: no jumps, no calls; an unboxing would test a tag.
  static constexpr bool accepts(Opcode op) {
    using namespace int_subset;
    switch (handlerOf(op)) {
      case compare_jump: case jump: case jump_false: case call_direct: return false;
      default: return op != UNBOX_DYNAMIC;
    }
  }
  const Module& module() const { return *m; }
  int64_t intConstant(int32_t k) const { return m->Constants[k].Int; }
  void loadConstant(value::Value& d, int32_t k) const {
    d = m->plans.constantRegisters.size() == m->Constants.size() ? m->plans.constantRegisters[k]
                                                                 : constantValue(m->Constants[k]);
  }
  bool loadCapture(value::Value& d, int32_t i) const {
    copyWords(d, (*captures)[static_cast<size_t>(i)]);
    return true;
  }
  static void copy(value::Value& d, const value::Value& s) { copyWords(d, s); }
  const char* operandsNotInt(const Instruction& in) const {
    walk->text = std::string(String(in.Op)) + " operands must be Int";
    return walk->text.c_str();
  }
  const char* numbers(const Instruction& in, value::Value* r) const {
    // Opcodes ADD_NUMBER to LESS_EQUAL_NUMBER follow the order of NumberOp.
    auto op = static_cast<value::NumberOp>(static_cast<int>(in.Op) - static_cast<int>(ADD_NUMBER));
    value::RegisterResult result = value::executeNumberRegisterOperation(op, r[in.B], r[in.C]);
    if (!result.message.empty()) {
      walk->text = std::move(result.message);
      return walk->text.c_str();
    }
    r[in.A] = result.value;
    return nullptr;
  }
  int_subset::Flow ret(const Instruction* in, const Instruction* code, const Instruction*& ip, value::Value*& r) {
    ElementWalk& w = *walk;
    const IntCollectionCall& call = *w.call;
    const value::Value& result = r[in->A];
    if (w.element == 0 && call.movableInput && w.mapStorage == value::VectorStorage::Undecided && result.isInt() &&
        w.sink->takeOverInput(*call.movableInput) && call.moves)
      ++*call.moves;
    if (!w.sink->deliver(w.element, result)) [[unlikely]] return int_subset::Flow::Fail;
    // The accumulator lives in r0: each result is copied there for the
    // next element (as the frames' advance passes it).
    if (w.reduce && in->A != 0) copyWords(r[0], result);
    if (++w.element == w.length) return int_subset::Flow::Return;
    w.load(w.element);
    ip = code;
    return int_subset::Flow::Next;
  }
};

}  // namespace

bool canExecuteDirectStraightLineIntCollection(const Function& callback) {
  const std::vector<Instruction>& code = callback.Code;
  if (code.empty() || (code.back().Op != INT_RETURN && code.back().Op != RETURN)) return false;
  for (size_t i = 0; i + 1 < code.size(); ++i)
    if (code[i].Op == RETURN || code[i].Op == INT_RETURN || !int_subset::runs<CallbackSite>(code[i].Op))
      return false;
  return writesBeforeReads(callback);
}

IntKernelOutcome executeDirectStraightLineIntCollection(const IntCollectionCall& call) {
  const Module& m = *call.module;
  const Function& callback = m.Functions[call.callee];
  const std::vector<Instruction>& code = callback.Code;
  const bool reduce = call.op == REDUCE;
  const bool plainReturn = code.back().Op == RETURN;
  std::vector<value::Value> captures;
  bool readsCaptures = false;
  for (const Instruction& in : code) readsCaptures |= in.Op == LOAD_CAPTURE;
  if (readsCaptures) {
    if (!capturesOf(call.calleeHolder, captures)) return declined();
    for (const Instruction& in : code)
      if (in.Op == LOAD_CAPTURE && (in.Imm < 0 || static_cast<size_t>(in.Imm) >= captures.size())) return declined();
  }
  // A RETURN gives back whatever its register holds: taken only where every
  // value the callback can see is an Int, Float or Bool, which the sink
  // collects as the plain advance does. The MAP's storage is then decided
  // by its first result, as in frames.
  value::VectorStorage mapStorage = intReturnResultStorage(callback);
  if (plainReturn) {
    mapStorage = collectionCallbackResultStorage(callback);
    if (mapStorage != value::VectorStorage::Undecided) return declined();
    const value::VectorStorage in = call.input->storage;
    if (in != value::VectorStorage::Int && in != value::VectorStorage::Float) return declined();
    if (reduce && !isScalar(call.initial)) return declined();
    for (const value::Value& c : captures)
      if (!isScalar(c)) return declined();
    for (const Instruction& in : code) {
      if (in.Op != LOAD_CONST) continue;
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) return declined();
      const ConstantKind k = m.Constants[in.Imm].Kind;
      if (k != ConstantKind::Int && k != ConstantKind::Float && k != ConstantKind::Bool) return declined();
    }
  }
  std::vector<value::Value> regs(callback.Registers);
  value::Value* r = regs.data();
  ResultSink sink(call, mapStorage, call.op == FILTER ? call.movableInput : nullptr);
  if (sink.filtersInPlace() && call.moves) ++*call.moves;
  ElementWalk walk{&call, &sink, mapStorage, &r[reduce ? 1 : 0], reduce,
                   call.input->storage == value::VectorStorage::Int, call.input->len()};
  if (reduce) r[0] = call.initial;
  walk.load(0);
  const uint64_t count = *call.count;
  const uint64_t budget = count < call.maxInstructions ? call.maxInstructions - count : 0;
  const int_subset::Stop stop = int_subset::run(CallbackSite{{}, &m, &captures, &walk}, code.data(), code.data(), r, budget);
  *call.count = count + (budget - stop.left);
  const auto at = static_cast<int64_t>(stop.at - code.data());
  switch (stop.exit) {
    case int_subset::Exit::Returned: return finished(sink.finish());
    case int_subset::Exit::Spent: return failAt(call.callee, at, kLimitExceeded);
    case int_subset::Exit::Failed:
      if (!stop.message) return failAt(call.callerFunction, call.at, kFilterNotBool);
      return failAt(call.callee, at, stop.message);
    case int_subset::Exit::Declined: break;
  }
  // canExecuteDirectStraightLineIntCollection admits only what the site runs.
  return failAt(call.callee, at, std::string(String(stop.at->Op)) + " cannot run in an integer callback");
}

}  // namespace tavrine::bytecode::vm
