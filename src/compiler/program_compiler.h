// The state of one compilation, shared by every stage of the compiler: the
// constant pool and function table being built, the tables of declared
// functions, records, variants and protocol methods, and the pool of
// function builders. One is made per compilation and nothing of it is
// reused by another.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bytecode/module.h"
#include "compiler/compile_options.h"
#include "compiler/error.h"
#include "compiler/function_builder.h"
#include "compiler/schemas.h"
#include "compiler/text_keys.h"
#include "phase0/syntax/node_arena.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"

namespace tavrine::compiler {

// The name of the entry block's function.
inline const std::string kEntryName = "$entry";
inline constexpr std::string_view kRegistersExhausted = "function requires more than 256 registers";

// Whether a lowering failed because its function ran out of registers.
inline bool ranOutOfRegisters(const Failure& failure) {
  const Error* e = failure.compileError();
  return e && e->Message == kRegistersExhausted;
}

// The refusal of a function whose live values need more registers than it
// has even once they are reused: "function NAME requires more than 256
// registers" (the name as written), or for the entry block "top-level code
// requires ...".
std::string registerLimitMessage(const std::string& function, std::string_view modulePath);
// The name a message gives a function of the module at `modulePath`.
std::string sourceFunctionName(const std::string& qualified, std::string_view modulePath);
// Whether a message is that refusal, named or not.
bool isRegisterLimitMessage(std::string_view message);


// Forms are handled by reference: a list of forms names forms that live in
// the parsed modules or in the compilation's own storage.
using FormList = std::vector<phase0::Form*>;

// The bodies of standard functions, read only once something reads them
// (modules/deferred_bodies.h): a declaration whose body is pending has no
// children, and only its name is qualified, until it is filled.
class deferredBodySource {
 public:
  virtual bool pending(const phase0::Form& declaration) const = 0;
  // Reads the body of a pending declaration and qualifies the rest of it;
  // nothing for any other.
  virtual void fill(phase0::Form& declaration) = 0;
  virtual void fillAll() = 0;
  // No more bodies are read: what reading them needed goes.
  virtual void settle() = 0;

 protected:
  ~deferredBodySource() = default;
};

// The optimiser's reusable working areas, defined beside its hook.
struct optimiserScratch;
struct poolStep;
struct standardProbeTrace;
struct standardReplayPlan;

class programCompiler {
 public:
  programCompiler();
  ~programCompiler();
  programCompiler(const programCompiler&) = delete;
  programCompiler& operator=(const programCompiler&) = delete;

  // --- Set by the driver --------------------------------------------------
  std::optional<Cancellation> context;
  std::string path;  // the normalised entry path
  textMap<functionSymbol> symbols;
  std::unordered_map<const phase0::Form*, std::string> formPaths;
  std::unordered_map<const phase0::Form*, std::string> intrinsicNames;
  std::unordered_set<const phase0::Form*> asyncForms;
  bool pruneFunctions = true;
  bool skipPrepare = false;
  // Set when the module is pruned once lowered (here or by the caller): a
  // function of a standard module that nothing of the program's own modules
  // names, directly or through other functions, is then lowered light.
  bool lowerUnnamedStandardLight = false;
  CompileOptions options;

  // --- Made by assembly and the passes it calls ---------------------------
  std::vector<bytecode::Constant> constants;
  std::vector<bytecode::Function> functions;  // index 0 is "$entry"
  std::map<std::string, recordSchema> records;
  std::map<std::string, variantSchema> variants;  // holds the built-in "Result"
  std::map<std::string, variantConstructor> constructors;  // starts with "Ok" and "Error"
  std::map<std::string, protocolMethodSchema> protocolMethods;
  std::unordered_set<std::string> constantNames;
  bool collectCallTypes = false;
  std::unordered_map<std::string, std::vector<callTypeObservation>> callTypes;
  std::unordered_map<std::string, std::set<int>> closedConcreteParameters;
  std::unordered_map<std::string, compilerTypeReference> typeReferences;
  std::shared_ptr<optimiserScratch> optimiser;
  // Functions ("$entry" for the entry block) lowered with reuseRegisters,
  // and the function whose final lowering last ran out of registers.
  std::unordered_set<std::string> reuseRegisterFunctions;
  std::optional<std::string> registersExhaustedIn;
  bool reusesRegisters(const std::string& function) const {
    return !reuseRegisterFunctions.empty() && reuseRegisterFunctions.count(function) > 0;
  }
  // A light lowering is in progress: its bodies are lowered in full, as
  // they append to the constant pool and number anonymous functions as the
  // later lowerings see them, but the optimiser runs only the passes that
  // add to the pool. Pruning removes what it made.
  bool loweringLight = false;
  // Set when code outside the light functions turned out to reach one of
  // them: the driver then lowers the program again without light lowering.
  bool lightFunctionReached = false;
  size_t lightLowered = 0;  // functions lowered light, for tests

  // --- Light functions replayed (assembly/standard_replay.h) -------------
  // The standard modules of the program's run-time units, in byte order.
  std::vector<std::string> standardModules;
  // Set by the driver when the light functions may be replayed from the
  // build's probes; the plan, when one applies.
  bool replayStandard = false;
  std::unique_ptr<standardReplayPlan> replay;
  // Whether signatures were inferred a second time, which picks the trace.
  bool reinferred = false;
  // Set when the program turned out to choose otherwise than the probe
  // did: the driver then lowers its light functions after all.
  bool replayDeclined = false;
  size_t replayedFunctions = 0;  // for tests
  // Set by the driver when some standard bodies are read on demand.
  deferredBodySource* deferredBodies = nullptr;
  bool bodyPending(const phase0::Form& declaration) const {
    return deferredBodies && deferredBodies->pending(declaration);
  }
  void fillBody(phase0::Form& declaration) {
    if (deferredBodies) deferredBodies->fill(declaration);
  }
  // Set while the compilation is a probe, and while a probe's light
  // lowering notes its changes to the pool.
  standardProbeTrace* probe = nullptr;
  std::vector<poolStep>* poolJournal = nullptr;
  // Whether the function at `position` (among the declared ones, in
  // order) is replayed: the passes before lowering leave it be.
  bool replays(size_t position) const;

