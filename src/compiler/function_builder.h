// The lowering state of one function body, and every lowering routine.
//
// A builder holds the instructions emitted so far, the names in scope and,
// for every register, what the compiler knows statically of the value in
// it. Forms are lowered by the compile* routines, instruction groups by the
// emit* routines; each returns the register that holds the value, or the
// first failure, which ends the lowering of the function. A name of a
// binding yields the binding's own register, so a result register may still
// be named by a binding: routines that emit an instruction of their own take
// a fresh register and overwrite no operand.
//
// The routines are declared here, in one place, and defined by family in
// the files under lowering/ (forms, calls, control, records and variants,
// terms, collections, numbers, strings), types/ (type names, boxing,
// signatures) and views/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bytecode/module.h"
#include "compiler/error.h"
#include "compiler/expression.h"
#include "compiler/register_tables.h"
#include "compiler/schemas.h"
#include "compiler/value_kind.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

class programCompiler;
class viewForms;  // views/view_forms.h

// One property of a view element: its keyword term and its value.
struct viewProperty {
  const phase0::Term* name = nullptr;
  expression value;
};

// One field of a tagged runtime dictionary.
struct runtimeField {
  std::string name;
  Reg value = 0;
};

using bindingMap = std::unordered_map<std::string, Reg>;

class functionBuilder {
 public:
  explicit functionBuilder(programCompiler* program);

  // --- State --------------------------------------------------------------
  programCompiler* program = nullptr;
  std::string sourcePath;  // written as SourcePath; the path of every error
  functionBuilder* outer = nullptr;  // the enclosing builder of a nested function
  std::vector<bytecode::Instruction> code;
  std::vector<bytecode::Location> locations;  // one per instruction
  int nextRegister = 0;                       // at most 256
  bindingMap bindings;
  // Names bound by no enclosing builder. Those are suspended while this one
  // lives, so an entry stays true; it spares a walk out per lookup.
  std::unordered_set<std::string> unboundOutside;
  std::vector<valueKind> registerKinds;      // at least one entry per allocated register
  registerTable<std::string> registerRecords;
  registerTable<std::string> registerVariants;
  std::vector<std::string> registerTypes;      // parallel to registerKinds
  std::vector<std::string> registerTemplates;  // parallel to registerKinds
  registerTable<callableSignature> registerCallables;
  registerTable<callableSignature> registerElementCallables;
  registerTable<functionSymbol> registerTasks;
  registerFlags registerMixed;    // a Vector whose elements are boxed dynamic values
  registerFlags registerDynamic;  // a boxed dynamic value
  std::vector<typeTemplateConstraint> typeConstraints;
  std::vector<Reg> captureSources;    // the register in the enclosing builder
  std::vector<Reg> captureRegisters;  // the register the capture is loaded into
  std::vector<phase0::Span> captureSpans;
  bool async = false;
  std::string selfName;    // qualified name of the function being built
  std::string resultType;  // declared result type; empty for anonymous functions
  std::vector<std::string> typeParams;
  // Set for a function that ran out of registers when lowered as usual: the
  // registers of finished temporaries are then given back (see
  // settleTemporary), so that a valid function fits its 256 registers.
  // Never set otherwise, so that code which fits is emitted unchanged.
  bool reuseRegisters = false;
  int registerPeak = 0;  // the most registers in use before one was given back

  // Back to the state of a new builder (the source path stays).
  void reset();
  // As `reset`, but the register lists keep their length, zeroed.
  void resetKeepingRegisterLists();

  // --- Registers, instructions and errors (builder_core.cpp) ---------------
  // The next free register, or "function requires more than 256 registers"
  // at the span's start. Entries left from an earlier use are not reset.
  Expected<Reg> allocateRegister(const phase0::Span& span);
  void emit(bytecode::Instruction instruction, const phase0::Span& span);
  void emit(bytecode::Opcode op, int a, int b, int c, int32_t imm, const phase0::Span& span) {
    emit(bytecode::Instruction{op, static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                               static_cast<uint8_t>(c), imm},
         span);
  }
  // A compile error in this builder's module at the span's start.
  Failure problem(const phase0::Span& span, std::string message) const;
  std::unexpected<Failure> fail(const phase0::Span& span, std::string message) const {
    return std::unexpected<Failure>(problem(span, std::move(message)));
  }
  // Appends a constant to the pool and gives its index.
  int32_t addConstant(bytecode::Constant constant);

