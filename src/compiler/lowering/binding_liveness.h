// Where the names of a block's `let` lines are last read, so that a function
// short of registers can give back the register of a binding no later form
// reads. Used only when registers are reused (see functionBuilder::
// reuseRegisters): code that fits is emitted unchanged.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>

#include "compiler/function_builder.h"

namespace tavrine::compiler {

// For every word a form of the block mentions (a name read, bound, a path's
// parts, a keyword without its colon), the index of the last such form. A
// word read nowhere has no entry. `known` is false when a form could not be
// read whole (a held definition), and then nothing may be given back.
struct blockNameUses {
  std::unordered_map<std::string, size_t> lastForm;
  bool known = true;
};

blockNameUses readBlockNameUses(std::span<const phase0::Form> forms);
blockNameUses readBlockNameUses(std::span<const phase0::Form* const> forms);

// After form `index` of a block whose own registers start at `base`: every
// binding at or above `base` that no later form reads is forgotten, and the
// values of those still read are moved down into one run of registers from
// `base` (the registers of captures stay where they are), so that the
// registers above the run are free again.
void compactLiveBindings(functionBuilder& b, int base, const blockNameUses& uses, size_t index,
                         const phase0::Span& span);

// The first register a block may compact: above every binding and capture
// present when it starts.
int blockBindingBase(const functionBuilder& b);

}  // namespace tavrine::compiler
