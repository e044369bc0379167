// Register stores for the hot paths of the loop. Value's assignments are
// out of line (a release may destroy); most stores overwrite a scalar or
// nil, which holds nothing to release, so they construct in place instead.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "value/value.h"
#include "value/value_words.h"

namespace tavrine::bytecode::vm {

// A register's reference is an object (neither nil nor a marker), tested
// in memory on x86-64 with GCC: loaded first, as GCC does for the path that
// releases it, the test costs an instruction more on every store.
[[gnu::always_inline]] inline bool holdsObject(const value::Value& d) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  static_assert(sizeof(uintptr_t) == 8);
  asm goto("cmpq $%c1, %0\n\tja %l[object]"
           :
           : "m"(*reinterpret_cast<const uintptr_t*>(&d)), "n"(value::kLastMarker)
           : "cc"
           : object);
  return false;
object:
  return true;
#else
  return d.isObject();
#endif
}

// An immortal object (an interned constant String: a record's field
// names, a case's tag) keeps no count: copying or dropping a reference to
// it needs no call into the counting.
[[gnu::always_inline]] inline bool holdsImmortal(const value::Value& v) {
  return v.isObject() && v.object()->counting() == value::Object::Counting::Immortal;
}
// A register whose old value needs no release: nil, a scalar or an
// immortal object.
[[gnu::always_inline]] inline bool releasesNothing(const value::Value& v) {
  return !holdsObject(v) || v.object()->counting() == value::Object::Counting::Immortal;
}

[[gnu::always_inline]] inline void copyInto(value::Value& d, const value::Value& s) {
  if (!holdsObject(d)) [[likely]] std::construct_at(&d, s);
  else d = s;
}

// The same for the copies that often carry an immortal String (a
// constant's load, a MOVE of a field name into a record's name window).
[[gnu::always_inline]] inline void copyNameInto(value::Value& d, const value::Value& s) {
  if (releasesNothing(d)) {
    if (holdsImmortal(s)) value::storeWords(d, value::wordsOf(s));
    else std::construct_at(&d, s);
  } else {
    d = s;
  }
}

// Over a reference the source is taken before the old value is released
// (the source may live inside the object the register held), all inline:
// the assignment operator is an out-of-line call on this path.
[[gnu::always_inline]] inline void moveInto(value::Value& d, value::Value&& s) {
  if (&d == &s) return;
  if (releasesNothing(d)) [[likely]] {
    std::construct_at(&d, std::move(s));
  } else {
    value::Value old(std::move(d));
    std::construct_at(&d, std::move(s));
  }
}

// Empties one register, releasing what it held (inline, as moveInto).
[[gnu::always_inline]] inline void clearRegister(value::Value& d) {
  if (releasesNothing(d)) {
    std::construct_at(&d);
    return;
  }
  value::Value old(std::move(d));
  std::construct_at(&d);
}

// Scalar stores: a register holding no reference (nil or any scalar, the
// usual case) is rewritten whole, marker and payload, with one test; only a
// reference takes the releasing path.
template <class Make>
[[gnu::always_inline]] inline void storeScalar(value::Value& d, Make make) {
  if (!holdsObject(d)) [[likely]] std::construct_at(&d, make());
  else moveInto(d, make());
}
[[gnu::always_inline]] inline void storeInt(value::Value& d, int64_t x) {
  storeScalar(d, [x] { return value::Value::integer(x); });
}
[[gnu::always_inline]] inline void storeFloat(value::Value& d, double x) {
  storeScalar(d, [x] { return value::Value::floating(x); });
}
[[gnu::always_inline]] inline void storeBool(value::Value& d, bool b) {
  storeScalar(d, [b] { return value::Value::boolean(b); });
}

// Writes a call's arguments into the callee's fresh (all nil) registers.
// An argument the caller never reads again (bit k of `dead`) moves: an
// unshared collection stays unshared, so that the callee updates it in
// place, and a shared one is neither counted up here nor down when the
// caller's register is next written.
[[gnu::always_inline]] inline void passArgument(value::Value* to, value::Value* from, int i, uint64_t dead) {
  if ((dead >> i) & 1) std::construct_at(&to[i], std::move(from[i]));
  else std::construct_at(&to[i], from[i]);
}
// The usual counts are written out: the loop cost more than the copies.
[[gnu::always_inline]] inline void passArguments(value::Value* to, value::Value* from, int n, uint64_t dead) {
  switch (n) {
    case 4: passArgument(to, from, 3, dead); [[fallthrough]];
    case 3: passArgument(to, from, 2, dead); [[fallthrough]];
    case 2: passArgument(to, from, 1, dead); [[fallthrough]];
    case 1: passArgument(to, from, 0, dead); [[fallthrough]];
    case 0: return;
    default:
      for (int i = 0; i < n; ++i, dead >>= 1) {
        if (dead & 1) std::construct_at(&to[i], std::move(from[i]));
        else std::construct_at(&to[i], from[i]);
      }
  }
}

// Clears registers [from, to): only references need releasing.
[[gnu::always_inline]] inline void clearRegisters(value::Value* r, int from, int to) {
  for (value::Value *p = r + from, *end = r + to; p < end; ++p) clearRegister(*p);
}

// Clears registers [p, end) from the first that holds an object on.
[[gnu::noinline]] inline void clearRegistersReleasing(value::Value* p, value::Value* end) {
  for (; p < end; ++p) clearRegister(*p);
}

// The same for the registers a tail call or a return leaves, which mostly
// hold scalars: they are written over in a loop that calls nothing, so that
// its pointer stays in a register (in the machine's loop every callee-saved
// one is taken, and a loop that may call spills it at every step); the
// first object hands the rest to the releasing loop.
[[gnu::always_inline]] inline void clearScalarLeftovers(value::Value* r, int from, int to) {
  for (value::Value *p = r + from, *end = r + to; p < end; ++p) {
    if (holdsObject(*p)) [[unlikely]] {
      clearRegistersReleasing(p, end);
      return;
    }
    std::construct_at(p);
  }
}

// The reference word of a register, read alone.
[[gnu::always_inline]] inline uint64_t referenceWord(const value::Value& v) {
  uint64_t w;
  std::memcpy(&w, &v, sizeof w);
  return w;
}

// clearScalarLeftovers() for a returning frame's registers [0, n), two at
// a time: every marker is below 8 and no object's address is, so the or of
// two reference words tells with one test whether either needs releasing.
[[gnu::always_inline]] inline void clearReturnedRegisters(value::Value* r, int n) {
  static_assert(value::kLastMarker < 8);
  value::Value* p = r;
  value::Value* const end = r + n;
  if (n & 1) {
    if (holdsObject(*p)) [[unlikely]] {
      clearRegistersReleasing(p, end);
      return;
    }
    std::construct_at(p);
    ++p;
  }
  for (; p < end; p += 2) {
    if ((referenceWord(p[0]) | referenceWord(p[1])) >= 8) [[unlikely]] {
      clearRegistersReleasing(p, end);
      return;
    }
    std::construct_at(&p[0]);
    std::construct_at(&p[1]);
  }
}

}  // namespace tavrine::bytecode::vm