  valueKind kindOf(Reg r) const { return r < registerKinds.size() ? registerKinds[r] : valueKind::Untyped; }
  void setKind(Reg r, valueKind k);
  const std::string& typeOf(Reg r) const;
  // A copy: the table grows with every register allocated, so a reference
  // into it would not outlive the next allocation.
  std::string templateOf(Reg r) const;
  std::string recordOf(Reg r) const;
  std::string variantOf(Reg r) const;

  // --- Register metadata (register_metadata.cpp) --------------------------
  void rememberBinding(const std::string& name, Reg r);
  void rememberRegisterRecord(Reg r, const std::string& record);
  void rememberRegisterVariant(Reg r, const std::string& variant);
  void rememberRegisterType(Reg r, const std::string& type);
  void rememberRegisterTemplate(Reg r, const std::string& templ);
  void setRegisterCallable(Reg r, callableSignature sig);
  void setRegisterElementCallable(Reg r, callableSignature sig);
  void setRegisterTask(Reg r, functionSymbol sym);
  void copyRegisterMetadata(Reg destination, Reg source);
  void clearRegisterMetadataFrom(int first);
  // Copies each source into a fresh consecutive window with MOVE; the first
  // fresh register (0 for an empty list).
  Expected<Reg> copyRegisterWindow(std::span<const Reg> sources, const phase0::Span& span);
  // With reuseRegisters: the value in `result`, computed by code that
  // allocated from `mark` on, moved down to `mark`, and every register above
  // given back. Unchanged (`result`) without reuseRegisters, when the value
  // was there before `mark`, or when a binding or capture still holds one of
  // those registers.
  Reg settleTemporary(int mark, Reg result, const phase0::Span& span);
  // With reuseRegisters: every register from `mark` on given back, the
  // value computed there being dropped; the same conditions hold.
  void dropTemporaries(int mark);
  // With reuseRegisters: whether no binding or capture holds a register
  // from `mark` on, so that code may take those registers as its own.
  bool registersFreeFrom(int mark) const;

  // --- Function finishing (lowering/function_finish.cpp) ------------------
  // The finished function: capture prologue, parameter and result types,
  // then the optimiser. No failure.
  bytecode::Function function(const std::string& name, uint16_t parameterCount, uint32_t functionIndex,
                              Reg result);

  // --- Kinds, boxing and register types (types/) --------------------------
  bool constrainRegisterKind(Reg r, valueKind wanted);
  Expected<Reg> boxDynamic(Reg r, valueKind target, const phase0::Span& span);
  Expected<Reg> unboxDynamic(Reg r, valueKind wanted, const phase0::Span& span);
  Expected<Reg> boxVectorDynamic(Reg r, const std::string& elementType, valueKind boxing,
                                 const phase0::Span& span);
  Expected<Reg> unboxVectorDynamic(Reg r, const std::string& elementType, const phase0::Span& span);
  std::optional<int32_t> dynamicVectorDescriptor(const std::string& elementType) const;
  void setRegisterType(Reg r, const std::string& type);
  std::optional<std::string> registerTypeName(Reg r) const;
  std::string runtimeTypeName(Reg r) const;
  std::string registerSourceType(Reg r) const;
  std::string registerStructuralType(Reg r) const;
  bool registerValuesCompatible(Reg a, Reg b) const;
  bool registerTypesCompatible(valueKind kind, const std::string& record, const std::string& variant,
                               const std::string& type, Reg r) const;
  functionSymbol callableSymbol(std::span<const Reg> parameters, Reg result) const;
  std::string sourceCallableName(const std::string& qualified) const;
  bool inferGenericBinding(const std::string& declared, const std::vector<std::string>& typeParameters,
                           Reg value, typeBindings& bindings) const;
  bool callableParameterAccepts(size_t index, const std::string& type, const functionSymbol& sym) const;
  void addTypeConstraint(const std::string& expected, const std::string& actual, const std::string& format,
                         const phase0::Span& span);
  void deferTypeConstraint(const std::string& expected, const std::string& actual, const std::string& format,
                           const phase0::Span& span);
  Expected<void> applyCallableConstraints(const std::vector<std::string>& argumentTypes,
                                          const functionSymbol& sym);
  Expected<std::string> standardResultHelperType(const std::string& callee, expressions arguments,
                                                 std::span<const Reg> argumentRegisters,
                                                 const std::vector<std::string>& argumentTypes);
  Failure valueTypeProblem(const phase0::Span& span, const std::string& words, const std::string& expectedType,
                           Reg r) const;
  Failure fieldTypeProblem(const phase0::Form& entry, const std::string& fieldName,
                           const std::string& expectedType, Reg r) const;
  Failure argumentTypeProblem(const phase0::Term* term, const phase0::Form* form, size_t position,
                              const std::string& callee, Reg r, const functionSymbol& sym) const;
  std::string callableArgumentMessage(size_t index, const std::string& type, const callableSignature& sig) const;
  std::string returnTypeMismatch(const std::string& name, Reg result, const functionSymbol& sym) const;

