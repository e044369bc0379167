// Families of prepared forms, and the options of a preparation that leave
// some of them out.
//
// Every prepared form (prepared_opcodes.def) belongs to one family. A run
// may switch families off, each on its own or all at once; the module then
// runs those instructions by their plain handlers, with the same values,
// messages, positions and instruction counts (a differential test runs a
// module once per family off to check exactly that).
//
//   for (const vm::PreparedFamilyInfo& f : vm::PreparedFamilies())
//     f.id, f.name                      // every family, in the list's order
//   vm::PrepareOptions options;         // every family on
//   options.disable(f.id);              // one family off
//   vm::PrepareOptions::allOff();       // no prepared form at all
//   vm::Prepare(module, options);       // a module prepared so
//   Limits limits; limits.Prepared = options;
//   validatedExecutor(limits, host, module)  // an executor whose module
//                                       // (if prepared) runs without them
//
// The options are data of the run's module, never of a thread or of the
// environment: two executors over one module may run with different
// families at once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

enum class PreparedFamily : uint8_t {
#define TAVRINE_PREPARED_FAMILY(id, name) id,
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_FAMILY
};

inline constexpr int kPreparedFamilyCount = 0
#define TAVRINE_PREPARED_FAMILY(id, name) +1
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_FAMILY
    ;
static_assert(kPreparedFamilyCount <= 32, "the options keep one bit per family");

struct PreparedFamilyInfo {
  PreparedFamily id;
  std::string_view name;
};

// Every family, in the list's order.
std::span<const PreparedFamilyInfo> PreparedFamilies();
std::string_view preparedFamilyName(PreparedFamily family);

struct PrepareOptions {
  // One bit per family switched off (bit n: the family numbered n).
  uint32_t disabledFamilies = 0;

  static PrepareOptions allOff() { return PrepareOptions{(uint32_t{1} << kPreparedFamilyCount) - 1}; }
  PrepareOptions& disable(PreparedFamily family) {
    disabledFamilies |= uint32_t{1} << static_cast<uint8_t>(family);
    return *this;
  }
  bool enabled(PreparedFamily family) const {
    return (disabledFamilies >> static_cast<uint8_t>(family) & 1u) == 0;
  }
  bool operator==(const PrepareOptions&) const = default;
};

}  // namespace tavrine::bytecode::vm
