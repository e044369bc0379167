// Random well-typed programs for the optimiser's differential tests and
// benchmarks: straight-line and forward-branching functions over Int,
// Float, Bool, String and dynamic registers, with the shapes each pass
// looks for (constants feeding arithmetic and branches, arms that load one
// constant, dead and unreachable code, products and sums taken modulo a
// constant, comparisons feeding a branch, results returned at once, direct
// and self tail calls, call windows, host tasks). Every register holds only
// values of its kind, and nothing is read before every path has written
// it, but for a few dynamic registers that no instruction writes (they
// hold nil); errors (overflow, division by zero, a wrong unboxing) are
// part of the mix.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/register_model.h"
#include "compiler/value_kind.h"

namespace tavrine::compiler::testing {

// Builds a whole bytecode module from a seed. `generate` first draws a signature for every
// function, then fills the bodies: `statement` strings together values, calls and branches,
// `value` reuses a written register or emits code for a new one, and `finish` closes a path with a
// return or tail call. Each body tracks which registers are written on every path to the current
// point, and `branch` splits and merges that set. Helpers call only later helpers and the counting
// loop, so every program ends. All choices draw from one random stream, so adding or reordering a
// draw changes every program after it.
struct generatorOptions {
  int helpers = 3;         // functions besides the entry and the self-calling loop
  int statements = 20;     // top-level statements per function body
  bool branches = true;    // false: only straight-line code
  int maxRegisters = 170;  // fresh values beyond this reuse registers
  bool reuse = true;       // false: every register written once (below the limit)
  bool windows = true;     // false: no instruction passes two or more consecutive registers
};

// `kinds` runs parallel to the module's functions, and each inner list has one entry per register
// of that function.
struct generatedProgram {
  bytecode::Module module;
  std::vector<std::vector<valueKind>> kinds;
};

class programGenerator {
 public:
  explicit programGenerator(uint64_t seed, generatorOptions options = {}) : rng_(seed), options_(options) {}

  // The random stream is not reseeded here, so a second call on the same generator gives a
  // different program.
  generatedProgram generate() {
    // The last call moved its results out of these members, so they are reset before use.
    m_ = bytecode::Module{};
    kinds_.clear();
    plans_.clear();
    const int helpers = options_.helpers;
    plans_.push_back({{}, valueKind::Vector});
    for (int h = 0; h < helpers; ++h) {
      plan p;
      int params = int(pick(0, 3));
      for (int i = 0; i < params; ++i) p.params.push_back(scalarKind());
      p.result = scalarKind();
      plans_.push_back(p);
    }
    // The loop comes after the entry at 0 and the helpers, so three helpers give it index 4. Every
    // signature has to exist before the first body is built, because `call` looks up helpers whose
    // bodies come later.
    loopIndex_ = static_cast<int>(plans_.size());
    plans_.push_back({{valueKind::Int, valueKind::Int, valueKind::Int}, valueKind::Int});
    m_.Functions.resize(plans_.size());
    kinds_.resize(plans_.size());
    for (int i = 0; i < loopIndex_; ++i) buildFunction(i);
    buildLoop();
    return {std::move(m_), std::move(kinds_)};
  }

 private:
  using Instruction = bytecode::Instruction;
  using Opcode = bytecode::Opcode;
  using Constant = bytecode::Constant;

  struct plan {
    std::vector<valueKind> params;
    valueKind result = valueKind::Int;
  };

  // Working state for one function. The size of `kinds` is also the number of registers handed out
  // so far.
  struct body {
    int index = 0;
    bytecode::Function f;
    std::vector<valueKind> kinds;
    // Registers written on every path that reaches the current point; only these may be read as
    // operands, apart from the deliberate reads of nil.
    registerSet defined;
    bool ended = false;  // the current path has returned
    // Registers whose values should show in the result, oldest first. It is not trimmed where
    // paths merge, so readers filter it through `defined`.
    std::vector<uint8_t> observed;
  };

  // --- randomness ---------------------------------------------------------
  uint64_t pick(uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng_); }
  // The draw is 0 to 99, so 0 percent never succeeds and 100 always does.
  bool chance(int percent) { return pick(0, 99) < uint64_t(percent); }
  // Int is listed twice and so comes up two times in five.
  valueKind scalarKind() {
    static constexpr valueKind kinds[] = {valueKind::Int, valueKind::Int, valueKind::Bool, valueKind::Float,
                                          valueKind::String};
    return kinds[pick(0, 4)];
  }
  valueKind anyValueKind() { return chance(15) ? valueKind::Any : scalarKind(); }