  // --- The special-form dispatcher (lowering/dispatch.cpp) ----------------
  Expected<Reg> compileFormTail(const phase0::Form& form, bool tail);
  Expected<Reg> compileForm(const phase0::Form& form) { return compileFormTail(form, false); }

  // --- Blocks, let bindings and parameters (lowering/blocks.cpp) ----------
  // `ownScope`: the block's bindings end with it (a `let` expression's body,
  // a `match` arm), so that nothing after it reads them.
  Expected<Reg> compileBlock(std::span<const phase0::Form> forms, bool tail, bool ownScope = false);
  Expected<Reg> compileBlock(std::span<const phase0::Form* const> forms, bool tail);
  Expected<void> compileLet(const phase0::Form& form);
  Failure letTypeProblem(const phase0::Form& form, Reg r);
  Expected<Reg> compileLetExpression(const phase0::Form& form, bool tail);
  Expected<void> bindParameter(Reg r, const phase0::Term& parameter);
  Expected<void> bindVectorPattern(Reg vector, const phase0::Term& pattern);

  // --- Lexical resolution and captures (lowering/captures.cpp) ------------
  // The register of a name bound here or in an enclosing function (then
  // captured); nullopt when bound nowhere. Fails only on the capture and
  // register limits.
  Expected<std::optional<Reg>> resolveLexical(const std::string& name, const phase0::Span& span);
  // Whether `name` is bound here or in an enclosing function; captures nothing.
  bool seesLexical(const std::string& name) const;
  // Binds `name` here to a capture of the enclosing builder's `source`.
  Expected<Reg> captureFromOuter(const std::string& name, Reg source, const phase0::Span& span);
  Expected<void> preloadBranchCaptures(std::span<const phase0::Form> forms);

  // --- Anonymous functions and closures (lowering/closures.cpp) -----------
  Expected<Reg> compileAnonymousFunction(const phase0::Form& form, bool async);

  // --- Calls (lowering/calls.cpp, lowering/call_typing.cpp) ---------------
  Expected<Reg> compileCall(const phase0::Form& form, expressions args, bool tail, const phase0::Term& head);
  Expected<Reg> compileProtocolCall(const phase0::Form& form, expressions args, bool tail,
                                    const protocolMethodSchema& method);
  std::string protocolDispatchType(Reg r) const;
  Expected<Reg> compileHostTask(const phase0::Form& form, const std::string& task, expressions args);
  Expected<void> checkLiteralRoutes(const std::string& head, expressions args);

  // --- Conditionals, pipes, call, await and ? (lowering/control.cpp ...) --
  Expected<Reg> compileIf(const phase0::Form& form, expressions args, bool tail);
  Expected<Reg> compilePipe(const phase0::Form& form, bool tail);
  Expected<Reg> compileZeroArgumentCall(const phase0::Form& form, expressions args, bool tail);
  // A group of one name that is a declared function: its call without
  // arguments; nullopt for every other group.
  Expected<std::optional<Reg>> compileCalledGroupName(const phase0::Form& inner, bool tail);
  typeKind zeroArgumentResult(const expression& callee) const;
  Expected<Reg> compileUnarySpecialOperand(const phase0::Form& form, const std::string& head);
  Expected<Reg> compileAwait(const phase0::Form& form);
  Expected<Reg> compilePropagate(const phase0::Form& form);

  // --- Records, dictionaries, variants and match (lowering/records.cpp ...)
  Expected<Reg> compileRecordWith(const phase0::Form& form);
  // `sources` holds key, value, key, value ...; `count` entries.
  Expected<Reg> makeDictionary(std::span<const Reg> sources, int count, const phase0::Span& span);
  Expected<Reg> compileConstructorFunctionValue(const phase0::Term& term, const variantConstructor& ctor);
  Expected<Reg> compileRecordConstructor(const phase0::Form& form);
  Expected<Reg> compileKeywordValue(const phase0::Form& entry, const std::string& description);
  Expected<Reg> compileVariantConstructor(const phase0::Form& form, expressions args,
                                          const variantConstructor& ctor);
  Expected<Reg> compileMatch(const phase0::Form& form, bool tail);
  std::string inferMatchVariant(std::span<const phase0::Form> caseLines) const;

