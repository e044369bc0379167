// `run_repeatedly FILE.tvc [RUNS]`: decodes a compiled program once and runs
// it RUNS times (default 200) in this process, printing the median and the
// fastest run's thread CPU time. A process's CPU time moves by milliseconds
// from run to run on a shared machine, more than a workload of a million
// instructions costs; timing the runs inside one process leaves only the
// machine's own work, for comparing two builds of the machine. The caches
// and the allocator are warm here, as they are not in a fresh `tavrine exec`:
// the figures compare builds, not runtimes. Never part of the product.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bytecode/codec.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"

namespace {

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrine;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: run_repeatedly FILE.tvc [RUNS]\n";
    return 2;
  }
  const long runs = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 200;
  if (runs < 1 || runs > 100000) {
    std::cerr << "RUNS must be from 1 to 100000\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto module = bytecode::Decode(bytes, bytecode::vm::Prepare);  // as `tavrine exec` prepares it
  if (!module) {
    std::cerr << module.error().message << "\n";
    return 1;
  }
  auto executor = bytecode::validatedExecutor({}, nullptr, std::move(*module));
  if (!executor) {
    std::cerr << executor.error().message << "\n";
    return 1;
  }
  std::vector<double> seconds;
  seconds.reserve(size_t(runs));
  for (long i = 0; i < runs; ++i) {
    const double start = threadSeconds();
    auto result = (*executor)->Execute();
    seconds.push_back(threadSeconds() - start);
    if (!result) {
      std::cerr << result.error().text() << "\n";
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::cout << "median " << seconds[seconds.size() / 2] * 1e3 << " ms, fastest " << seconds.front() * 1e3
            << " ms over " << runs << " runs\n";
  return 0;
}
