// The compiled program: the one artefact that the compiler produces, the
// ".tvnc" file carries, the validator checks and the virtual machine runs.
//
// The capitalised fields are the module proper (written to files, validated,
// printed). The lower-case fields are preparation metadata: derived by
// `Prepare`, read by the virtual machine, never written, validated or
// printed. Once validated a module is only read; whoever changes a finished
// module changes a copy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/opcodes.h"
#include "bytecode/prepared_metadata.h"
#include "value/value.h"

namespace tavrine::value {
struct VariantCase;
}

namespace tavrine::bytecode {

// Limits shared by the validator, the writer and the decoder.
// The newest version read; modules are written at the base version unless
// they hold an instruction of a later one, so that a reader of the base
// version reads every module it read before.
inline constexpr uint16_t kNewestMinor = 66;
inline constexpr uint16_t kBaseMinor = 64;
inline constexpr uint32_t kMaxStringBytes = 16777216;
inline constexpr uint32_t kMaxSources = 1048576;
inline constexpr uint32_t kMaxConstants = 1048576;
inline constexpr uint32_t kMaxFunctions = 65536;
inline constexpr uint32_t kMaxInstructions = 1048576;
inline constexpr uint32_t kMaxLocations = 1048576;
inline constexpr uint32_t kMaxParameterTypes = 256;
inline constexpr uint32_t kMaxRegisters = 256;
inline constexpr uint32_t kMaxCapabilities = 64;
inline constexpr uint32_t kMaxFileBytes = 67108864;
inline constexpr uint32_t kHeaderBytes = 48;
inline constexpr uint32_t kMaxPayloadBytes = kMaxFileBytes - kHeaderBytes;

// First minors of the module fields and features.
inline constexpr uint16_t kMinorSources = 20;
inline constexpr uint16_t kMinorApplication = 21;
inline constexpr uint16_t kMinorApplicationMain = 24;
inline constexpr uint16_t kMinorServerSurface = 25;
inline constexpr uint16_t kMinorDatabaseCapability = 38;
inline constexpr uint16_t kMinorFunctionTypes = 43;
inline constexpr uint16_t kMinorAsync = 52;

struct Instruction {
  Opcode Op = Opcode::LOAD_CONST;
  uint8_t A = 0;
  uint8_t B = 0;
  uint8_t C = 0;
  int32_t Imm = 0;

  friend bool operator==(const Instruction&, const Instruction&) = default;
};
static_assert(sizeof(Instruction) == 8);

// A source position, both counted from 1; 0 is not a valid position.
struct Location {
  uint32_t Line = 0;
  uint32_t Column = 0;

  friend bool operator==(const Location&, const Location&) = default;
};

enum class ConstantKind : uint8_t { Nil = 0, Bool = 1, Int = 2, Float = 3, String = 4 };
inline constexpr uint8_t kLastConstantKind = 4;

// Only the field of the constant's kind is meaningful; the others are zero.
struct Constant {
  ConstantKind Kind = ConstantKind::Nil;
  bool Bool = false;
  int64_t Int = 0;
  double Float = 0;
  std::string String;

  static Constant nil() { return {}; }
  static Constant boolean(bool b) { Constant c; c.Kind = ConstantKind::Bool; c.Bool = b; return c; }
  static Constant integer(int64_t i) { Constant c; c.Kind = ConstantKind::Int; c.Int = i; return c; }
  static Constant floating(double d) { Constant c; c.Kind = ConstantKind::Float; c.Float = d; return c; }
  static Constant string(std::string s) { Constant c; c.Kind = ConstantKind::String; c.String = std::move(s); return c; }

  // Floats compare by bit pattern, so -0 and 0 differ and a NaN equals itself.
  friend bool operator==(const Constant& a, const Constant& b);
};

struct Function {
  std::string Name;
  bool Async = false;
  uint16_t Parameters = 0;
  uint16_t Registers = 0;
  std::string SourcePath;
  std::vector<std::string> ParameterTypes;  // empty, or one per parameter
  std::string ResultType;
  std::vector<Instruction> Code;
  std::vector<Location> Locations;  // empty, or one per instruction

  friend bool operator==(const Function&, const Function&) = default;
};

struct Application {
  std::string Name;
  std::string Surface;  // "cli", "gui", "tui" or "server"
  uint32_t Init = 0;
  uint32_t Update = 0;
  uint32_t View = 0;
  std::optional<uint32_t> Start;
  std::optional<uint32_t> Main;
  std::vector<std::string> Capabilities;  // strictly ascending in byte order