  // --- Terms (lowering/terms.cpp ...) -------------------------------------
  Expected<Reg> compileExpressionTail(const phase0::Term* term, const phase0::Form* form, bool tail);
  Expected<Reg> compileExpression(const expression& e) { return compileExpressionTail(e.term, e.form, false); }
  Expected<Reg> compileTermTail(const phase0::Term& term, bool tail);
  Expected<Reg> compileTerm(const phase0::Term& term) { return compileTermTail(term, false); }
  Expected<Reg> compileConstantReference(const phase0::Term& term, bool tail, const functionSymbol& constant);
  Expected<Reg> compileBuiltinFunctionValue(const phase0::Term& term, int arity);
  Expected<Reg> compileInterpolatedString(const phase0::Term& term);
  Expected<Reg> compileRecordPath(const phase0::Term& term);

  // --- Vectors, map, filter, reduce, queries, dictionaries ----------------
  Expected<Reg> compileVector(const phase0::Term& term);
  Expected<Reg> compileVectorExpressions(const phase0::Span& span, expressions elements);
  Expected<Reg> compileBoundedVectorExpressions(const phase0::Span& span, expressions elements);
  // Writes the boxed registers back into `elements` when it boxes them.
  Expected<Reg> emitVector(const phase0::Span& span, std::vector<Reg>& elements);
  Expected<Reg> compileCollectionTransform(const phase0::Form& form, expressions args, bytecode::Opcode op);
  Expected<Reg> compileReduce(const phase0::Form& form, expressions args);
  Expected<Reg> compileCollectionQuery(const phase0::Form& form, expressions args, bytecode::Opcode op,
                                       valueKind result);
  Expected<Reg> compileVectorUnary(const phase0::Form& form, expressions args, bytecode::Opcode op,
                                   valueKind result);
  Expected<Reg> compileVectorBinary(const phase0::Form& form, expressions args, bytecode::Opcode op);
  Expected<Reg> compileVectorConcat(const phase0::Form& form, expressions args);
  Expected<Reg> compileVectorReplace(const phase0::Form& form, expressions args);
  Expected<Reg> compileDict(const phase0::Form& form);
  Expected<Reg> compileBoundedDict(const phase0::Form& form);
  Expected<Reg> compileCollectionGet(const phase0::Form& form, expressions args);
  Expected<Reg> compileDictAssoc(const phase0::Form& form, expressions args);
  Expected<Reg> compileDictMerge(const phase0::Form& form, expressions args);

  // --- Arithmetic, ordering, equality and logic ---------------------------
  Expected<Reg> compileNumericBinary(const phase0::Form& form, expressions args, bytecode::Opcode intOp,
                                     bytecode::Opcode numberOp, valueKind result, bool exchange);
  Expected<Reg> compileIntegerBinary(const phase0::Form& form, expressions args, bytecode::Opcode intOp,
                                     valueKind result);
  Expected<Reg> compileIntegerBinaryOrdered(const phase0::Form& form, expressions args, bytecode::Opcode intOp,
                                            valueKind result, bool ordered);
  // Shortcut paths: nullopt without error when the path does not apply.
  Expected<std::optional<Reg>> compileCommutativeNumericConstantLeft(const phase0::Form& form, expressions args,
                                                                     bytecode::Opcode intOp,
                                                                     bytecode::Opcode numberOp, valueKind result);
  Expected<std::optional<Reg>> compileIntBinaryConstant(const phase0::Form& form, Reg left, const expression& right,
                                                        bytecode::Opcode intOp, valueKind result);
  Expected<std::optional<Reg>> compileIntBinaryConstantOperation(const phase0::Form& form, Reg left,
                                                                 const expression& right,
                                                                 bytecode::IntBinaryOperation operation,
                                                                 valueKind result);
  Expected<Reg> emitIntToFloat(Reg source, const phase0::Span& span);
  Expected<Reg> compileEquality(const phase0::Form& form, expressions args);
  Expected<Reg> compileNegatedEquality(const phase0::Form& form, expressions args);
  Expected<std::optional<Reg>> compileRemainderPredicate(expressions args, bool negated);
  Expected<Reg> compileNot(const phase0::Form& form, expressions args);
  Expected<Reg> compileLogical(const phase0::Form& form, expressions args);
  Expected<Reg> emitFloatConstant(const phase0::Span& span, double value);
  Expected<Reg> emitBoolConstant(bool value, const phase0::Span& span);

