// Any module that decodes must run to a value or an error under small
// limits, never crash or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytecode/codec.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrine::bytecode;
  auto module = DecodeOwned(std::string_view(reinterpret_cast<const char*>(data), size), vm::Prepare);
  if (!module) return 0;
  Limits limits{20'000, 64, std::nullopt};
  auto ex = validatedExecutor(limits, nullptr, std::move(*module));
  if (!ex) return 0;
  (void)(*ex)->Execute();
  return 0;
}
