// Writes the probe record of each standard module (see
// compiler/assembly/standard_replay.h), for the compiler to replay its
// light functions from.
//
//   tavrine_stdreplay OUTPUT_DIR MODULE...
//
// Each MODULE ("std/cli.tvn") gets OUTPUT_DIR/MODULE.replay, empty when
// the module has no record to replay.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "compiler/modules/standard_probe.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tavrine_stdreplay OUTPUT_DIR MODULE...\n";
    return 2;
  }
  const std::filesystem::path output = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string module = argv[i];
    auto record = tavrine::compiler::ProbeStandardModule(module);
    std::string bytes = record ? tavrine::compiler::EncodeStandardProbe(*record) : std::string();
    std::filesystem::path target = output / (module + ".replay");
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out << bytes;
    if (!out) {
      std::cerr << "stdreplay: cannot write " << target << "\n";
      return 1;
    }
  }
  return 0;
}
