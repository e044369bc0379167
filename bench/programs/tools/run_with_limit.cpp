// `run_with_limit FILE.tvc [INSTRUCTIONS] [--without FAMILY,...|all]`: runs a
// compiled program once, as `tavrine exec` prepares it, with a run's
// instruction limit raised to INSTRUCTIONS (default 100,000,000,000), and
// writes its value to standard output: a String as its own text, any other
// value as it displays. The classic programs (bench/programs/classic/) do
// seconds of work, far more than a run's fixed limit allows; a product's
// run never has this option. `--without` switches families of prepared
// forms off (by the names the machine gives them), to weigh what each
// family still gains (bench/programs/prepared_family_gains.py).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/codec.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_families.h"
#include "value/display.h"

namespace {

// The families named in a comma-separated list ("all": every family), or
// nothing when a name is none of them.
std::optional<tavrine::bytecode::vm::PrepareOptions> familiesOff(std::string_view names) {
  using namespace tavrine::bytecode::vm;
  if (names == "all") return PrepareOptions::allOff();
  PrepareOptions options;
  while (!names.empty()) {
    const size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    bool known = false;
    for (const PreparedFamilyInfo& family : PreparedFamilies())
      if (family.name == name) {
        options.disable(family.id);
        known = true;
      }
    if (!known) return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrine;
  bytecode::vm::PrepareOptions prepared;
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--without" && i + 1 < argc) {
      auto off = familiesOff(argv[++i]);
      if (!off) {
        std::cerr << "unknown family of prepared forms in " << argv[i] << "\n";
        return 2;
      }
      prepared = *off;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: run_with_limit FILE.tvc [INSTRUCTIONS] [--without FAMILY,...|all]\n";
    return 2;
  }
  const unsigned long long limit =
      args.size() == 2 ? std::strtoull(std::string(args[1]).c_str(), nullptr, 10) : 100'000'000'000ull;
  if (limit < 1) {
    std::cerr << "INSTRUCTIONS must be a positive count\n";
    return 2;
  }
  const std::string path(args[0]);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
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
  limits.Prepared = prepared;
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
