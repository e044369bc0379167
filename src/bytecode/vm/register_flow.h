// The register facts that the prepare-time analyses of a frame carry
// forward through a function: which registers were written since the frame
// began (its parameters included) and which hold no object (nil or a
// scalar). Where paths meet, a fact holds when it holds on each of them.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

using RegisterSet = std::bitset<256>;

struct RegisterFacts {
  RegisterSet written;
  RegisterSet scalars;

  void write(size_t r, bool scalar) {
    written.set(r);
    scalars.set(r, scalar);
  }
};

// The work list over one function's instructions. It starts at the first
// with the parameters written and every other register nil; an
// instruction comes back each time the facts before it change.
class RegisterFlow {
 public:
  explicit RegisterFlow(const Function& fn);

  // Carries `facts` to instruction `to`; false when `to` is outside the
  // code (a run fails there).
  bool flow(int64_t to, const RegisterFacts& facts);
  // The next instruction to look at and the facts before it; false when
  // none is left.
  bool next(size_t& at, RegisterFacts& facts);

 private:
  std::vector<RegisterFacts> before_;
  std::vector<bool> reached_;
  std::vector<size_t> work_;
};

// Whether constant `k` exists and holds no object: a Bool, an Int or a
// Float, and nil as well when `nilIsScalar`.
bool scalarConstant(const Module& m, int64_t k, bool nilIsScalar);

}  // namespace tavrine::bytecode::vm
