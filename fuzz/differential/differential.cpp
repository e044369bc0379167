// The differential harness's long mode: generates programs for a seed range
// or for a time, runs each through every engine and prints every
// divergence (minimised) and the throughput.
//
//   fuzz_differential [--seeds FIRST-LAST | --seconds N] [--ci-shapes]
//                     [--minimise N] [--show SEED] [--file PROGRAM]
//                     [--faults [--kind NAME] [--ci-kinds]]
//
// By default every shape is generated, those of the known faults too
// (--ci-shapes keeps to the CI seed set's shapes). The first divergence
// of each kind is minimised, for the first N kinds (default 20); the others
// are listed by seed only.
//
// --faults is the fault mode: each seed's program with one fault of each
// kind (or of --kind NAME alone; --ci-kinds keeps to the kinds the CI seeds
// run), and the program of names from the fixed word lists, through every
// road (a gui or tui session's also through `run` and `render` starting
// it); every disagreement is printed, the first of each fault kind, road
// kind and roads apart minimised, and a table of them by fault kind.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "differential/differential_runner.h"
#include "differential/minimiser.h"
#include "differential/program_generator.h"
#include "differential/road_runner.h"

namespace {

using namespace tavrine::differential;

int usage() {
  std::cerr << "usage: fuzz_differential [--seeds FIRST-LAST | --seconds N] [--ci-shapes] [--minimise N] "
               "[--show SEED] [--file PROGRAM] [--faults [--kind NAME] [--ci-kinds]]\n";
  return 2;
}

bool parseNumber(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoull(text);
  return true;
}

struct FaultRun {
  uint64_t first = 1, last = 1000, seconds = 0, minimiseBudget = 20;
  GeneratorOptions options;
  FaultOptions kinds = FaultOptions::everything();
  std::optional<FaultKind> only;
};

// The fault mode's loop; the status is 1 when any road disagreed.
int runFaults(const FaultRun& run) {
  const auto started = std::chrono::steady_clock::now();
  const std::clock_t cpuStarted = std::clock();
  std::clock_t minimiseCpu = 0;
  uint64_t ran = 0, disagreements = 0, minimised = 0;
  // Fault kind to: programs, agreeing ones, and each (road kind, roads
  // apart) with its count.
  struct Tally {
    uint64_t programs = 0, agree = 0;
    std::map<std::string, uint64_t> apart;
  };
  std::map<std::string, Tally> tallies;
  std::set<std::string> seen;
  for (uint64_t seed = run.first; seed <= run.last; ++seed) {
    if (run.seconds && std::chrono::steady_clock::now() - started >= std::chrono::seconds(run.seconds)) break;
    for (FaultKind kind : kEveryFaultKind) {
      if (run.only ? kind != *run.only : run.kinds.avoids(kind)) continue;
      GeneratedProgram p = generateFaultProgram(seed, kind, run.options);
      const bool isFaulty = faulty(kind);
      RoadComparison c = compareRoads(p.text, isFaulty);
      std::string apart = c.diverges() ? c.kind + ": " + c.divergence : "";
      // A valid program of names must also run alike on every engine.
      std::optional<Comparison> engines;
      if (!isFaulty && !c.diverges() && c.answers.front().accepted) {
        engines = compareEngines(p.text);
        if (engines->diverges()) apart = "engines " + engines->kind + ": " + engines->divergence;
      }
      ++ran;
      Tally& tally = tallies[faultKindName(kind)];
      ++tally.programs;
      if (apart.empty()) {
        ++tally.agree;
        continue;
      }
      ++disagreements;
      ++tally.apart[apart];
      std::cout << "=== seed " << seed << " " << faultKindName(kind) << " (" << apart << ")\n";
      if (!seen.insert(faultKindName(kind) + " " + apart).second) {
        std::cout << (engines ? engines->describe() : c.describe());
        continue;
      }
      if (minimised >= run.minimiseBudget) {
        std::cout << p.text << "---\n" << (engines ? engines->describe() : c.describe());
        continue;
      }
      ++minimised;
      std::clock_t shrinking = std::clock();
      if (engines) {
        Minimised m = minimise(p.text, *engines);
        std::cout << m.program << "--- " << m.attempts << " attempts\n" << m.comparison.describe();
      } else {
        MinimisedRoads m = minimiseRoads(p.text, c, isFaulty);
        std::cout << m.program << "--- " << m.attempts << " attempts\n" << m.comparison.describe();
      }
      minimiseCpu += std::clock() - shrinking;
      std::cout.flush();
    }
  }
  double cpu = static_cast<double>(std::clock() - cpuStarted - minimiseCpu) / CLOCKS_PER_SEC;
  std::cout << "\nby fault kind: programs, agreeing, and each disagreement (road kind: roads apart) with its count\n";
  for (const auto& [kind, tally] : tallies) {
    std::cout << kind << ": " << tally.programs << " programs, " << tally.agree << " agree\n";
    for (const auto& [apart, count] : tally.apart) std::cout << "    " << count << "  " << apart << "\n";
  }
  std::cout << "ran " << ran << " programs, " << disagreements << " disagreements; " << cpu
            << " CPU-seconds (minimising left out), " << (cpu > 0 ? static_cast<double>(ran) / cpu : 0.0)
            << " programs per CPU-second through every road\n";
  return disagreements ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t first = 1, last = 1000, seconds = 0, minimiseBudget = 20, show = 0;
  bool showOne = false, faults = false, ciKinds = false;
  std::optional<FaultKind> onlyKind;
  GeneratorOptions options = GeneratorOptions::everything();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string next = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--seeds") {
      auto dash = next.find('-');
      if (dash == std::string::npos || !parseNumber(next.substr(0, dash), first) ||
          !parseNumber(next.substr(dash + 1), last) || last < first)
        return usage();
      ++i;
    } else if (a == "--seconds") {
      if (!parseNumber(next, seconds)) return usage();
      last = UINT64_MAX;
      ++i;
    } else if (a == "--minimise") {
      if (!parseNumber(next, minimiseBudget)) return usage();
      ++i;
    } else if (a == "--show") {
      if (!parseNumber(next, show)) return usage();
      showOne = true;
      ++i;
    } else if (a == "--file") {
      std::ifstream in(next, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (faults) {
        RoadComparison r = compareRoads(text.str(), true);
        std::cout << (r.diverges() ? r.kind + ": " + r.divergence + "\n" : std::string("agree\n")) << r.describe();
        return r.diverges() ? 1 : 0;
      }
      Comparison c = compareEngines(text.str());
      std::cout << (c.diverges() ? c.kind + ": " + c.divergence + "\n" : std::string("agree\n")) << c.describe();
      return c.diverges() ? 1 : 0;
    } else if (a == "--ci-shapes") {
      options = GeneratorOptions{};
    } else if (a == "--faults") {
      faults = true;
    } else if (a == "--ci-kinds") {
      ciKinds = true;
    } else if (a == "--kind") {
      for (FaultKind k : kEveryFaultKind)
        if (faultKindName(k) == next) onlyKind = k;
      if (!onlyKind) return usage();
      ++i;
    } else {
      return usage();
    }
  }
  if (showOne && faults) {
    for (FaultKind kind : kEveryFaultKind) {
      if (onlyKind && kind != *onlyKind) continue;
      GeneratedProgram p = generateFaultProgram(show, kind, options);
      std::cout << "==== " << faultKindName(kind) << "\n"
                << p.text << "----\n" << compareRoads(p.text, faulty(kind)).describe();
    }
    return 0;
  }
  if (showOne) {
    GeneratedProgram p = generateProgram(show, options);
    std::cout << p.text << "----\n" << compareEngines(p.text).describe();
    return 0;
  }
  if (faults) {
    FaultRun run{first, last, seconds, minimiseBudget, options};
    if (ciKinds) run.kinds = FaultOptions{};
    run.only = onlyKind;
    return runFaults(run);
  }

