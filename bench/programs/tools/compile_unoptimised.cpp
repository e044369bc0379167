// `compile_unoptimised FILE OUTPUT`: compiles one source file as `tavrine
// compile` does but with every optimiser pass off, so `tavrine exec` runs
// the plain, unfused instructions the lowering emits. For measuring the
// machine's plain dispatch (bench/programs/plain_dispatch.sh); never part
// of the product.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "bytecode/codec.h"
#include "compiler/compile.h"
#include "compiler/optimiser/pass_set.h"

int main(int argc, char** argv) {
  using namespace tavrine;
  if (argc != 3) {
    std::cerr << "usage: compile_unoptimised FILE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto module = compiler::CompileFiles("main.tvn", {{"main.tvn", text}}, {.passes = compiler::OptimiserPasses::none()});
  if (!module) {
    std::cerr << module.error().text() << "\n";
    return 1;
  }
  auto bytes = bytecode::Encode(*module);
  if (!bytes) {
    std::cerr << bytes.error().message << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << *bytes;
  return out ? 0 : 1;
}