  // --- constants ----------------------------------------------------------
  int32_t constant(const Constant& c) {
    // Four times in five the first equal entry is reused; otherwise, or when there is none, the
    // constant is appended. Equal constants can therefore have different indexes, which the passes
    // must see through.
    if (!chance(20))
      for (size_t i = 0; i < m_.Constants.size(); ++i)
        if (m_.Constants[i] == c) return static_cast<int32_t>(i);
    m_.Constants.push_back(c);  // sometimes a second equal entry
    return static_cast<int32_t>(m_.Constants.size() - 1);
  }
  int64_t intValue() {
    static constexpr int64_t common[] = {0, 1, -1, 2, 3, 5, 7, 10, 100, -42, 12345, 4, 6, 9};
    // A few values at or near the ends of the range make overflow reachable in ordinary
    // arithmetic.
    if (chance(4)) {
      static constexpr int64_t edges[] = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                          int64_t(1) << 40, -(int64_t(1) << 40)};
      return edges[pick(0, 3)];
    }
    return common[pick(0, std::size(common) - 1)];
  }
  Constant constantOf(valueKind k) {
    switch (k) {
      case valueKind::Int: return Constant::integer(intValue());
      case valueKind::Bool: return Constant::boolean(chance(50));
      case valueKind::Float: {
        // The order matters to the draws below: 1e308 at index 10 has its own small chance, and
        // the two zeros at 8 and 9 are reachable only when the wider range is drawn.
        static constexpr double floats[] = {0.5, 1.5, -2.25, 1e6, 1e-5, 0.1, 100000.0, 3.0, 0.0, -0.0, 1e308};
        if (chance(5)) return Constant::floating(floats[10]);
        return Constant::floating(floats[pick(0, chance(15) ? 9 : 7)]);
      }
      case valueKind::String: {
        static const char* strings[] = {"", "a", "bc", "h\xc3\xa9llo", "x y", "7"};
        return Constant::string(strings[pick(0, 5)]);
      }
      default: return Constant::nil();
    }
  }

  // --- registers ----------------------------------------------------------
  void emit(body& b, Instruction in) {
    b.f.Code.push_back(in);
    b.f.Locations.push_back({static_cast<uint32_t>(b.f.Code.size()), static_cast<uint32_t>(b.index + 1)});
  }
  int registerCount(const body& b) const { return static_cast<int>(b.kinds.size()); }
  // Adds a register and returns its number. Operands are one byte wide, which is why growth is
  // held back from 245 on; only a kind with no register yet still adds one. Callers that need
  // consecutive numbers must check for room first.
  uint8_t fresh(body& b, valueKind k) {
    // Near the frame's limit a register of the same kind is written again.
    if (b.kinds.size() >= 245)
      for (size_t r = 0; r < b.kinds.size(); ++r)
        if (b.kinds[r] == k) return static_cast<uint8_t>(r);
    b.kinds.push_back(k);
    return static_cast<uint8_t>(b.kinds.size() - 1);
  }
  // A register of kind k that every path has written, if any.
  std::optional<uint8_t> definedOf(const body& b, valueKind k) {
    std::vector<uint8_t> found;
    b.defined.each([&](uint8_t r) {
      if (b.kinds[r] == k) found.push_back(r);
    });
    // Has to come before the draw, since `found.size() - 1` would wrap around on an empty list.
    if (found.empty()) return std::nullopt;
    return found[pick(0, found.size() - 1)];
  }
  // Where a new value of kind k goes: mostly a fresh register, sometimes
  // one already holding a value of that kind.
  uint8_t destination(body& b, valueKind k) {
    // At the register limit reuse is tried even with `reuse` off. Candidates need only the right
    // kind, written or not, because the instruction that follows writes the register. If the kind
    // has none yet, a fresh one is added even past the limit.
    if (registerCount(b) >= options_.maxRegisters || (options_.reuse && chance(25))) {
      std::vector<uint8_t> same;
      for (int r = 0; r < registerCount(b); ++r)
        if (b.kinds[size_t(r)] == k) same.push_back(static_cast<uint8_t>(r));
      if (!same.empty()) return same[pick(0, same.size() - 1)];
    }
    return fresh(b, k);
  }
  uint8_t load(body& b, valueKind k) {
    uint8_t r = destination(b, k);
    emit(b, {Opcode::LOAD_CONST, r, 0, 0, constant(constantOf(k))});
    b.defined.add(r);
    return r;
  }
  void write(body& b, uint8_t r) { b.defined.add(r); }
  // Consecutive fresh registers filled by moves, for windows; none when the
  // frame has no room.
  std::optional<uint8_t> window(body& b, const std::vector<uint8_t>& sources) {
    // Checked before anything is emitted, so a refusal leaves no half-filled window. With 225
    // registers five sources fit and six do not. Staying at or below 230 also keeps `fresh` short
    // of the point where it reuses registers, so the numbers are consecutive.
    if (registerCount(b) + int(sources.size()) > 230) return std::nullopt;
    if (!options_.windows && sources.size() >= 2) return std::nullopt;
    // With no sources this is simply the next unused number and no move is emitted; callers pass a
    // count of 0 along with it.
    auto base = static_cast<uint8_t>(registerCount(b));
    for (uint8_t s : sources) {
      uint8_t w = fresh(b, b.kinds[s]);
      emit(b, {Opcode::MOVE, w, s, 0, 0});
      write(b, w);
    }
    return base;
  }

  // --- values -------------------------------------------------------------
  // A register holding a value of kind k: an existing one or a new value.
  uint8_t value(body& b, valueKind k, int depth = 0) {
    // Past depth 2 an existing register is always tried first, and failing that a constant is
    // loaded. This is what ends the recursion through `compute`.
    if (chance(45) || depth > 2)
      if (auto r = definedOf(b, k)) return *r;
    if (depth > 2) return k == valueKind::Any ? nilValue(b) : load(b, k);
    return compute(b, k, depth + 1);
  }

  uint8_t compute(body& b, valueKind k, int depth) {
    switch (k) {
      case valueKind::Int: return computeInt(b, depth);
      case valueKind::Bool: return computeBool(b, depth);
      case valueKind::Float: return computeFloat(b, depth);
      case valueKind::String: return computeString(b, depth);
      case valueKind::Any: return computeAny(b, depth);
      default: return load(b, k);
    }
  }

  uint8_t binary(body& b, Opcode op, valueKind operands, valueKind result, int depth) {
    // Both operands may be the same register, and computing y may overwrite x's register with
    // another value of that kind. The code stays well typed either way, since a register keeps its
    // kind and not its value.
    uint8_t x = value(b, operands, depth), y = value(b, operands, depth);
    uint8_t r = destination(b, result);
    emit(b, {op, r, x, y, 0});
    write(b, r);
    return r;
  }

  uint8_t computeInt(body& b, int depth) {
    // Halving a draw of 0 to 19 gives 0 to 9 evenly, so each case label stands for a tenth.
    switch (pick(0, 19) / 2) {
      case 0: case 1: return load(b, valueKind::Int);
      case 2: case 3: {
        // Division by a register is the usual way to fail: keep it rare.
        uint64_t op = chance(15) ? pick(3, 4) : pick(0, 2);
        return binary(b, static_cast<Opcode>(uint8_t(Opcode::ADD_INT) + op), valueKind::Int, valueKind::Int, depth);
      }
      case 4: {
        uint8_t x = value(b, valueKind::Int, depth);
        auto op = static_cast<uint8_t>(pick(0, 4));
        // For the dividing operations, 3 and 4, a zero is drawn again below, except that one time
        // in a hundred it is let through to fail at run time.
        int64_t divisor = intValue();
        while (op >= 3 && divisor == 0 && !chance(1)) divisor = intValue();
        int32_t k = constant(Constant::integer(divisor));
        uint8_t r = destination(b, valueKind::Int);
        emit(b, {Opcode::INT_BINARY_CONST, r, x, op, k});
        write(b, r);
        return r;
      }
      case 5: case 6: {  // a product or sum whose only use is its remainder
        Opcode op = chance(50) ? Opcode::MULTIPLY_INT : Opcode::ADD_INT;
        uint8_t x = value(b, valueKind::Int, depth), y = value(b, valueKind::Int, depth);
        // A fresh register keeps this result from overwriting one already in use. It is marked as
        // written, so later code can still pick it and give the product or sum a second reader.
        uint8_t t = fresh(b, valueKind::Int);
        emit(b, {op, t, x, y, 0});
        write(b, t);
        int32_t k = constant(Constant::integer(chance(1) ? 0 : int64_t(pick(1, 13))));
        uint8_t r = destination(b, valueKind::Int);
        emit(b, {Opcode::INT_BINARY_CONST, r, t, 4, k});
        write(b, r);
        return r;
      }
      // There may be no later helper with an Int result or no room for the arguments, hence the
      // constant as a fallback.
      case 7: if (auto r = call(b, valueKind::Int, depth)) return *r; return load(b, valueKind::Int);
      case 8: {
        uint8_t s = value(b, valueKind::Int, depth);
        uint8_t r = destination(b, valueKind::Int);
        emit(b, {Opcode::MOVE, r, s, 0, 0});
        write(b, r);
        return r;
      }
      default: {  // unboxing, which fails when the dynamic value is not an Int
        uint8_t a;
        // Nearly always an Int is boxed first, so the unboxing below succeeds. Otherwise any
        // dynamic value is taken, perhaps nil or a text, and the program may end in an error
        // there.
        if (chance(97)) {
          uint8_t x = value(b, valueKind::Int, depth);
          a = destination(b, valueKind::Any);
          emit(b, {Opcode::BOX_DYNAMIC, a, x, 0, int32_t(bytecode::DynamicTag::Int)});
          write(b, a);
        } else {
          a = value(b, valueKind::Any, depth);
        }
        uint8_t r = destination(b, valueKind::Int);
        emit(b, {Opcode::UNBOX_DYNAMIC, r, a, 0, int32_t(bytecode::DynamicTag::Int)});
        write(b, r);
        return r;
      }
    }
  }

  uint8_t computeBool(body& b, int depth) {
    switch (pick(0, 9)) {
      case 0: case 1: return load(b, valueKind::Bool);
      case 2: case 3:
        return binary(b, static_cast<Opcode>(uint8_t(Opcode::EQUAL_INT) + pick(0, 2)), valueKind::Int,
                      valueKind::Bool, depth);
      case 4: {
        uint8_t x = value(b, valueKind::Int, depth);
        bool predicate = chance(40);
        // Only the predicate divides by this constant, so only there is a zero drawn, two times in
        // a hundred.
        int32_t k = constant(Constant::integer(predicate && chance(2) ? 0 : int64_t(pick(1, 9))));
        uint8_t r = destination(b, valueKind::Bool);
        if (predicate) emit(b, {Opcode::INT_REMAINDER_PREDICATE_CONST, r, x, static_cast<uint8_t>(pick(0, 1)), k});
        else emit(b, {Opcode::INT_BINARY_CONST, r, x, static_cast<uint8_t>(pick(5, 8)), k});
        write(b, r);
        return r;
      }
      case 5: {
        uint8_t x = value(b, valueKind::Bool, depth);
        uint8_t r = destination(b, valueKind::Bool);
        emit(b, {Opcode::NOT_BOOL, r, x, 0, 0});
        write(b, r);
        return r;
      }
      case 6: return binary(b, Opcode::EQUAL_STRING, valueKind::String, valueKind::Bool, depth);
      case 7:
        return binary(b, static_cast<Opcode>(uint8_t(Opcode::EQUAL_FLOAT) + pick(0, 2)), valueKind::Float,
                      valueKind::Bool, depth);
      case 8: {
        // Operand order and opcode must match: the Int goes first for COMPARE_INT_FLOAT and second
        // for COMPARE_FLOAT_INT.
        bool intFirst = chance(50);
        uint8_t x = value(b, intFirst ? valueKind::Int : valueKind::Float, depth);
        uint8_t y = value(b, intFirst ? valueKind::Float : valueKind::Int, depth);
        uint8_t r = destination(b, valueKind::Bool);
        emit(b, {intFirst ? Opcode::COMPARE_INT_FLOAT : Opcode::COMPARE_FLOAT_INT, r, x, y, int32_t(pick(0, 2))});
        write(b, r);
        return r;
      }
      default: {
        uint8_t x = value(b, anyValueKind(), depth);
        uint8_t r = destination(b, valueKind::Bool);
        emit(b, {Opcode::IS_NIL, r, x, 0, 0});
        write(b, r);
        return r;
      }
    }
  }

  uint8_t computeFloat(body& b, int depth) {
    switch (pick(0, 4)) {
      case 0: return load(b, valueKind::Float);
      case 1: case 2: case 3:
        return binary(b, static_cast<Opcode>(uint8_t(Opcode::ADD_FLOAT) + (chance(15) ? 3 : pick(0, 2))),
                      valueKind::Float, valueKind::Float, depth);
      default: {
        uint8_t x = value(b, valueKind::Int, depth);
        uint8_t r = destination(b, valueKind::Float);
        emit(b, {Opcode::INT_TO_FLOAT, r, x, 0, 0});
        write(b, r);
        return r;
      }
    }
  }

  uint8_t computeString(body& b, int depth) {
    switch (pick(0, 5)) {
      case 0: return load(b, valueKind::String);
      case 1: case 2: {
        uint8_t x = value(b, scalarKind(), depth);
        uint8_t r = destination(b, valueKind::String);
        emit(b, {Opcode::STRINGIFY, r, x, 0, 0});
        write(b, r);
        return r;
      }
      case 3: case 4: {
        std::vector<uint8_t> parts;
        // Zero parts is a valid draw and gives a concatenation over an empty window.
        for (uint64_t i = pick(0, 3); i > 0; --i) parts.push_back(value(b, valueKind::String, depth));
        auto base = window(b, parts);
        if (!base) return load(b, valueKind::String);
        uint8_t r = destination(b, valueKind::String);
        emit(b, {Opcode::CONCAT_STRING, r, *base, 0, static_cast<int32_t>(parts.size())});
        write(b, r);
        return r;
      }
      default: {
        uint8_t x = value(b, valueKind::Any, depth);
        uint8_t r = destination(b, valueKind::String);
        emit(b, {Opcode::DYNAMIC_STRINGIFY, r, x, 0, 0});
        write(b, r);
        return r;
      }
    }
  }

  uint8_t computeAny(body& b, int depth) {
    switch (pick(0, 4)) {
      case 0: return nilValue(b);
      case 1: return hostTask(b);
      default: {
        // Stays with the scalar kinds because the tag looked up below is dereferenced without a
        // check.
        valueKind k = scalarKind();
        uint8_t x = value(b, k, depth);
        uint8_t r = destination(b, valueKind::Any);
        emit(b, {Opcode::BOX_DYNAMIC, r, x, 0, int32_t(*dynamicTagForKind(k))});
        write(b, r);
        return r;
      }
    }
  }

  uint8_t hostTask(body& b) {
    static const char* names[] = {"clock.now", "fs.read", "store.get"};
    const char* name = names[pick(0, 2)];
    std::vector<uint8_t> args;
    // `clock.now` takes no argument and the other two take one String. Passing depth 3 makes
    // `value` pick a register or load a constant, so no nested computation is built for a task's
    // argument.
    if (name != std::string_view("clock.now")) args.push_back(value(b, valueKind::String, 3));
    auto base = window(b, args);
    if (!base) return nilValue(b);
    uint8_t task = fresh(b, valueKind::Task);
    emit(b, {Opcode::MAKE_HOST_TASK, task, *base, static_cast<uint8_t>(args.size()),
             constant(Constant::string(name))});
    write(b, task);
    uint8_t r = destination(b, valueKind::Any);
    emit(b, {Opcode::AWAIT, r, task, 0, 0});
    write(b, r);
    return r;
  }
  uint8_t nilValue(body& b) {
    uint8_t r = destination(b, valueKind::Any);
    emit(b, {Opcode::LOAD_CONST, r, 0, 0, constant(Constant::nil())});
    write(b, r);
    return r;
  }

  // A direct call (sometimes through a function value) of a later helper
  // whose result has kind k.
  std::optional<uint8_t> call(body& b, valueKind k, int depth) {
    // Only helpers with a higher index qualify, so calls among them cannot form a cycle. With
    // three helpers, function 1 may call 2 and 3, and function 3 may call neither.
    std::vector<int> callees;
    for (int i = b.index + 1; i < loopIndex_; ++i)
      if (plans_[size_t(i)].result == k) callees.push_back(i);
    if (callees.empty()) return std::nullopt;
    int callee = callees[pick(0, callees.size() - 1)];
    std::vector<uint8_t> args;
    for (valueKind p : plans_[size_t(callee)].params) args.push_back(value(b, p, depth));
    auto base = window(b, args);
    if (!base) return std::nullopt;
    // The two call forms lay out their operands differently: CALL has the function register, the
    // window and then the count as immediate, while CALL_DIRECT has the window, the count and then
    // the callee's index as immediate.
    if (chance(30)) {
      uint8_t fn = fresh(b, valueKind::Function);
      emit(b, {Opcode::LOAD_FUNCTION, fn, 0, 0, callee});
      write(b, fn);
      uint8_t r = destination(b, k);
      emit(b, {Opcode::CALL, r, fn, *base, static_cast<int32_t>(args.size())});
      write(b, r);
      return r;
    }
    uint8_t r = destination(b, k);
    emit(b, {Opcode::CALL_DIRECT, r, *base, static_cast<uint8_t>(args.size()), callee});
    write(b, r);
    return r;
  }

  // --- statements ---------------------------------------------------------
  void statement(body& b, int depth) {
    // The ranges are tried in order, so a skipped branch falls through to the next one. With
    // branches off, or two levels deep, rolls 60 to 77 become host tasks, which raises their share
    // from 6 to 24 in a hundred.
    uint64_t roll = pick(0, 99);
    if (roll < 50) {
      uint8_t r = value(b, anyValueKind());
      if (chance(30)) b.observed.push_back(r);
    } else if (roll < 60) {
      dead(b);
    } else if (roll < 78 && options_.branches && depth < 2) {
      branch(b, depth);
    } else if (roll < 84) {
      b.observed.push_back(hostTask(b));
    } else if (roll < 88) {
      if (auto r = call(b, scalarKind(), 1)) b.observed.push_back(*r);
    } else if (roll < 94) {
      // A dynamic register no path writes holds nil.
      uint8_t r = destination(b, valueKind::Bool);
      // The new dynamic register is not marked as written, so `definedOf` will not offer it later
      // as a finished value.
      emit(b, {Opcode::IS_NIL, r, fresh(b, valueKind::Any), 0, 0});
      write(b, r);
      b.observed.push_back(r);
    } else {
      loopCall(b);
    }
  }

  // Something nothing reads.
  void dead(body& b) {
    // None of these results is passed to `write` or added to `observed`, which keeps them out of
    // reach of `definedOf` and the returned value.
    switch (pick(0, 3)) {
      case 0: emit(b, {Opcode::LOAD_CONST, fresh(b, valueKind::Int), 0, 0, constant(constantOf(valueKind::Int))}); break;
      case 1: {
        uint8_t x = value(b, valueKind::Int), y = value(b, valueKind::Int);
        emit(b, {Opcode::LESS_INT, fresh(b, valueKind::Bool), x, y, 0});
        break;
      }
      case 2: {
        valueKind k = scalarKind();
        uint8_t x = value(b, k);
        emit(b, {Opcode::MOVE, fresh(b, k), x, 0, 0});
        break;
      }
      default: {  // unread arithmetic still fails when it overflows or divides by zero
        uint8_t x = value(b, valueKind::Int);
        uint8_t y = chance(5) ? load(b, valueKind::Int) : value(b, valueKind::Int);
        auto op = static_cast<Opcode>(uint8_t(Opcode::ADD_INT) + (chance(20) ? pick(3, 4) : pick(0, 2)));
        emit(b, {op, fresh(b, valueKind::Int), x, y, 0});
      }
    }
  }

  // A small count for the loop, which runs that many times.
  uint8_t count(body& b) {
    uint8_t n = fresh(b, valueKind::Int);
    // The loop calls itself once per count, so a cap of 12 keeps every run short.
    emit(b, {Opcode::LOAD_CONST, n, 0, 0, constant(Constant::integer(int64_t(pick(0, 12))))});
    write(b, n);
    return n;
  }

  void loopCall(body& b) {
    // The count is loaded last, so computing the others cannot overwrite it.
    uint8_t x = value(b, valueKind::Int), y = value(b, valueKind::Int);
    auto base = window(b, {count(b), x, y});
    if (!base) return;
    uint8_t r = destination(b, valueKind::Int);
    emit(b, {Opcode::CALL_DIRECT, r, *base, 3, loopIndex_});
    write(b, r);
    b.observed.push_back(r);
  }

  // The condition of a branch: a computed Bool, a constant, or an Int
  // comparison right before the jump.
  uint8_t condition(body& b) {
    switch (pick(0, 2)) {
      case 0: return load(b, valueKind::Bool);
      case 1: return binary(b, static_cast<Opcode>(uint8_t(Opcode::EQUAL_INT) + pick(0, 2)), valueKind::Int,
                            valueKind::Bool, 1);
      default: return value(b, valueKind::Bool);
    }
  }

  // Lays out JUMP_FALSE, the first arm, a JUMP over the second arm, then the second arm. Both
  // jumps are emitted with target 0 and patched once the code they pass over has been written. The
  // set of written registers is saved before the arms and merged after them.
  void branch(body& b, int depth) {
    // A dynamic register both arms load with one constant, but read (as
    // nil) before the branch.
    std::optional<uint8_t> lateJoined;
    int32_t lateValue = constant(constantOf(valueKind::Int));
    if (chance(15)) {
      lateJoined = fresh(b, valueKind::Any);
      uint8_t r = fresh(b, valueKind::String);
      // Reads the register while it still holds nil. A pass that moves the arms' shared load
      // upwards must not carry it past this point.
      emit(b, {Opcode::DYNAMIC_STRINGIFY, r, *lateJoined, 0, 0});
      write(b, r);
      b.observed.push_back(r);
    }
    uint8_t cond = condition(b);
    size_t jumpFalse = b.f.Code.size();
    emit(b, {Opcode::JUMP_FALSE, cond, 0, 0, 0});
    // A register both arms load, mostly with one constant.
    std::optional<uint8_t> joined;
    Constant joinedValue = constantOf(valueKind::Int);
    if (chance(40)) joined = destination(b, valueKind::Int);
    // A register each arm computes last, read first thing after the arms
    // meet: the reading instruction is a jump target.
    std::optional<uint8_t> meeting;
    bool meetingBool = chance(50);
    if (chance(25)) meeting = fresh(b, meetingBool ? valueKind::Bool : valueKind::Int);
    // A dynamic register only the first arm writes: nil after the other.
    std::optional<uint8_t> oneSided;
    if (chance(20)) oneSided = fresh(b, valueKind::Any);
    // Both arms start from this set, so the second cannot read what only the first has written.
    const registerSet before = b.defined;

    arm(b, depth, joined, joinedValue, meeting, Opcode::ADD_INT);
    // Not recorded through `write`, so no later code picks this register up; the same goes for the
    // one-sided register below.
    if (lateJoined && !b.ended) emit(b, {Opcode::LOAD_CONST, *lateJoined, 0, 0, lateValue});
    if (oneSided && !b.ended) {
      valueKind k = scalarKind();
      uint8_t x = load(b, k);
      emit(b, {Opcode::BOX_DYNAMIC, *oneSided, x, 0, int32_t(*dynamicTagForKind(k))});
    }
    registerSet thenDefined = b.defined;
    bool thenEnded = b.ended;
    // Meaningful only if the JUMP is emitted, which an arm that already returned does not need;
    // the patch further down has the same guard.
    size_t jumpEnd = b.f.Code.size();
    if (!thenEnded) emit(b, {Opcode::JUMP, 0, 0, 0, 0});
    b.f.Code[jumpFalse].Imm = static_cast<int32_t>(b.f.Code.size());

    b.defined = before;
    b.ended = false;
    // A quarter of the time the arms load different constants, so merging the two loads into one
    // would be wrong.
    if (joined && chance(25)) joinedValue = constantOf(valueKind::Int);
    // The first arm computes the meeting register with ADD_INT and this one with MULTIPLY_INT, so
    // a remainder taken after the join has a different producer on each path and cannot fuse with
    // either.
    arm(b, depth, joined, joinedValue, meeting, Opcode::MULTIPLY_INT);
    if (lateJoined && !b.ended) emit(b, {Opcode::LOAD_CONST, *lateJoined, 0, 0, lateValue});
    registerSet elseDefined = b.defined;
    bool elseEnded = b.ended;
    if (!thenEnded) b.f.Code[jumpEnd].Imm = static_cast<int32_t>(b.f.Code.size());

    if (thenEnded && elseEnded) {
      // Code is still generated after two returning arms, and it must be well typed even though it
      // never runs, so it goes on from the state before the branch.
      b.defined = before;  // what follows is unreachable
      b.ended = false;
    } else if (thenEnded) {
      b.defined = elseDefined;
    } else if (elseEnded) {
      b.defined = thenDefined;
    } else {
      b.defined = thenDefined;
      // Intersects the two sets using removal alone. If the first arm wrote 1, 2, 3 and the second
      // 2, 3, 4, then `gone` ends as 1 and what remains is 2, 3.
      registerSet gone = thenDefined;
      gone.removeAll(elseDefined);
      b.defined.removeAll(gone);
    }
    b.ended = false;
    // Skipped only when no path gets here. After the second arm this reads nil, after the first
    // the boxed value, so a pass may not assume either.
    if (oneSided && !(thenEnded && elseEnded)) {
      uint8_t r = destination(b, valueKind::String);
      emit(b, {Opcode::DYNAMIC_STRINGIFY, r, *oneSided, 0, 0});
      write(b, r);
      b.observed.push_back(r);
    }
    if (meeting && b.defined.has(*meeting)) meet(b, *meeting);
    // Each arm can leave the load out, so the register is read only if it is written on every path
    // that arrives here.
    if (joined && b.defined.has(*joined)) {
      uint8_t x = value(b, valueKind::Int);
      uint8_t r = destination(b, valueKind::Int);
      emit(b, {Opcode::ADD_INT, r, *joined, x, 0});
      write(b, r);
      b.observed.push_back(r);
    }
  }

  void arm(body& b, int depth, std::optional<uint8_t> joined, const Constant& joinedValue,
           std::optional<uint8_t> meeting, Opcode arithmetic) {
    // Nested statements run one level deeper, and `statement` branches only below depth 2, so
    // branches nest at most two deep.
    for (uint64_t i = pick(0, 3); i > 0; --i) statement(b, depth + 1);
    if (joined && chance(90)) {
      // `constant` may append a second equal entry, so two arms loading the same value can name
      // different pool indexes.
      emit(b, {Opcode::LOAD_CONST, *joined, 0, 0, constant(joinedValue)});
      write(b, *joined);
    }
    // A returning arm leaves the meeting register unwritten. Otherwise its write comes last, so
    // that nothing stands between it and the join.
    if (chance(20)) {
      finish(b);
    } else if (meeting) {
      bool isBool = b.kinds[*meeting] == valueKind::Bool;
      uint8_t x = value(b, valueKind::Int), y = value(b, valueKind::Int);
      emit(b, {isBool ? Opcode::LESS_INT : arithmetic, *meeting, x, y, 0});
      write(b, *meeting);
    }
  }

  // What reads the meeting register: a remainder, or a branch on it.
  void meet(body& b, uint8_t m) {
    if (b.kinds[m] == valueKind::Int) {
      uint8_t r = destination(b, valueKind::Int);
      emit(b, {Opcode::INT_BINARY_CONST, r, m, 4, constant(Constant::integer(int64_t(pick(2, 9))))});
      write(b, r);
      b.observed.push_back(r);
      return;
    }
    uint8_t r = fresh(b, valueKind::Int);
    // With this jump at index j, the load of 1 is at j + 1, the JUMP at j + 2 and the load of 2 at
    // j + 3. The patches below therefore set the targets to j + 3 and j + 4, and either way r is
    // written exactly once.
    size_t jumpFalse = b.f.Code.size();
    emit(b, {Opcode::JUMP_FALSE, m, 0, 0, 0});
    emit(b, {Opcode::LOAD_CONST, r, 0, 0, constant(Constant::integer(1))});
    size_t jumpEnd = b.f.Code.size();
    emit(b, {Opcode::JUMP, 0, 0, 0, 0});
    b.f.Code[jumpFalse].Imm = static_cast<int32_t>(b.f.Code.size());
    emit(b, {Opcode::LOAD_CONST, r, 0, 0, constant(Constant::integer(2))});
    b.f.Code[jumpEnd].Imm = static_cast<int32_t>(b.f.Code.size());
    write(b, r);
    b.observed.push_back(r);
  }

  // Ends the current path with a return of the function's result.
  void finish(body& b) {
    const plan& p = plans_[size_t(b.index)];
    if (b.index == 0) {
      std::vector<uint8_t> shown;
      // Takes up to 16 values, leaving out registers that are not written on this path, such as
      // those of an arm that was not taken.
      for (auto r = b.observed.rbegin(); r != b.observed.rend(); ++r)  // the latest first
        if (b.defined.has(*r) && shown.size() < 16) shown.push_back(*r);
      auto base = window(b, shown);
      uint8_t v = fresh(b, valueKind::Vector);
      // An empty list can also come without a window when the frame is full; then register 0 is
      // named with a count of 0, so no element is taken from it.
      if (base || shown.empty()) {
        emit(b, {Opcode::MAKE_VECTOR, v, base.value_or(0), 0, static_cast<int32_t>(shown.size())});
      } else {  // one element, then appends: no window
        emit(b, {Opcode::MAKE_VECTOR, v, shown[0], 0, 1});
        for (size_t i = 1; i < shown.size(); ++i) {
          uint8_t next = fresh(b, valueKind::Vector);
          emit(b, {Opcode::VECTOR_APPEND, next, v, shown[i], 0});
          v = next;
        }
      }
      emit(b, {Opcode::RETURN, v, 0, 0, 0});
    } else if (p.result == valueKind::Int && chance(30)) {
      // Tail calls of the three-argument loop, through three moves, which
      // now and then read a window register an earlier move wrote.
      uint8_t x = value(b, valueKind::Int), y = value(b, valueKind::Int), n = count(b);
      // Three consecutive registers are needed: at 227 they still fit, and from 228 on the
      // function returns x instead.
      if (registerCount(b) + 3 <= 230) {
        uint8_t w = fresh(b, valueKind::Int);
        // The results are dropped on purpose: these two calls reserve w + 1 and w + 2, which the
        // moves below name by arithmetic.
        fresh(b, valueKind::Int);
        fresh(b, valueKind::Int);
        emit(b, {Opcode::MOVE, w, n, 0, 0});
        // One time in four this reads w, which the move before has just written. Replacing the
        // window by its original sources would then change the argument, so the call must not be
        // fused as it stands.
        emit(b, {Opcode::MOVE, static_cast<uint8_t>(w + 1), chance(25) ? w : x, 0, 0});
        emit(b, {Opcode::MOVE, static_cast<uint8_t>(w + 2), chance(25) ? static_cast<uint8_t>(w + 1) : y, 0, 0});
        emit(b, {Opcode::TAIL_CALL_DIRECT, w, 3, 0, loopIndex_});
      } else {
        emit(b, {Opcode::RETURN, x, 0, 0, 0});
      }
    } else if (p.result == valueKind::Int && chance(50)) {
      uint8_t x = value(b, valueKind::Int), y = value(b, valueKind::Int);
      uint8_t r = destination(b, valueKind::Int);
      // The result is returned at once, the shape the fusion into INT_RETURN looks for. The
      // dividing operations are kept rare.
      emit(b, {static_cast<Opcode>(uint8_t(Opcode::ADD_INT) + (chance(10) ? pick(3, 4) : pick(0, 2))), r, x, y, 0});
      emit(b, {Opcode::RETURN, r, 0, 0, 0});
    } else if (p.result == valueKind::Bool && chance(50)) {
      uint8_t x = value(b, valueKind::Int);
      uint8_t r = destination(b, valueKind::Bool);
      emit(b, {Opcode::INT_REMAINDER_PREDICATE_CONST, r, x, static_cast<uint8_t>(pick(0, 1)),
               constant(Constant::integer(int64_t(pick(1, 5))))});
      emit(b, {Opcode::RETURN, r, 0, 0, 0});
    } else if (p.result == valueKind::String && chance(70)) {
      emit(b, {Opcode::RETURN, shownText(b), 0, 0, 0});
    } else {
      emit(b, {Opcode::RETURN, value(b, p.result), 0, 0, 0});
    }
    b.ended = true;
  }

  // The texts of what the path observed, joined.
  uint8_t shownText(body& b) {
    std::vector<uint8_t> texts;
    for (auto it = b.observed.rbegin(); it != b.observed.rend(); ++it) {
      uint8_t r = *it;
      // Passes over registers not written on this path and, once eight texts are collected, all
      // that remain.
      if (!b.defined.has(r) || texts.size() == 8) continue;
      valueKind k = b.kinds[r];
      if (k == valueKind::String) {
        texts.push_back(r);
      } else if (k == valueKind::Int || k == valueKind::Float || k == valueKind::Bool || k == valueKind::Any) {
        // Non-text values are turned into text in a fresh register, so the original keeps its kind
        // and its value.
        uint8_t t = fresh(b, valueKind::String);
        emit(b, {k == valueKind::Any ? Opcode::DYNAMIC_STRINGIFY : Opcode::STRINGIFY, t, r, 0, 0});
        write(b, t);
        texts.push_back(t);
      }
    }
    auto base = window(b, texts);
    if (!base) return value(b, valueKind::String);
    uint8_t r = fresh(b, valueKind::String);
    emit(b, {Opcode::CONCAT_STRING, r, *base, 0, static_cast<int32_t>(texts.size())});
    write(b, r);
    return r;
  }

  void buildFunction(int index) {
    body b;
    b.index = index;
    const plan& p = plans_[size_t(index)];
    // Parameters take registers 0 upwards in order, where the arguments arrive, and count as
    // written from the start.
    for (valueKind k : p.params) b.defined.add(fresh(b, k));
    int count = index == 0 ? options_.statements : std::max(2, options_.statements / 2);
    for (int s = 0; s < count; ++s) statement(b, 0);
    // Emitted whatever the statements did, so the body ends in a return or tail call and control
    // cannot run off its end.
    finish(b);
    store(index, std::move(b), static_cast<uint16_t>(p.params.size()));
  }

  // loop(n, a, b): a when n <= 0, else loop(n - 1, b, (a + b) rem k); the
  // remainder and the move-filled window fuse into one self tail call.
  void buildLoop() {
    body b;
    b.index = loopIndex_;
    // The parameters become registers 0, 1 and 2, and the instructions below use those numbers
    // directly, so nothing may be allocated before them.
    for (int i = 0; i < 3; ++i) b.defined.add(fresh(b, valueKind::Int));
    uint8_t zero = fresh(b, valueKind::Int), done = fresh(b, valueKind::Bool);
    emit(b, {Opcode::LOAD_CONST, zero, 0, 0, constant(Constant::integer(0))});
    emit(b, {Opcode::LESS_EQUAL_INT, done, 0, zero, 0});
    size_t jump = b.f.Code.size();
    emit(b, {Opcode::JUMP_FALSE, done, 0, 0, 0});
    emit(b, {Opcode::RETURN, 1, 0, 0, 0});
    // The jump is instruction 2 and the RETURN of a is 3, so the recursive part starts at 4.
    b.f.Code[jump].Imm = static_cast<int32_t>(b.f.Code.size());
    uint8_t next = fresh(b, valueKind::Int), sum = fresh(b, valueKind::Int), rem = fresh(b, valueKind::Int);
    // Operation 1 subtracts and 4 below takes the remainder. With a divisor of 7, loop(2, 3, 5)
    // goes to loop(1, 5, 1), then to loop(0, 1, 6), and returns 1.
    emit(b, {Opcode::INT_BINARY_CONST, next, 0, 1, constant(Constant::integer(1))});
    emit(b, {Opcode::ADD_INT, sum, 1, 2, 0});
    emit(b, {Opcode::INT_BINARY_CONST, rem, sum, 4, constant(Constant::integer(int64_t(pick(2, 1000))))});
    uint8_t w = fresh(b, valueKind::Int);
    fresh(b, valueKind::Int);
    fresh(b, valueKind::Int);
    // The sources all lie outside the window, unlike some of the moves in `finish`, so these can
    // fuse every time.
    emit(b, {Opcode::MOVE, w, next, 0, 0});
    emit(b, {Opcode::MOVE, static_cast<uint8_t>(w + 1), 2, 0, 0});
    emit(b, {Opcode::MOVE, static_cast<uint8_t>(w + 2), rem, 0, 0});
    emit(b, {Opcode::TAIL_CALL_DIRECT, w, 3, 0, loopIndex_});
    store(loopIndex_, std::move(b), 3);
  }

  void store(int index, body b, uint16_t parameters) {
    b.f.Name = index == 0 ? "$entry" : "g::f" + std::to_string(index);
    b.f.SourcePath = "g.tvn";
    b.f.Parameters = parameters;
    // Has to be read before `kinds` is moved out below. A function with no registers is still
    // given one.
    b.f.Registers = static_cast<uint16_t>(std::max<size_t>(b.kinds.size(), 1));
    m_.Functions[size_t(index)] = std::move(b.f);
    kinds_[size_t(index)] = std::move(b.kinds);
  }

  std::mt19937_64 rng_;
  generatorOptions options_;
  bytecode::Module m_;
  std::vector<std::vector<valueKind>> kinds_;
  // Signatures by function index, complete before any body is built.
  std::vector<plan> plans_;
  // The loop's own index and also the exclusive end of the helpers' range, which is how `call`
  // keeps the loop out of its candidates.
  int loopIndex_ = 0;
};

}  // namespace tavrine::compiler::testing