  const auto started = std::chrono::steady_clock::now();
  const std::clock_t cpuStarted = std::clock();
  uint64_t ran = 0, refused = 0, divergences = 0, minimised = 0;
  std::clock_t minimiseCpu = 0;  // left out of the throughput
  std::map<std::string, uint64_t> byKind;
  std::set<std::string> seen;
  for (uint64_t seed = first; seed <= last; ++seed) {
    if (seconds && std::chrono::steady_clock::now() - started >= std::chrono::seconds(seconds)) break;
    GeneratedProgram p = generateProgram(seed, options);
    Comparison c = compareEngines(p.text);
    ++ran;
    if (!c.answers.empty() && !c.answers.front().accepted && !c.diverges()) ++refused;
    if (!c.diverges()) continue;
    ++divergences;
    ++byKind[c.kind];
    std::string pieces;
    for (const std::string& name : p.pieces) pieces += " " + name;
    std::cout << "=== seed " << seed << " (" << c.kind << ": " << c.divergence << ") pieces:" << pieces << "\n";
    // One minimised program for each kind of divergence: the kind, the
    // engine that differs and its error (an error's message, without its
    // position), so that one fault met a thousand times is shrunk once.
    std::string signature = c.kind + " " + c.divergence;
    for (const EngineAnswer& a : c.answers)
      if (!a.ok) signature += " | " + a.engine + ": " + a.text.substr(a.text.find(' ') + 1, 60);
    bool fresh = seen.insert(signature).second;
    if (!fresh) std::cout << "(as before)\n";
    if (fresh && minimised < minimiseBudget) {
      ++minimised;
      std::clock_t shrinking = std::clock();
      Minimised m = minimise(p.text, c);
      minimiseCpu += std::clock() - shrinking;
      std::cout << m.program << "--- " << m.attempts << " attempts\n" << m.comparison.describe();
    }
    std::cout.flush();
  }
  double cpu = static_cast<double>(std::clock() - cpuStarted - minimiseCpu) / CLOCKS_PER_SEC;
  std::cout << "ran " << ran << " programs (" << refused << " refused by both roads), " << divergences
            << " divergences";
  for (const auto& [kind, count] : byKind) std::cout << ", " << count << " " << kind;
  std::cout << "; " << cpu << " CPU-seconds (minimising left out), " << (cpu > 0 ? static_cast<double>(ran) / cpu : 0.0)
            << " programs per CPU-second through all engines\n";
  return divergences ? 1 : 0;
}
