// `run_with_limit FILE.tvc [INSTRUCTIONS]`: runs a compiled program once, as
// `tavrine exec` prepares it, with a run's instruction limit raised to
// INSTRUCTIONS (default 100,000,000,000), and writes its value to standard
// output: a String as its own text, any other value as it displays. The
// classic programs (bench/programs/classic/) do seconds of work, far more
// than a run's fixed limit allows; a product's run never has this option.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "bytecode/codec.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "value/display.h"

int main(int argc, char** argv) {
  using namespace tavrine;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: run_with_limit FILE.tvc [INSTRUCTIONS]\n";
    return 2;
  }
  const unsigned long long limit = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 100'000'000'000ull;
  if (limit < 1) {
    std::cerr << "INSTRUCTIONS must be a positive count\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto module = bytecode::Decode(bytes, bytecode::vm::Prepare);
  if (!module) {
    std::cerr << module.error().message << "\n";
    return 1;
  }
  bytecode::Limits limits;
  limits.MaxInstructions = limit;
  auto executor = bytecode::validatedExecutor(limits, nullptr, std::move(*module));
  if (!executor) {
    std::cerr << executor.error().message << "\n";
    return 1;
  }
  auto result = (*executor)->Execute();
  if (!result) {
    std::cerr << result.error().text() << "\n";
    return 1;
  }
  const std::string text = value::stringifyValue(*result);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
