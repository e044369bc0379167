// Valid modules made from fuzz input bytes, biased towards the code shapes
// the machine's shortcuts recognise (collection kernels over ranges and
// literals, fused filter/reduce chains, string switches, leaf callees, the
// four-field dictionary update, field reads, split/join, dictionary merges,
// prefixed-number joins), then nudged a little so that near misses of each
// shape run too. The bytes only steer choices: any input gives a module.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::fuzzing {

// Choices read from the input; zeros once it runs out.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A value below `n` (n > 0).
  uint32_t below(uint32_t n) {
    uint32_t v = byte();
    if (n > 256) v = v << 8 | byte();
    return v % n;
  }
  bool chance(uint32_t outOf) { return below(outOf) == 0; }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) { return items[below(N)]; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

inline constexpr int64_t kIntMax = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kIntMin = std::numeric_limits<int64_t>::min();

class ShapeBuilder {
 public:
  using enum Opcode;

  explicit ShapeBuilder(ByteSource& in) : in_(in) {}

  Module build() {
    functions_.push_back({});  // the entry, filled last
    std::vector<Instruction> entry;
    const uint32_t shapes = in_.chance(3) ? 1 + in_.below(3) : 1;
    std::vector<uint8_t> results;
    for (uint32_t s = 0; s < shapes; ++s) {
      uint8_t result = shape(entry);
      if (shapes == 1) {
        entry.push_back(I(RETURN, result));
        break;
      }
      auto keep = static_cast<uint8_t>(kKeepBase + s);
      entry.push_back(I(MOVE, keep, result));
      results.push_back(keep);
    }
    if (shapes > 1) {
      entry.push_back(I(MAKE_VECTOR, kCollect, kKeepBase, 0, static_cast<int32_t>(results.size())));
      entry.push_back(I(RETURN, kCollect));
    }
    functions_[0] = {std::move(entry), kEntryRegisters, 0};
    for (uint32_t n = in_.chance(2) ? 0 : 1 + in_.below(3); n > 0; --n) nudge();
    return assemble();
  }

 private:
  static constexpr uint16_t kEntryRegisters = 32;
  static constexpr uint8_t kKeepBase = 24;
  static constexpr uint8_t kCollect = 30;

  struct Fn {
    std::vector<Instruction> code;
    uint16_t registers = 8;
    uint16_t parameters = 0;
  };

  static Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) {
    return Instruction{op, a, b, c, imm};
  }

  int32_t constant(Constant c) {
    constants_.push_back(std::move(c));
    return static_cast<int32_t>(constants_.size() - 1);
  }
  int32_t intConstant(int64_t v) { return constant(Constant::integer(v)); }
  int32_t stringConstant(std::string s) { return constant(Constant::string(std::move(s))); }
  uint32_t function(Fn f) {
    functions_.push_back(std::move(f));
    return static_cast<uint32_t>(functions_.size() - 1);
  }

  int64_t smallInt() { return static_cast<int64_t>(in_.below(41)) - 20; }
  int64_t edgeInt() {
    static const int64_t edges[] = {0, 1, -1, 2, 3, 7, -7, 3037000499, -3037000500, kIntMax, kIntMin, kIntMax / 3};
    int64_t e = in_.pick(edges), out;
    return __builtin_add_overflow(e, static_cast<int64_t>(in_.below(3)) - 1, &out) ? e : out;
  }
  int64_t anyInt() { return in_.chance(4) ? edgeInt() : smallInt(); }

  // A constant of an unexpected kind now and then.
  Constant oddConstant() {
    switch (in_.below(5)) {
      case 0: return Constant::nil();
      case 1: return Constant::boolean(in_.chance(2));
      case 2: return Constant::floating(static_cast<double>(smallInt()) / 2);
      case 3: return Constant::string(text());
      default: return Constant::integer(anyInt());
    }
  }
  std::string text() {
    static const char* const texts[] = {"", "a", "a0", "a1", "a2", "x", "a,b", "a,,b,", ",", "é,ü", "ab cd", "a1,a2,x"};
    return in_.pick(texts);
  }

  // Loads the input collection of a collection shape into `dest`, using
  // registers from `scratch` upwards.
  void input(std::vector<Instruction>& code, uint8_t dest, uint8_t scratch) {
    switch (in_.below(9)) {
      case 0:
      case 1:
      case 2:
      case 3: {  // RANGE over small or edge bounds
        int64_t from = in_.chance(6) ? edgeInt() : smallInt() / 4;
        int64_t to;
        if (in_.chance(6) || __builtin_add_overflow(from, static_cast<int64_t>(in_.below(40)) - 3, &to)) to = edgeInt();
        code.push_back(I(LOAD_CONST, scratch, 0, 0, intConstant(from)));
        code.push_back(I(LOAD_CONST, static_cast<uint8_t>(scratch + 1), 0, 0, intConstant(to)));
        code.push_back(I(RANGE, dest, scratch, static_cast<uint8_t>(scratch + 1)));
        return;
      }
      case 4:
      case 5:
      case 6:
      case 7: {  // a literal of Int constants, sometimes with one odd element
        uint32_t n = in_.below(7);
        bool odd = in_.chance(5);
        for (uint32_t i = 0; i < n; ++i)
          code.push_back(I(LOAD_CONST, static_cast<uint8_t>(scratch + i), 0, 0,
                           constant(odd && i == n / 2 ? oddConstant() : Constant::integer(anyInt()))));
        code.push_back(I(MAKE_VECTOR, dest, scratch, 0, static_cast<int32_t>(n)));
        return;
      }
      default:  // not a collection at all
        code.push_back(I(LOAD_CONST, dest, 0, 0, constant(oddConstant())));
    }
  }

  // Straight-line Int callbacks of `parameters` arguments.
  uint32_t intCallback(uint16_t parameters) {
    switch (in_.below(6)) {
      case 0:  // x mod k = 0, or != 0
        return function({{I(INT_RETURN, 0, 0, static_cast<uint8_t>(9 + in_.below(2)), intConstant(anyInt()))}, 2,
                         parameters});
      case 1:  // acc + x, acc * x, x - k ...
        return function({{I(INT_RETURN, 0, static_cast<uint8_t>(parameters > 1), static_cast<uint8_t>(in_.below(9)),
                            in_.chance(2) ? -1 : intConstant(anyInt()))},
                         2, parameters});
      case 2: {  // (x*x + x*c + o) mod d
        int32_t c = intConstant(smallInt()), o = intConstant(smallInt()), d = intConstant(in_.chance(5) ? 0 : 1000003);
        return function({{I(MULTIPLY_INT, 1, 0, 0), I(INT_BINARY_CONST, 0, 0, 2, c), I(ADD_INT, 0, 1, 0),
                          I(INT_BINARY_CONST, 0, 0, 0, o), I(INT_RETURN, 0, 0, 4, d)},
                         2, parameters});
      }
      case 3: {  // random straight-line Int code
        static const Opcode ops[] = {ADD_INT,       SUBTRACT_INT,  MULTIPLY_INT,     DIVIDE_INT,
                                     REMAINDER_INT, LESS_INT,      INT_BINARY_CONST, INT_MULTIPLY_REMAINDER_CONST,
                                     MOVE,          LOAD_CONST,    INT_ADD_REMAINDER_CONST, EQUAL_INT};
        std::vector<Instruction> code;
        auto reg = [&] { return static_cast<uint8_t>(in_.below(parameters + 1)); };
        for (uint32_t i = 0, n = 1 + in_.below(4); i < n; ++i) {
          Opcode op = in_.pick(ops);
          Instruction x = I(op, reg(), reg(), reg(), intConstant(anyInt()));
          if (op == INT_BINARY_CONST) x.C = static_cast<uint8_t>(in_.below(9));
          code.push_back(x);
        }
        code.push_back(I(INT_RETURN, reg(), reg(), static_cast<uint8_t>(in_.below(11)),
                         in_.chance(2) ? -1 : intConstant(anyInt())));
        return function({std::move(code), 4, parameters});
      }
      case 4:  // a plain RETURN of an argument or a LESS test
        return in_.chance(2) ? function({{I(RETURN, static_cast<uint8_t>(in_.below(parameters)))}, 2, parameters})
                             : function({{I(LESS_INT, 1, 0, static_cast<uint8_t>(parameters - 1)), I(RETURN, 1)}, 3,
                                         parameters});
      default: {  // calls another callback, so that depth limits bite
        uint32_t inner = function({{I(INT_RETURN, 0, 0, 0, intConstant(1))}, 2, 1});
        std::vector<Instruction> code = {I(CALL_DIRECT, 0, 0, 1, static_cast<int32_t>(inner))};
        if (parameters > 1) code.push_back(I(ADD_INT, 0, 0, 1));
        code.push_back(I(RETURN, 0));
        return function({std::move(code), 3, parameters});
      }
    }
  }

  void loadCallback(std::vector<Instruction>& code, uint8_t dest, uint32_t callee) {
    code.push_back(in_.chance(4) ? I(MAKE_CLOSURE, dest, 0, 0, static_cast<int32_t>(callee))
                                 : I(LOAD_FUNCTION, dest, 0, 0, static_cast<int32_t>(callee)));
  }

  uint8_t shape(std::vector<Instruction>& code) {
    switch (in_.below(13)) {
      case 0: return collection(code);
      case 12: return views(code);
      case 10: return ownedUpdates(code);
      case 11: return literalCalledTwice(code);
      case 1: return fusedChain(code);
      case 2: return stringSwitch(code);
      case 3: return leafCalls(code);
      case 4: return dictUpdate(code);
      case 5: return fieldReads(code);
      case 6: return splitJoin(code);
      case 7: return dictMerge(code);
      case 8: return joinLength(code);
      default: return mappedTwice(code);
    }
  }

  // One to three of MAP, FILTER and REDUCE, each over the last result or
  // over the input again.
  uint8_t collection(std::vector<Instruction>& code) {
    // The callback first, so that the input is made right before the
    // collection instruction (which may then build in its storage).
    const bool callbackFirst = in_.chance(3);
    static const Opcode ops[] = {MAP, FILTER, REDUCE};
    Opcode op = in_.pick(ops);
    if (callbackFirst) {
      loadCallback(code, 1, intCallback(op == REDUCE ? 2 : 1));
      if (op == REDUCE) code.push_back(I(LOAD_CONST, 4, 0, 0, intConstant(anyInt())));
    }
    input(code, 2, 8);
    uint8_t source = 2, out = 3;
    for (uint32_t n = 1 + in_.below(3), k = 0; k < n; ++k) {
      if (k > 0) op = in_.pick(ops);
      if (k > 0 || !callbackFirst) {
        loadCallback(code, 1, intCallback(op == REDUCE ? 2 : 1));
        if (op == REDUCE)
          code.push_back(I(LOAD_CONST, 4, 0, 0, in_.chance(6) ? constant(oddConstant()) : intConstant(anyInt())));
      }
      if (op == REDUCE) {
        code.push_back(I(REDUCE, out, static_cast<uint8_t>(in_.chance(12) ? 4 : 1), 4, source));
      } else {
        code.push_back(I(op, out, 1, source));
      }
      if (in_.chance(2)) source = out;
      out = static_cast<uint8_t>(out == 3 ? 5 : 3);
    }
    if (in_.chance(3)) code.push_back(I(LENGTH, 6, source));
    return source == 2 ? static_cast<uint8_t>(out == 3 ? 5 : 3) : source;
  }

  // FILTER then REDUCE, or MAP then FILTER then REDUCE, as compiled.
  uint8_t fusedChain(std::vector<Instruction>& code) {
    input(code, 0, 10);
    const int32_t stale = stringConstant("stale");
    loadCallback(code, 1, intCallback(1));
    loadCallback(code, 2, intCallback(2));
    code.push_back(I(LOAD_CONST, 3, 0, 0, intConstant(anyInt())));
    if (in_.chance(2)) {
      loadCallback(code, 7, intCallback(1));
      code.push_back(I(LOAD_CONST, 6, 0, 0, stale));
      code.push_back(I(MAP, 6, 7, 0));
      code.push_back(I(FILTER, 4, 1, 6));
    } else {
      code.push_back(I(LOAD_CONST, 4, 0, 0, stale));
      code.push_back(I(FILTER, 4, 1, 0));
    }
    code.push_back(I(REDUCE, 5, 2, 3, 4));
    switch (in_.below(3)) {
      case 0: return 5;
      case 1: code.push_back(I(MAKE_VECTOR, 8, 4, 0, 2)); return 8;
      default: code.push_back(I(MAKE_VECTOR, 8, 4, 0, 3)); return 8;
    }
  }

  // A callee comparing its String argument with constants in turn.
  uint32_t switchCallee() {
    const uint32_t cases = 2 + in_.below(4);
    std::vector<Instruction> code;
    const int32_t fallback = in_.chance(5) ? constant(oddConstant()) : intConstant(-1);
    const auto last = static_cast<int32_t>(5 * cases + 1);
    for (uint32_t k = 0; k < cases; ++k) {
      std::string text = "a";
      text += std::to_string(k);
      int32_t match = stringConstant(std::move(text));
      int32_t result = intConstant(10 * static_cast<int64_t>(k + 1));
      auto at = static_cast<int32_t>(5 * k);
      code.insert(code.end(), {I(LOAD_CONST, 1, 0, 0, match), I(EQUAL_STRING, 2, 0, 1),
                               I(JUMP_FALSE, 2, 0, 0, at + 5), I(LOAD_CONST, 0, 0, 0, result),
                               I(JUMP, 0, 0, 0, last)});
    }
    code.insert(code.end(), {I(LOAD_CONST, 0, 0, 0, fallback), I(RETURN, 0)});
    return function({std::move(code), 3, 1});
  }

  uint8_t stringSwitch(std::vector<Instruction>& code) {
    uint32_t callee = switchCallee();
    switch (in_.below(3)) {
      case 0:  // a direct call
        code.push_back(I(LOAD_CONST, 1, 0, 0, in_.chance(3) ? constant(oddConstant()) : stringConstant(text())));
        code.push_back(I(CALL_DIRECT, 0, 1, 1, static_cast<int32_t>(callee)));
        return 0;
      case 1:  // through a function value
        code.push_back(I(LOAD_CONST, 1, 0, 0, stringConstant(text())));
        loadCallback(code, 2, callee);
        code.push_back(I(CALL, 0, 2, 1, 1));
        return 0;
      default: {  // mapped over split text
        code.push_back(I(LOAD_CONST, 1, 0, 0, stringConstant(in_.chance(2) ? "a0,a1,a2,x" : text())));
        code.push_back(I(LOAD_CONST, 2, 0, 0, stringConstant(",")));
        code.push_back(I(STRING_SPLIT, 3, 1, 2));
        loadCallback(code, 4, callee);
        code.push_back(I(MAP, 0, 4, 3));
        return 0;
      }
    }
  }

  // A callee whose whole body is a constant return, an argument return or
  // an INT_RETURN of its arguments, called in a counted loop.
  uint8_t leafCalls(std::vector<Instruction>& code) {
    const uint16_t parameters = static_cast<uint16_t>(1 + in_.below(2));
    uint32_t callee;
    switch (in_.below(3)) {
      case 0: callee = function({{I(LOAD_CONST, 0, 0, 0, constant(oddConstant())), I(RETURN, 0)}, 2, parameters}); break;
      case 1: callee = function({{I(RETURN, static_cast<uint8_t>(in_.below(parameters)))}, 2, parameters}); break;
      default:
        callee = function({{I(INT_RETURN, 0, static_cast<uint8_t>(parameters - 1), static_cast<uint8_t>(in_.below(11)),
                              in_.chance(2) ? -1 : intConstant(anyInt()))},
                           2, parameters});
    }
    // r0 counter, r1 limit, r2 accumulator, r3.. arguments, r6 result.
    code.push_back(I(LOAD_CONST, 0, 0, 0, intConstant(0)));
    code.push_back(I(LOAD_CONST, 1, 0, 0, intConstant(in_.below(12))));
    code.push_back(I(LOAD_CONST, 3, 0, 0, in_.chance(5) ? constant(oddConstant()) : intConstant(anyInt())));
    code.push_back(I(LOAD_CONST, 4, 0, 0, intConstant(anyInt())));
    const bool viaValue = in_.chance(3);
    if (viaValue) loadCallback(code, 5, callee);
    auto top = static_cast<int32_t>(code.size());
    code.push_back(I(LESS_INT, 7, 0, 1));
    code.push_back(I(JUMP_FALSE, 7, 0, 0, top + 6));
    code.push_back(viaValue ? I(CALL, 6, 5, 3, parameters) : I(CALL_DIRECT, 6, 3, static_cast<uint8_t>(parameters),
                                                               static_cast<int32_t>(callee)));
    code.push_back(I(MOVE, 3, 6));
    code.push_back(I(INT_BINARY_CONST, 0, 0, 0, intConstant(1)));
    code.push_back(I(JUMP, 0, 0, 0, top));
    return 3;
  }

  // The self-tail-calling update of four counters of a dictionary.
  uint8_t dictUpdate(std::vector<Instruction>& code) {
    const int32_t zero = intConstant(0), one = intConstant(1);
    const int32_t names = stringConstant("a");
    stringConstant("b");
    stringConstant("c");
    stringConstant("d");
    int32_t deltas[4];
    for (int32_t& d : deltas) d = intConstant(in_.chance(8) ? edgeInt() : smallInt());
    std::vector<Instruction> body = {I(INT_BINARY_CONST, 2, 1, 5, zero), I(JUMP_FALSE, 2, 0, 0, 3),
                                     I(JUMP, 0, 0, 0, 31)};
    for (uint8_t k = 0; k < 4; ++k) {
      auto key = static_cast<uint8_t>(2 + 2 * k), value = static_cast<uint8_t>(3 + 2 * k);
      body.insert(body.end(), {I(LOAD_CONST, key, 0, 0, names + k), I(LOAD_CONST, value, 0, 0, names + k),
                               I(DICT_GET, value, 0, value), I(UNBOX_DYNAMIC, value, value, 0, 2),
                               I(INT_BINARY_CONST, value, value, 0, deltas[k])});
    }
    for (uint8_t v : {3, 5, 7, 9}) body.push_back(I(BOX_DYNAMIC, v, v, 0, 2));
    uint32_t self = static_cast<uint32_t>(functions_.size());
    body.insert(body.end(), {I(MAKE_DICT, 2, 2, 0, 4), I(DICT_MERGE, 2, 0, 2), I(INT_BINARY_CONST, 3, 1, 1, one),
                             I(TAIL_CALL_DIRECT, 2, 2, 0, static_cast<int32_t>(self)), I(RETURN, 0)});
    function({std::move(body), 10, 2});
    // The dictionary: usually the four Int counters, sometimes not quite.
    static const char* const keys[] = {"a", "b", "c", "d", "e"};
    uint32_t entries = in_.chance(4) ? in_.below(6) : 4;
    for (uint32_t i = 0; i < entries; ++i) {
      const char* key = in_.chance(8) ? in_.pick(keys) : keys[i % 5];
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(1 + 2 * i), 0, 0, stringConstant(key)));
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(2 + 2 * i), 0, 0,
                       in_.chance(8) ? constant(oddConstant()) : intConstant(anyInt())));
    }
    code.push_back(I(MAKE_DICT, 20, 1, 0, static_cast<int32_t>(entries)));
    code.push_back(I(LOAD_CONST, 21, 0, 0, intConstant(in_.chance(6) ? anyInt() : in_.below(300))));
    code.push_back(I(CALL_DIRECT, 0, 20, 2, static_cast<int32_t>(self)));
    return 0;
  }

  // RECORD_GET right after the LOAD_CONST of its field name, UNBOX_DYNAMIC
  // right after it, sometimes in a loop.
  uint8_t fieldReads(std::vector<Instruction>& code) {
    const int32_t x = stringConstant("x"), y = stringConstant("y"), z = stringConstant("z");
    code.insert(code.end(), {I(LOAD_CONST, 1, 0, 0, x), I(LOAD_CONST, 2, 0, 0, constant(in_.chance(4) ? oddConstant() : Constant::integer(5))),
                             I(LOAD_CONST, 3, 0, 0, y), I(LOAD_CONST, 4, 0, 0, stringConstant("s")),
                             I(MAKE_RECORD, 5, 1, 2, stringConstant("Point"))});
    const int32_t names[] = {x, y, z};
    const auto top = static_cast<int32_t>(code.size());
    for (uint32_t n = 1 + in_.below(3); n > 0; --n) {
      auto dest = static_cast<uint8_t>(in_.chance(6) ? 5 : 7);
      code.push_back(I(LOAD_CONST, 6, 0, 0, in_.pick(names)));
      code.push_back(I(RECORD_GET, dest, static_cast<uint8_t>(in_.chance(8) ? 1 : 5), 6));
      if (!in_.chance(3))
        code.push_back(I(UNBOX_DYNAMIC, static_cast<uint8_t>(in_.chance(3) ? dest : 8), dest, 0,
                         in_.chance(3) ? 4 : 2));
    }
    if (in_.chance(4)) code.push_back(I(JUMP, 0, 0, 0, top));  // until the budget ends it
    code.push_back(I(MAKE_VECTOR, 10, 5, 0, 4));
    return 10;
  }

  // STRING_SPLIT consumed at once by STRING_JOIN (or MAP then JOIN).
  uint8_t splitJoin(std::vector<Instruction>& code) {
    code.push_back(I(LOAD_CONST, 1, 0, 0, in_.chance(6) ? constant(oddConstant()) : stringConstant(text())));
    code.push_back(I(LOAD_CONST, 2, 0, 0, stringConstant(in_.chance(4) ? text() : ",")));
    code.push_back(I(STRING_SPLIT, 3, 1, 2));
    if (in_.chance(3)) {
      uint32_t upper = function({{I(STRING_UPPER, 0, 0), I(RETURN, 0)}, 1, 1});
      loadCallback(code, 6, upper);
      code.push_back(I(MAP, 3, 6, 3));
    }
    if (in_.chance(2)) code.push_back(I(LOAD_CONST, 4, 0, 0, stringConstant(in_.chance(2) ? "-" : "")));
    else code.push_back(I(MOVE, 4, 2));
    code.push_back(I(STRING_JOIN, 5, in_.chance(8) ? 1 : 3, 4));
    if (in_.chance(3)) code.push_back(I(LENGTH, 5, 5));
    if (in_.chance(3)) {
      code.push_back(I(MAKE_VECTOR, 7, 3, 0, 3));
      return 7;
    }
    return 5;
  }

  // DICT_MERGE after MAKE_DICT, with jumps landing between them.
  uint8_t dictMerge(std::vector<Instruction>& code) {
    uint32_t left = in_.below(4);
    for (uint32_t i = 0; i < left; ++i) {
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(8 + 2 * i), 0, 0, stringConstant(key(i))));
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(9 + 2 * i), 0, 0, intConstant(smallInt())));
    }
    code.push_back(in_.chance(6) ? I(LOAD_CONST, 0, 0, 0, constant(oddConstant()))
                                 : I(MAKE_DICT, 0, 8, 0, static_cast<int32_t>(left)));
    code.push_back(I(LOAD_CONST, 7, 0, 0, intConstant(0)));  // a counter
    const auto top = static_cast<int32_t>(code.size());
    uint32_t right = in_.below(4);
    for (uint32_t i = 0; i < right; ++i) {
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(2 + 2 * i), 0, 0, stringConstant(key(i + left / 2))));
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(3 + 2 * i), 0, 0,
                       in_.chance(4) ? constant(oddConstant()) : intConstant(smallInt())));
    }
    code.push_back(I(MAKE_DICT, 1, 2, 0, static_cast<int32_t>(right)));
    const auto between = static_cast<int32_t>(code.size());
    code.push_back(I(DICT_MERGE, static_cast<uint8_t>(in_.chance(2) ? 0 : 1), 0, 1));
    code.push_back(I(INT_BINARY_CONST, 7, 7, 0, intConstant(1)));
    code.push_back(I(INT_BINARY_CONST, 6, 7, 6, intConstant(1 + in_.below(4))));
    // Back to the merge itself, or to the top, while the counter is small.
    code.push_back(I(JUMP_FALSE, 6, 0, 0, static_cast<int32_t>(code.size() + 2)));
    code.push_back(I(JUMP, 0, 0, 0, in_.chance(2) ? between : top));
    return static_cast<uint8_t>(in_.chance(2) ? 0 : 1);
  }

  // Distinct keys by position, now and then a repeated one.
  std::string key(uint32_t i) { return std::string(1, static_cast<char>('a' + (in_.chance(10) ? in_.below(4) : i))); }

  // Updates into the same register (which the machine may do in place
  // when nothing else holds the value) with copies of the value kept in
  // other registers, in a vector and in a closure; all are returned.
  uint8_t ownedUpdates(std::vector<Instruction>& code) {
    // r2 the subject, r3 a key or index, r4 a value, r8.. its first elements.
    const bool dict = in_.chance(3);
    const bool record = !dict && in_.chance(4);
    uint32_t n = in_.below(4);
    for (uint32_t i = 0; i < n; ++i) {
      if (dict || record)
        code.push_back(I(LOAD_CONST, static_cast<uint8_t>(8 + 2 * i), 0, 0, stringConstant(key(i))));
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(dict || record ? 9 + 2 * i : 8 + i), 0, 0,
                       in_.chance(5) ? constant(oddConstant()) : intConstant(smallInt())));
    }
    if (dict) code.push_back(I(MAKE_DICT, 2, 8, 0, static_cast<int32_t>(n)));
    else if (record) code.push_back(I(MAKE_RECORD, 2, 8, static_cast<uint8_t>(n), stringConstant("R")));
    else if (in_.chance(3)) input(code, 2, 8);
    else code.push_back(I(MAKE_VECTOR, 2, 8, 0, static_cast<int32_t>(n)));
    code.push_back(I(LOAD_CONST, 15, 0, 0, intConstant(0)));  // a counter
    const auto top = static_cast<int32_t>(code.size());
    // Few steps and iterations: a value put into itself doubles its text.
    for (uint32_t k = 0, steps = 1 + in_.below(4); k < steps; ++k) {
      switch (in_.below(7)) {
        case 0: code.push_back(I(MOVE, static_cast<uint8_t>(16 + in_.below(3)), 2)); break;  // a copy
        case 1: code.push_back(I(MAKE_VECTOR, 19, static_cast<uint8_t>(in_.chance(3) ? 2 : 8), 0, 1 + static_cast<int32_t>(in_.below(2)))); break;
        case 2: {
          uint32_t reader = function({{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1, 0});
          code.push_back(I(MAKE_CLOSURE, 20, 2, 1, static_cast<int32_t>(reader)));
          break;
        }
        default: {
          code.push_back(I(LOAD_CONST, 3, 0, 0,
                           dict || record ? stringConstant(key(in_.below(4)))
                                          : intConstant(static_cast<int64_t>(in_.below(5)) - 1)));
          code.push_back(I(LOAD_CONST, 4, 0, 0, in_.chance(4) ? constant(oddConstant()) : intConstant(smallInt())));
          const uint8_t value = in_.chance(6) ? 2 : 4;  // now and then the subject itself
          if (dict) code.push_back(in_.chance(4) ? I(DICT_MERGE, 2, 2, static_cast<uint8_t>(16 + in_.below(3)))
                                                 : I(DICT_ASSOC, 2, 2, 3, value));
          else if (record) code.push_back(I(RECORD_WITH, 2, 2, 3, value));
          else {
            static const Opcode updates[] = {VECTOR_APPEND, VECTOR_REPLACE, VECTOR_CONCAT, VECTOR_APPEND};
            Opcode op = in_.pick(updates);
            if (op == VECTOR_REPLACE) code.push_back(I(VECTOR_REPLACE, 2, 2, 3, value));
            // With a small vector: concatenating a copy of itself in a loop
            // doubles the subject each time.
            else if (op == VECTOR_CONCAT) code.push_back(I(VECTOR_CONCAT, 2, 2, 19));
            else code.push_back(I(VECTOR_APPEND, 2, 2, value));
          }
        }
      }
    }
    if (in_.chance(2)) {
      code.push_back(I(INT_BINARY_CONST, 15, 15, 0, intConstant(1)));
      code.push_back(I(INT_BINARY_CONST, 14, 15, 6, intConstant(2 + in_.below(2))));
      code.push_back(I(JUMP_FALSE, 14, 0, 0, static_cast<int32_t>(code.size() + 2)));
      code.push_back(I(JUMP, 0, 0, 0, top));
    }
    if (in_.chance(3)) code.push_back(I(CALL, 21, 20, 0, 0));  // the closure's copy
    code.push_back(I(MAKE_VECTOR, 22, 16, 0, 7));  // r16 to r22 (r21 may be nil)
    code.push_back(I(MAKE_VECTOR, 23, 2, 0, 1));
    code.push_back(I(MAKE_VECTOR, 22, 22, 0, 2));
    return 22;
  }

  // A helper that makes a literal and maps (or filters) it at once, called
  // twice: the second call must see the literal as the first did.
  uint8_t literalCalledTwice(std::vector<Instruction>& code) {
    std::vector<Instruction> body;
    loadCallback(body, 1, intCallback(1));
    input(body, 2, 8);
    body.push_back(I(in_.chance(3) ? FILTER : MAP, 3, 1, 2));
    if (in_.chance(3)) body.push_back(I(VECTOR_APPEND, 3, 3, 0));
    body.push_back(I(RETURN, 3));
    uint32_t helper = function({std::move(body), 16, 1});
    code.push_back(I(LOAD_CONST, 1, 0, 0, intConstant(smallInt())));
    code.push_back(I(CALL_DIRECT, 2, 1, 1, static_cast<int32_t>(helper)));
    code.push_back(I(CALL_DIRECT, 3, 1, 1, static_cast<int32_t>(helper)));
    if (in_.chance(2)) code.push_back(I(VECTOR_APPEND, 2, 2, 1));
    code.push_back(I(CALL_DIRECT, 4, 1, 1, static_cast<int32_t>(helper)));
    code.push_back(I(MAKE_VECTOR, 5, 2, 0, 3));
    return 5;
  }

  // A view constant: its tag and property names, NUL-separated; now and
  // then a property count the values will not match.
  int32_t viewConstant(uint32_t properties) {
    static const char* const tags[] = {"div", "span", "button", "text", "style-rule", "pixel-text", "stylesheet"};
    static const char* const names[] = {"class", "id", "on-click", "style", "value"};
    std::string text = in_.pick(tags);
    for (uint32_t i = 0, n = in_.chance(8) ? in_.below(3) : properties; i < n; ++i) {
      text += '\0';
      text += names[(i + in_.below(2)) % 5];
    }
    return stringConstant(std::move(text));
  }

  // MAKE_VIEW of constant properties and children, of views made by a MAP
  // over a range, and of a view made twice from one descriptor.
  uint8_t views(std::vector<Instruction>& code) {
    const uint32_t properties = in_.below(3);
    for (uint32_t i = 0; i < properties; ++i)
      code.push_back(I(LOAD_CONST, static_cast<uint8_t>(8 + i), 0, 0,
                       in_.chance(4) ? constant(oddConstant()) : stringConstant(text())));
    code.push_back(I(MAKE_VECTOR, 1, 8, 0, static_cast<int32_t>(properties)));
    code.push_back(I(LOAD_CONST, 12, 0, 0, stringConstant(text())));
    code.push_back(I(MAKE_VECTOR, 2, 12, 0, static_cast<int32_t>(in_.below(2))));
    const int32_t leaf = viewConstant(properties);
    code.push_back(I(MAKE_VIEW, 3, 1, 2, leaf));
    code.push_back(I(MAKE_VIEW, 4, 1, 2, in_.chance(2) ? leaf : viewConstant(properties)));
    if (in_.chance(2)) {  // one view per element
      std::vector<Instruction> body = {I(STRINGIFY, 1, 0), I(MAKE_VECTOR, 2, 1, 0, 1), I(MAKE_VECTOR, 3, 0, 0, 0),
                                       I(MAKE_VIEW, 0, 2, 3, viewConstant(1)), I(RETURN, 0)};
      uint32_t each = function({std::move(body), 4, 1});
      input(code, 6, 13);
      loadCallback(code, 5, each);
      code.push_back(I(MAP, 5, 5, 6));
    } else {
      code.push_back(I(MAKE_VECTOR, 5, 3, 0, 2));
    }
    code.push_back(I(MAKE_VECTOR, 7, 0, 0, 0));
    code.push_back(I(MAKE_VIEW, 0, 7, 5, viewConstant(0)));
    return 0;
  }

  // MAP of "prefix + decimal element" over Ints, joined and measured.
  uint8_t joinLength(std::vector<Instruction>& code) {
    input(code, 2, 10);
    const int32_t prefix = in_.chance(5) ? constant(oddConstant()) : stringConstant(in_.chance(2) ? "#" : text());
    const int32_t separator = in_.chance(5) ? constant(oddConstant()) : stringConstant(in_.chance(2) ? ", " : text());
    uint32_t callback = function({{I(LOAD_CONST, 1, 0, 0, prefix), I(BOX_DYNAMIC, 0, 0, 0, 2),
                                   I(DYNAMIC_STRINGIFY, 2, 0), I(MOVE, 0, 1), I(MOVE, 1, 2),
                                   I(CONCAT_STRING, 0, 0, 0, 2), I(RETURN, 0)},
                                  3, 1});
    if (in_.chance(3)) {  // typed Int storage, as a MAP builds it
      uint32_t same = function({{I(INT_RETURN, 0, 0, 0, intConstant(0))}, 2, 1});
      loadCallback(code, 1, same);
      code.push_back(I(MAP, 2, 1, 2));
    }
    loadCallback(code, 1, callback);
    code.push_back(I(MAP, 0, 1, 2));
    code.push_back(I(LOAD_CONST, 1, 0, 0, separator));
    code.push_back(I(STRING_JOIN, 0, 0, 1));
    code.push_back(I(LENGTH, 0, 0));
    code.push_back(I(MAKE_VECTOR, 20, 0, 0, 2));
    return 20;
  }

  // A static vector literal mapped twice, in a loop that rebuilds it.
  uint8_t mappedTwice(std::vector<Instruction>& code) {
    code.push_back(I(LOAD_CONST, 15, 0, 0, intConstant(0)));
    const auto top = static_cast<int32_t>(code.size());
    input(code, 2, 8);
    loadCallback(code, 1, intCallback(1));
    code.push_back(I(MAP, 3, 1, 2));
    if (in_.chance(2)) loadCallback(code, 1, intCallback(1));
    code.push_back(I(MAP, static_cast<uint8_t>(in_.chance(3) ? 2 : 4), 1, 2));
    if (in_.chance(2)) {
      code.push_back(I(INT_BINARY_CONST, 15, 15, 0, intConstant(1)));
      code.push_back(I(INT_BINARY_CONST, 14, 15, 6, intConstant(2 + in_.below(3))));
      code.push_back(I(JUMP_FALSE, 14, 0, 0, static_cast<int32_t>(code.size() + 2)));
      code.push_back(I(JUMP, 0, 0, 0, top));
    }
    code.push_back(I(MAKE_VECTOR, 5, 2, 0, 3));
    return 5;
  }

  // One small change to one instruction of any function; the validator
  // turns the changes it cannot run away.
  void nudge() {
    Fn& f = functions_[in_.below(static_cast<uint32_t>(functions_.size()))];
    if (f.code.empty()) return;
    Instruction& x = f.code[in_.below(static_cast<uint32_t>(f.code.size()))];
    auto step = [&](uint8_t v) { return static_cast<uint8_t>(in_.chance(2) ? v + 1 : v - 1); };
    switch (in_.below(6)) {
      case 0: x.A = step(x.A); break;
      case 1: x.B = step(x.B); break;
      case 2: x.C = step(x.C); break;
      case 3: x.Imm += in_.chance(2) ? 1 : -1; break;
      case 4: {
        static const Opcode swaps[] = {MOVE, LOAD_CONST, ADD_INT, MAP, FILTER, JUMP, RETURN, LENGTH};
        x.Op = in_.pick(swaps);
        break;
      }
      default: {  // an instruction moved one place
        size_t at = static_cast<size_t>(&x - f.code.data());
        if (at + 1 < f.code.size()) std::swap(f.code[at], f.code[at + 1]);
      }
    }
  }

  Module assemble() {
    Module m;
    m.VersionMajor = 1;
    m.VersionMinor = kNewestMinor;
    m.Constants = std::move(constants_);
    for (size_t i = 0; i < functions_.size(); ++i) {
      Function out;
      out.Name = "f";
      out.Name += std::to_string(i);
      out.Parameters = functions_[i].parameters;
      out.Registers = functions_[i].registers;
      out.SourcePath = "t.tvn";
      out.Code = std::move(functions_[i].code);
      for (size_t k = 0; k < out.Code.size(); ++k)
        out.Locations.push_back({static_cast<uint32_t>(k + 1), static_cast<uint32_t>(i + 1)});
      m.Functions.push_back(std::move(out));
    }
    return m;
  }

  ByteSource& in_;
  std::vector<Constant> constants_;
  std::vector<Fn> functions_;
};

inline Module generateModule(ByteSource& in) { return ShapeBuilder(in).build(); }

}  // namespace tavrine::bytecode::fuzzing
