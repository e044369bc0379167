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
// delete it) and the seeds cover the shape again. The faults behind the
// switches that default to false are mended: the CI seeds cover them. The long fuzz mode runs
// with every switch off and reports what they hide.
struct GeneratorOptions {
  // `sort.using` with a comparator over records or Strings: "record access
  // expects a Record and String field" (a prepared form takes any
  // comparator for an Int one).
  bool avoidRecordComparators = false;
  // `sort.ascending` / `sort.descending` over a Vector[Float]: "LESS_NUMBER
  // operands must be Number"; and a Float vector's elements passed through
  // an untyped function and appended ([[{}]] instead of the Floats).
  bool avoidFloatVectorSorts = false;
  // `with` on a parameter without a type when the value is a record (a
  // session's untyped model too): the update goes to DICT_ASSOC, which
  // refuses records.
  bool avoidUntypedWith = false;
  // A `get` on an untyped parameter beside an unrelated function: whether
  // the function compiles depends on its neighbour ("dynamic get key must
  // be Int or String, got Any").
  bool avoidUntypedGet = false;
  // A bare `(dict)`: compile accepts it and check refuses it.
  bool avoidBareDict = false;
  // An if/elif chain of more than a few dozen arms runs out of registers.
  bool avoidLongArmChains = false;

  // Divergences the harness found beyond the listed faults (see
  // tests/differential/open/README.md), kept out of the CI seeds until
  // they are decided:
  // `with` on a Dict adding a key: the machine adds it, the evaluator
  // refuses with "unknown record field".
  bool avoidWithNewDictKey = false;
  // A String holding braces shown inside a vector (`str` of a vector of
  // `str` texts of dictionaries): the machine writes the braces as they
  // are, the evaluator with a backslash.
  bool avoidBracesInNestedText = true;
  // An Int element of a literal of Ints and Strings given to `concat`.
  bool avoidConcatOfMixedElement = false;
  // `reduce` of a builtin (`+`, `*`) whose Float result is not finite
  // ("numeric result is not finite"), placed where the builtin is named.
  bool avoidFloatReduceOverflow = false;

  // In percent: how many programs are gui or tui sessions instead of cli
  // ones.
  int sessionShare = 15;

  // Every switch off: what the long fuzz mode runs.
  static GeneratorOptions everything() {
    GeneratorOptions o;
    o.avoidRecordComparators = o.avoidFloatVectorSorts = o.avoidUntypedWith = o.avoidUntypedGet = false;
    o.avoidBareDict = o.avoidLongArmChains = false;
    o.avoidWithNewDictKey = o.avoidBracesInNestedText = o.avoidFloatReduceOverflow = false;
    o.avoidConcatOfMixedElement = false;
    return o;
  }
};

// A cli program prints its results. A gui program is a session: its
// `script` function gives the messages (`script-length 0` of them) that
// the runner sends through update, one transition each; a tui program's
// `keys 0` gives the keys the runner presses.
struct GeneratedProgram {
  std::string text;            // the whole main.tvn
  std::vector<std::string> pieces;  // the name of each piece, in order
};

// The program of a seed.
GeneratedProgram generateProgram(uint64_t seed, const GeneratorOptions& options = {});