  // --- The function table --------------------------------------------------
  // From signature inference to the end of lowering, the slots of the `n`
  // declared functions are made one by one as each is lowered, not all up
  // front beside the program's trees; a function added meanwhile (a
  // closure) waits apart for its index, n + 1 and on. Elsewhere (tests,
  // one-off lowerings) the table is `functions` alone.
  void beginDeclaredSlots(size_t n);
  // Every function in index order in `functions` again.
  void endDeclaredSlots();
  size_t functionCount() const {
    return declaredSlots_ ? *declaredSlots_ + 1 + laterFunctions_.size() : functions.size();
  }
  // Drops the functions from index `count` on.
  void truncateFunctions(size_t count);

  // The constant pool grows with each body lowered. Left to double, it is
  // copied last when nearly every function is finished, old and new beside
  // them all: before lowering each body, once `lowered` of the `bodies`
  // have added to the pool past `before` constants, it is given room for
  // the rest at the rate so far whenever its room runs short.
  void makeConstantRoom(size_t lowered, size_t bodies, size_t before);
  uint32_t addFunction(bytecode::Function function);
  void setFunction(uint32_t index, bytecode::Function function);
  const bytecode::Function& functionAt(uint32_t index) const;

  // Storage for forms the compiler makes (generated declarations); their
  // addresses never change.
  phase0::Form& newForm();

  // --- Held definitions ---------------------------------------------------
  // A large program's function definitions wait as images between the
  // passes that read them (phase0::Form::hold), keeping their head and
  // name. A pass shows one, reads it and hides it again before the next,
  // so one chunk of nodes, reused, serves them all; showing changes
  // nothing a pass reads, hence const. (See shownForm.)
  void showHeld(phase0::Form& form, bool terms, bool children) const;
  void hideHeld(phase0::Form& form, bool terms, bool children) const;
  // Set by the driver: rewrites the names of what a held definition shows
  // (its terms, its children), as it rewrote every other form already.
  std::function<void(phase0::Form& form, bool terms, bool children)> rewriteShown;

  // --- Cancellation -------------------------------------------------------
  // The context's error once it is cancelled or past its deadline.
  std::optional<Failure> contextError() const;

  // --- Builders -----------------------------------------------------------
  // A cleared builder from the pool, or a new one; its source path is the
  // entry path.
  functionBuilder* transientBuilder();
  void releaseTransientBuilder(functionBuilder* builder);
  // The one builder that signature inference reuses; never in the pool.
  functionBuilder* builderForInference();

  // --- Type names (types/type_names.cpp) ----------------------------------
  typeKind typeName(const std::vector<std::string>& parts);
  typeKind typeName(const std::string& text);
  typeKind typeNameInScope(const std::vector<std::string>& parts, const std::vector<std::string>& typeParameters);
  typeKind annotation(const phase0::Term& term);
  typeKind returnAnnotationInScope(std::span<const phase0::Term> terms, const std::vector<std::string>& typeParameters);
  const compilerTypeReference& typeReferenceParts(const std::string& text);
  // Null for no parts; else the memoised split, valid while the compiler is.
  const compilerTypeReference* typeReferencePartsSlice(const std::vector<std::string>& parts);
  typeKind namedType(const std::string& base, const std::string& first, size_t count) const;
  bool concreteTypeReference(const std::string& type);
  bool inferCompilerTypeReference(const std::string& parameterType, const std::string& argumentType,
                                  const std::vector<std::string>& typeParameters, typeBindings& bindings);
  void bindCompilerTypeParameters(const std::string& type, const std::vector<std::string>& typeParameters,
                                  typeBindings& bindings);
  void observeCallTypes(const std::string& callee, std::span<const valueKind> kinds,
                        std::span<const std::string> types);

  // --- Assembly (assembly/) -----------------------------------------------
  // The program's forms (declarations and the entry block) into a module,
  // in two steps: lowerForms is the last to read the forms, so a caller may
  // free them before finishModule.
  Expected<bytecode::Module> lowerForms(const FormList& forms);
  // The lowered module validated, pruned and prepared, unless this
  // compiler skips those steps.
  Expected<bytecode::Module> finishModule(bytecode::Module module);
  // The tables that only lowering reads (the signatures, schemas, type
  // references and builders) go, so a large program's function table is
  // joined, checked and pruned without them beside it. Set by the driver,
  // lowerForms releases them once the entry block is lowered.
  void releaseLoweringTables();
  bool releaseTablesOnceLowered = false;

 private:
  std::vector<std::unique_ptr<functionBuilder>> ownedBuilders_;
  std::vector<functionBuilder*> transientBuilders_;  // the pool, used as a stack
  std::unique_ptr<functionBuilder> inferenceBuilder_;
  std::deque<phase0::Form> generatedForms_;
  std::optional<size_t> declaredSlots_;
  bool largeProgram_ = false;
  std::vector<bytecode::Function> laterFunctions_;
  mutable phase0::NodeArena shownForms_{false};
};

}  // namespace tavrine::compiler
