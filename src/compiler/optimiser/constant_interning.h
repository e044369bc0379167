// Folded values join the compilation's constant pool: an identical entry is
// reused, the one with the highest index when there are several, else the
// value is appended. The pool only grows and no entry ever changes, so an
// index kept beside it stays right; entries appended by anyone since the
// last look are indexed first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::compiler {

// One change a lowering made to the pool: an entry appended as it is, or a
// value interned (appended only when no identical entry is there yet).
struct poolStep {
  bool interned = false;
  bytecode::Constant value;
  friend bool operator==(const poolStep&, const poolStep&) = default;
};

class constantInterner {
 public:
  constantInterner();
  ~constantInterner();
  constantInterner(constantInterner&&) noexcept;
  constantInterner& operator=(constantInterner&&) noexcept;
  // A copy starts empty: the index is rebuilt from the pool on first use.
  constantInterner(const constantInterner&);
  constantInterner& operator=(const constantInterner&);

  // The highest index of an entry identical to `value` (same kind and
  // fields, Floats by bit pattern), else the index of `value` appended;
  // none when the pool is full.
  std::optional<int32_t> intern(std::vector<bytecode::Constant>& pool, const bytecode::Constant& value);

  // While set, every value handed to `intern` is noted in `steps` too.
  void setJournal(std::vector<poolStep>* steps) { journal_ = steps; }

 private:
  struct state;
  std::unique_ptr<state> state_;
  std::vector<poolStep>* journal_ = nullptr;
};

// The pool of one compilation with its index, as the folding passes use it.
class foldedConstantPool {
 public:
  foldedConstantPool(std::vector<bytecode::Constant>& constants, constantInterner& index)
      : constants_(constants), index_(index) {}

  const std::vector<bytecode::Constant>& constants() const { return constants_; }
  bool valid(int64_t index) const { return index >= 0 && static_cast<uint64_t>(index) < constants_.size(); }
  const bytecode::Constant& operator[](int32_t index) const { return constants_[static_cast<size_t>(index)]; }
  std::optional<int32_t> intern(const bytecode::Constant& value) { return index_.intern(constants_, value); }

 private:
  std::vector<bytecode::Constant>& constants_;
  constantInterner& index_;
};

}  // namespace tavrine::compiler