  friend bool operator==(const Application&, const Application&) = default;
};

// Module path to source text; std::map keeps the paths in ascending byte
// order, which is the order the file format writes them in.
using SourceMap = std::map<std::string, std::string>;

// Everything preparation gives the virtual machine about one module: its
// plans, the prepared code and the tables its fast paths read (element
// types in prepared_metadata.h). The machine owns it; `m.plans = {}`
// forgets all of it at once, and the module then runs its plain paths
// with the same results.
struct MachinePlans {
  // An empty list means nothing of that kind was prepared; the virtual
  // machine drops `constantRegisters` and `staticVectors` when they no
  // longer match the constants and code.
  std::vector<intRemainderMagic> intRemainders;                                // by constant
  std::vector<intRangeFoldPlan> intRangeFolds;                                 // by function
  std::vector<intQuadraticMapPlan> intQuadraticMaps;                           // by function
  std::vector<std::shared_ptr<const fourFieldDictUpdatePlan>> fourFieldUpdates;  // by function
  std::vector<std::shared_ptr<const stringSwitchPlan>> stringSwitches;           // by function
  std::vector<std::vector<bool>> collectionMoves;                              // by function, instruction
  std::vector<std::vector<bool>> ephemeralStrings;                             // by function, instruction
  std::vector<std::vector<bool>> freshPatchMerges;                             // by function, instruction
  std::vector<std::vector<bool>> concatAppends;                                // by function, instruction
  std::vector<std::vector<uint8_t>> intTexts;                                  // by function, instruction
  std::vector<std::vector<bool>> deadSourceUpdates;                            // by function, instruction
  // By function, instruction: bit k set when a CALL_DIRECT's argument k
  // is never read again by the caller.
  std::vector<std::vector<uint64_t>> deadCallArguments;
  // By function, instruction: where a vector may give up an element to the
  // register that reads or updates it (vm/prepare.h, prepareSlotTakes).
  std::vector<std::vector<uint64_t>> slotTakes;
  std::vector<std::vector<staticVectorLiteral>> staticVectors;                 // by function
  std::vector<value::Value> constantRegisters;                                 // by constant
  // By constant: the interned case a MAKE_VARIANT descriptor names, or null.
  std::vector<const value::VariantCase*> variantCases;
  // By constant: the function of one number that an INTRINSIC of one
  // argument names (intrinsic::UnaryFloatOf), or null.
  std::vector<double (*)(double)> unaryFloatNatives;
  std::vector<uint16_t> functionTraits;  // by function: the virtual machine's function trait bits
  // By function: the code the virtual machine runs with its fast paths on,
  // or empty for the function's own.
  std::vector<std::vector<Instruction>> preparedCode;
  // The families of prepared forms left out of preparedCode (one bit each,
  // as the machine numbers them); 0: none.
  uint32_t preparedFamiliesOff = 0;
  int32_t resultTagConstants[2] = {0, 0};  // index + 1 of the last "Ok" and "Error" String constants
  // By constant; null where no MAKE_VIEW names the constant. Shared, so view
  // values can keep the descriptor without copying it.
  std::vector<std::shared_ptr<const viewDescriptor>> viewDescriptors;
};

struct Module {
  uint16_t VersionMajor = 1;
  uint16_t VersionMinor = kBaseMinor;
  uint32_t Flags = 0;
  uint32_t Entry = 0;
  bool hasStylesheetViews = false;
  bool usesSourceTokens = false;
  std::vector<Constant> Constants;
  std::vector<Function> Functions;
  SourceMap Sources;
  std::optional<bytecode::Application> Application;

  // The virtual machine's plans for this module (prepared_metadata.h):
  // copied with it, never written to a file, empty until preparation.
  MachinePlans plans;
};

// The base version, or the later one that an instruction of the module
// needs: what the module is written at.
uint16_t LeastReadingMinor(const Module& module);

// Equality of the module proper: every capitalised field, metadata ignored.
bool SameModuleProper(const Module& a, const Module& b);

// Drops every preparation-metadata field.
void clearPreparedMetadata(Module& m);

// True when some INTRINSIC names an existing String constant "source.paths",
// "source.read" or "source.tokens": the module reads its own sources at run
// time, so they must not be stripped.
bool RequiresEmbeddedSources(const Module& m);

}  // namespace tavrine::bytecode