  // --- Strings, conversions, ranges, slices, nil tests and JSON -----------
  Expected<Reg> emitStringConstant(const std::string& text, const phase0::Span& span);
  Expected<Reg> compileStringify(const phase0::Form& form, expressions args);
  Expected<Reg> compileConcat(const phase0::Form& form, expressions args);
  Expected<Reg> compileStringReplace(const phase0::Form& form, expressions args);
  Expected<Reg> compileStringUnary(const phase0::Form& form, expressions args, bytecode::Opcode op);
  Expected<Reg> compileStringBinary(const phase0::Form& form, expressions args, bytecode::Opcode op,
                                    valueKind first, valueKind second, valueKind result);
  Expected<Reg> compileConversion(const phase0::Form& form, expressions args, bytecode::Opcode op,
                                  valueKind result);
  Expected<Reg> compileTryConversion(const phase0::Form& form, expressions args, bytecode::Opcode op);
  Expected<Reg> compileRange(const phase0::Form& form, expressions args);
  Expected<Reg> compileSlice(const phase0::Form& form, expressions args);
  Expected<Reg> compileValuePredicate(const phase0::Form& form, expressions args, bytecode::Opcode op);
  Expected<Reg> compileJSON(const phase0::Form& form, expressions args, bytecode::Opcode op);

  // --- Views, terminals, workspaces and commands (views/) -----------------
  Expected<Reg> compileViewBuilder(const phase0::Form& form);
  // `:bind` and handler expressions rewritten; generated terms and forms
  // live in `made`, which must outlast the compilation of the values.
  Expected<std::vector<viewProperty>> lowerViewProperties(std::span<const viewProperty> properties,
                                                          viewForms& made);
  // Why a message constructor named inline for an event property cannot
  // answer that event; nothing when it can, or when the term names none.
  std::optional<std::string> messageBindingProblem(const std::string& property, const phase0::Term& handler) const;
  // Each item compiled as a zero-parameter function called on the spot, in
  // one view-assembly vector, or in chunks of at most 64 appended to one.
  Expected<Reg> compileIsolatedViewVector(expressions items, std::string_view label, const phase0::Span& span);
  Expected<Reg> compileIsolatedViewExpression(const phase0::Term* term, const phase0::Form* form,
                                              const phase0::Span& span);
  Expected<Reg> emitGenericViewVector(const phase0::Span& span, std::vector<Reg>& elements);
  Expected<Reg> compileTerminalLayout(const phase0::Form& form);
  // A MAKE_DICT whose first entry "$tavrine" names the kind, then the fields
  // in order; the register has kind Dict.
  Expected<Reg> makeRuntimeDictionary(const std::string& kind, std::span<const runtimeField> fields,
                                      const phase0::Span& span);
  Expected<Reg> compileViews(const phase0::Form& form);
  Expected<Reg> compileFor(const phase0::Form& form);
  Expected<Reg> compileWhen(const phase0::Form& form);
  Expected<Reg> compileViewKey(const phase0::Form& form);
  Expected<Reg> compileTerminal(const phase0::Form& form);
  Expected<Reg> compileTerminalDrawing(const phase0::Form& form);
  Expected<Reg> compileTerminalCursor(const phase0::Form& form);
  Expected<Reg> compileWorkspace(const phase0::Form& form);
  Expected<Reg> compileCommand(const phase0::Form& form);
};

// --- Pure services of the lowering ------------------------------------------
// A generic function's run-time signature: every parameter and result type
// name with the function's type parameters replaced by Any
// (lowering/function_finish.cpp).
bytecode::Function eraseFunctionTypeParameters(const std::vector<std::string>& typeParameters,
                                               bytecode::Function function);
// The template of parameter `index`: "$index" for a plain name, the written
// type of an annotation, empty for a destructuring pattern.
std::string parameterTypeTemplate(size_t index, const phase0::Term& parameter);
std::string parameterTypeTemplateInScope(size_t index, const std::vector<std::string>& typeParameters,
                                         const phase0::Term& parameter);
// `async fn [params]` rewritten to `fn [params]` with the same children.
std::optional<phase0::Form> compilerAsyncFnForm(const phase0::Form& form);
bool sameCallableSignature(const callableSignature& a, const callableSignature& b);
// The constant a literal term stands for, with its kind.
Expected<std::pair<bytecode::Constant, valueKind>> literalConstant(const phase0::Term& term);
bool zeroIntegerExpression(const phase0::Term* term, const phase0::Form* form);
std::optional<std::pair<expression, expression>> binaryFormExpressions(const phase0::Form& form);
std::optional<std::string> constantStringExpression(const phase0::Term* term, const phase0::Form* form);
std::optional<std::string> literalStringExpression(const expression& e);

}  // namespace tavrine::compiler
