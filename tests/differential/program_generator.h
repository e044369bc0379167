// Random, well-typed, terminating command-line programs for the
// differential runner. A seed gives the same program on every machine (the
// generator draws from std::mt19937 by modulo, never through a standard
// distribution, whose results differ between libraries).
//
// A program is a cli application whose main lets a few results and prints
// them, one per line; every result comes from one "piece" (a feature with
// its own records, variants and functions), so a divergence points at the
// feature that made it and the minimiser can drop whole pieces.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavrine::differential {

// Shapes that meet a known fault of the machine, the compiler or the
// checking road. Each is on for the CI seed set so that it stays green
// while the fault is open; once the fix lands, turn the switch off (or
// delete it) and the seeds cover the shape again. The long fuzz mode runs
// with every switch off and reports what they hide.
struct GeneratorOptions {
  // `sort.using` with a comparator over records or Strings: "record access
  // expects a Record and String field" (a prepared form takes any
  // comparator for an Int one).
  bool avoidRecordComparators = true;
  // `sort.ascending` / `sort.descending` over a Vector[Float]: "LESS_NUMBER
  // operands must be Number"; and a Float vector's elements passed through
  // an untyped function and appended ([[{}]] instead of the Floats).
  bool avoidFloatVectorSorts = true;
  // `with` on a parameter without a type when the value is a record: the
  // update goes to DICT_ASSOC, which refuses records.
  bool avoidUntypedWith = true;
  // A `get` on an untyped parameter beside an unrelated function: whether
  // the function compiles depends on its neighbour ("dynamic get key must
  // be Int or String, got Any").
  bool avoidUntypedGet = true;
  // A bare `(dict)`: compile accepts it and check refuses it.
  bool avoidBareDict = true;
  // An if/elif chain of more than a few dozen arms runs out of registers.
  bool avoidLongArmChains = true;

  // Divergences the harness found beyond the listed faults (see
  // tests/differential/open/README.md), kept out of the CI seeds until
  // they are decided:
  // `with` on a Dict adding a key: the machine adds it, the evaluator
  // refuses with "unknown record field".
  bool avoidWithNewDictKey = true;
  // A String holding braces shown inside a vector (`str` of a vector of
  // `str` texts of dictionaries): the machine writes the braces as they
  // are, the evaluator with a backslash.
  bool avoidBracesInNestedText = true;

  // In percent: how many programs are gui sessions instead of cli ones.
  int sessionShare = 15;

  // Every switch off: what the long fuzz mode runs.
  static GeneratorOptions everything() {
    GeneratorOptions o;
    o.avoidRecordComparators = o.avoidFloatVectorSorts = o.avoidUntypedWith = o.avoidUntypedGet = false;
    o.avoidBareDict = o.avoidLongArmChains = false;
    o.avoidWithNewDictKey = o.avoidBracesInNestedText = false;
    return o;
  }
};

// A cli program prints its results; a gui program is a session: its
// `script` function gives the messages (`script-length 0` of them) that
// the runner sends through update, one transition each.
struct GeneratedProgram {
  std::string text;            // the whole main.tvn
  std::vector<std::string> pieces;  // the name of each piece, in order
};

// The program of a seed.
GeneratedProgram generateProgram(uint64_t seed, const GeneratorOptions& options = {});

}  // namespace tavrine::differential
