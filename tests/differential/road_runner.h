// Runs one program through every road of the command that starts from
// source, in this process, through the roads' own functions: the checking
// road (`check`, the agent server's check tool), the editor's diagnostics
// (what the language server publishes), `run`'s compile chain, the artifact
// chain of `compile`, `release create`, `render` and the loop, and `test`'s
// chain; a desktop or terminal application also through `run` and `render`
// starting it. A program is one verdict: every road accepts it, or every road
// refuses it with the same first fault at the same place in the same words.
#pragma once

#include <string>
#include <vector>

namespace tavrine::differential {

// What one road made of the program.
struct RoadAnswer {
  std::string road;
  bool accepted = false;
  // The first fault, "line:column: message" (a module other than the
  // entry's before it, "std/sort.tvn:12:3: ..."); empty when accepted.
  std::string first;
};

struct RoadComparison {
  std::vector<RoadAnswer> answers;
  // Empty when the roads agree. Otherwise "verdict" (a road accepts what
  // another refuses), "message" (every road refuses, with different first
  // faults), "missed" (a program with a fault accepted by every road) or
  // "refused" (a valid program refused by every road).
  std::string kind;
  // The roads that differ from the first road (`check`), one line: for a
  // verdict, also the refusing roads whose first fault is not check's.
  std::string divergence;
  bool diverges() const { return !kind.empty(); }
  // Every road's answer, one per line.
  std::string describe() const;
};

// The roads' names, in the order of the answers: of a cli program, and of
// a gui or tui session, whose `run` and `render` also start it (init, the
// start message, the first snapshot; render's document) and which `test`'s
// chain, compiling no app, leaves out.
std::vector<std::string> roadNames();
std::vector<std::string> sessionRoadNames();
// Whether the program declares a gui or tui application.
bool isSession(const std::string& program);

// `faulty`: the program holds a fault (else it is one every road must
// accept). The entry's path is "main.tvn"; `test`'s chain compiles the
// program without its `app` block (lines kept) and with a test of main.
RoadComparison compareRoads(const std::string& program, bool faulty);

// Each road's answer, in roadNames' order.
std::vector<RoadAnswer> roadAnswers(const std::string& program);
// The comparison of answers, the first the reference (as compareRoads
// compares roadAnswers; a caller may add roads of its own).
RoadComparison compareAnswers(std::vector<RoadAnswer> answers, bool faulty);

// The program as `test`'s chain compiles it.
std::string asTestModule(const std::string& program);

}  // namespace tavrine::differential