// The fault mode: a seed's cli program with one more piece that holds one
// fault of a kind, or (the `...Names` kinds) the valid program whose
// parameters and locals take names the language also knows as view tags,
// builtins or standard modules' aliases. Every road must refuse a faulty
// program with the same first message, and accept a program of names.
enum class FaultKind {
  ArgumentType,      // an argument of another type than its parameter's
  ReturnType,        // a body of another type than the declared result
  LetType,           // `let v: T` of a value of another type
  UnknownName,       // a name one letter off a parameter's
  UnknownField,      // a record's field one letter off
  MissingField,      // a record literal without one of its fields
  FieldTwoValues,    // a record literal's field given two values (`:a v 1`)
  Arity,             // a call with one argument too many or too few
  MissingMethod,     // an `implement` without one of its protocol's methods
  ArmWithoutPayload, // a match arm of a case with a payload that binds none
  ConditionType,     // an `if` whose condition is no Bool
  BranchTypes,       // an `if` whose branches have different types
  CallNonFunction,   // an Int called
  ReservedCase,      // a variant case named `Ok`
  FunctionShape,     // `reduce`'s or `map`'s function of the wrong arity
  QuestionNonResult, // `?` on a value that is no Result
  // No fault: parameters and locals named like the words of one fixed list.
  TagNames,          // view tags (main's lets too)
  BuiltinNames,      // builtins the function does not call
  AliasNames,        // standard modules' aliases
  // Shapes the checker refuses and the compilers take:
  MixedElement,      // an element of a literal of Ints and Floats (a Number) where an Int is asked
  AnyBranches,       // a function declared `-> Any` (or of an `x: Any`) whose branches differ in type, or
                     // whose `x: Any` is used as a number and given a String
  WideningReduce,    // a `reduce` whose Int start widens over Floats or Numbers; a `map` of Floats kept as Ints
  // Desktop and terminal applications, through the roads that start them:
  EventMessage,      // a gui view's event given a number (a Bool, a vector), a click given a constructor of
                     // one payload, an input a String or a message of none, an action of two parameters
  StartFailure,      // a start message whose update fails (an index out of range, a division by zero)
  // A form that takes its body or fields as a block, written inline in a
  // group: `(fn [x] (* x 2))`, `(dict :a 1)`, `(let v 1)`.
  InlineForm,
  // No fault: a gui or tui session with a start message and buttons of
  // messages (variants, or texts, which reach update as they are).
  Sessions,
};
// Whether the kind's programs hold a fault (else they are valid).
bool faulty(FaultKind kind);
// Whether the kind's programs are gui or tui sessions.
bool sessionKind(FaultKind kind);
inline constexpr FaultKind kEveryFaultKind[] = {
    FaultKind::ArgumentType,   FaultKind::ReturnType,      FaultKind::LetType,       FaultKind::UnknownName,
    FaultKind::UnknownField,   FaultKind::MissingField,    FaultKind::FieldTwoValues, FaultKind::Arity,
    FaultKind::MissingMethod,  FaultKind::ArmWithoutPayload, FaultKind::ConditionType, FaultKind::BranchTypes,
    FaultKind::CallNonFunction, FaultKind::ReservedCase,   FaultKind::FunctionShape,  FaultKind::QuestionNonResult,
    FaultKind::TagNames,       FaultKind::BuiltinNames,    FaultKind::AliasNames,    FaultKind::MixedElement,
    FaultKind::AnyBranches,    FaultKind::WideningReduce,  FaultKind::EventMessage,  FaultKind::StartFailure,
    FaultKind::Sessions,       FaultKind::InlineForm,
};
// "argument-type", "return-type", ...: the name the reports use.
std::string faultKindName(FaultKind kind);

// The kinds whose programs meet a known disagreement of the roads (a road
// accepts what another refuses, or words the first fault differently).
// The CI seed set leaves each of them out while it is open, as
// GeneratorOptions does for shapes; the long mode runs every kind.
struct FaultOptions {
  // Every road asks the checker of what the native compiler accepts and
  // takes no self-hosted module for a program the checker refuses: these
  // kinds, once apart on the artifact chain or in the compilers' words,
  // agree (the CI seed set runs them on fewer seeds).
  bool avoidArgumentType = false;
  bool avoidReturnType = false;
  bool avoidLetType = false;
  bool avoidMissingMethod = false;
  bool avoidArmWithoutPayload = false;
  bool avoidConditionType = false;
  bool avoidBranchTypes = false;
  bool avoidReservedCase = false;
  bool avoidFunctionShape = false;
  bool avoidUnknownName = false;
  bool avoidUnknownField = false;
  bool avoidMissingField = false;
  bool avoidCallNonFunction = false;
  bool avoidQuestionNonResult = false;
  bool avoidFieldTwoValues = false;
  bool avoidArity = false;
  bool avoidTagNames = false;
  bool avoidBuiltinNames = false;
  bool avoidAliasNames = false;
  bool avoidMixedElement = false;
  bool avoidAnyBranches = false;
  bool avoidWideningReduce = false;
  bool avoidEventMessage = false;
  bool avoidStartFailure = false;
  bool avoidSessions = false;
  bool avoidInlineForm = false;

  bool avoids(FaultKind kind) const;
  static FaultOptions everything() {
    FaultOptions o;
    for (FaultKind k : kEveryFaultKind) o.set(k, false);
    return o;
  }
  void set(FaultKind kind, bool avoid);
};

// The seed's program with one fault of `kind` (the CI shapes of `options`
// for the rest of it). The kinds of applications (EventMessage,
// StartFailure, Sessions) give the seed's gui or tui session instead of its
// cli program.
GeneratedProgram generateFaultProgram(uint64_t seed, FaultKind kind, const GeneratorOptions& options = {});

}  // namespace tavrine::differential
