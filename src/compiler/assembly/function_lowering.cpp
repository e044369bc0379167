// The final lowering of every declared function body and of "$entry".
#include "compiler/assembly/declarations.h"
#include "compiler/assembly/function_forms.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

// Kinds that say nothing definite about a value; Number is not among them, since it narrows the
// value to Int or Float.
bool unknownKind(valueKind k) { return k == valueKind::Untyped || k == valueKind::Any; }

// The variant of a result fits the declared one in either direction: a
// bare variant name stands for every instance of it, and a case without a
// payload carries the bare name.
bool resultVariantFits(const std::string& declared, const std::string& actual) {
  return variantTypeCompatible(actual, declared) || variantTypeCompatible(declared, actual);
}

// Compares kinds first, then record and variant names, then the full type. An Int returned where
// Number is declared passes the kind test, while a Float returned where Int is declared fails it.
bool resultAccepted(const functionBuilder& b, Reg r, const functionSymbol& sym) {
  valueKind k = b.kindOf(r);
  valueKind K = sym.resultKind;
  bool kinds = unknownKind(k) || unknownKind(K) || k == K ||
               (K == valueKind::Number && (k == valueKind::Int || k == valueKind::Float));
  if (!kinds) return false;
  // A register of unknown kind is not held to the declared record or variant name.
  if (!unknownKind(k)) {
    if (!sym.resultRecord.empty() && sym.resultRecord != b.recordOf(r)) return false;
    if (!sym.resultVariant.empty() && !resultVariantFits(sym.resultVariant, b.variantOf(r))) return false;
  }
  if (sym.resultType.empty()) return true;
  // A vector of mixed elements cannot stand for a declared type that needs concrete ones, whatever
  // type name the register carries.
  if (b.registerMixed.has(r) && requiresConcreteVectorElements(sym.resultType)) return false;
  auto name = b.registerTypeName(r);
  if (!name) return true;
  // Inside a generic body the actual type may still contain templates. When the declared result
  // uses the body's type parameters, the two cannot be compared as concrete types, so the result
  // is accepted.
  if (holdsTemplateMarker(*name) && !b.typeParams.empty() && typeReferenceUsesParameters(sym.resultType, b.typeParams))
    return true;
  return compilerTypeAccepts(sym.resultType, *name);
}

// The body is just two instructions: INTRINSIC, carrying the parameter count and the constant that
// names the operation, and RETURN of the register it fills.
Expected<Reg> lowerIntrinsic(functionBuilder& b, const functionForm& f, const functionSymbol& sym) {
  int32_t name = b.addConstant(bytecode::Constant::string(sym.intrinsic));
  if (b.nextRegister >= kMaxRegisters) return b.fail(f.form->span, std::string(kRegistersExhausted));
  auto r = b.allocateRegister(f.form->span);
  if (!r) return r;
  b.setKind(*r, sym.resultKind);
  b.emit(Opcode::INTRINSIC, *r, 0, static_cast<int>(f.parameters().size()), name, f.form->span);
  b.emit(Opcode::RETURN, *r, 0, 0, 0, f.form->span);
  return r;
}

// Lowers the block, fits its result to the declared type, and records in the symbol what the body
// revealed about parameters and result. The symbol is written back only after the result is
// accepted, so a mismatch leaves the stored one as it was.
Expected<Reg> lowerBody(programCompiler& program, functionBuilder& b, const functionForm& f,
                        const std::vector<Reg>& parameters) {
  auto body = b.compileBlock(std::span<const phase0::Form>(f.form->children), true);
  if (!body) return body;
  Reg r = *body;
  // A copy taken after the block is compiled, so it includes any change that compiling made to the
  // stored symbol.
  functionSymbol sym = program.symbols.at(f.name);
  const phase0::Span& last = f.form->children.back().span;

  // A result with a concrete kind is unboxed before the check below, which reads the kind from the
  // register.
  if (concreteInferredKind(sym.resultKind)) {
    auto unboxed = b.unboxDynamic(r, sym.resultKind, last);
    if (!unboxed) return unboxed;
    r = *unboxed;
  }
  // After the kind is fixed: a dynamic value unboxed as a Vector has
  // elements of any kind until they are checked against the declared ones
  // (a generic body whose T is a Vector type reads them from a Dict[T]).
  if (b.registerMixed.has(r) && requiresConcreteVectorElements(sym.resultType)) {
    if (auto element = vectorElementTypeName(sym.resultType)) {
      auto unboxed = b.unboxVectorDynamic(r, *element, last);
      if (!unboxed) return unboxed;
      r = *unboxed;
    }
  }
  bool detached = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    Reg p = parameters[i];
    // Tested after unboxing, so a parameter counts as the result only if its own register is still
    // the one returned.
    if (p == r) {
      sym.resultParameter = static_cast<int>(i);
      sym.resultFromParam = true;
    }
    valueKind k = b.kindOf(p);
    // Only parameters the symbol leaves untyped are filled in, and only when the body settled on a
    // concrete kind; kinds already known are not overwritten.
    if (sym.parameter.at(i) != valueKind::Untyped || !concreteInferredKind(k)) continue;
    // Detached once, before the first write, and not at all when no parameter gains a kind.
    if (!detached) {
      sym.parameter.detach();
      sym.parameterRecord.detach();
      sym.parameterVariant.detach();
      sym.parameterType.detach();
      detached = true;
    }
    setAt(sym.parameter, i, k);
    setAt(sym.parameterRecord, i, b.recordOf(p));
    setAt(sym.parameterVariant, i, b.variantOf(p));
    // A generic function keeps its parameter types as they are, since a name found in the body may
    // depend on its type parameters.
    if (sym.typeParams.empty()) {
      if (auto name = b.registerTypeName(p)) setAt(sym.parameterType, i, *name);
    }
  }
  if (!resultAccepted(b, r, sym)) return declarationError(program, *f.form, last, b.returnTypeMismatch(f.name, r, sym));
  // Constants, and functions with no known result kind, take the result's kind and names from the
  // body. This follows the acceptance check, which must see the declared values.
  if (sym.constant || sym.resultKind == valueKind::Untyped) {
    sym.resultKind = b.kindOf(r);
    sym.resultRecord = b.recordOf(r);
    sym.resultVariant = b.variantOf(r);
  }
  if (!b.templateOf(r).empty() && sym.resultType.empty()) sym.resultTemplate = b.templateOf(r);
  if (const auto* c = b.registerCallables.find(r)) sym.resultCallable = std::make_shared<const callableSignature>(*c);
  if (const auto* c = b.registerElementCallables.find(r))
    sym.resultElementCallable = std::make_shared<const callableSignature>(*c);
  sym.typeConstraints = b.typeConstraints;
  sym.templatesAnalyzed = true;
  // Saved because the symbol is moved into the table on the next line.
  valueKind resultKind = sym.resultKind;
  program.symbols[f.name] = std::move(sym);
  // Boxing comes last, so the facts recorded above describe the value before it was boxed. A body
  // yielding Int under a declared Any is boxed here, and RETURN names the boxed register.
  if (resultKind == valueKind::Any || resultKind == valueKind::Number) {
    auto boxed = b.boxDynamic(r, resultKind, last);
    if (!boxed) return boxed;
    r = *boxed;
  }
  b.emit(Opcode::RETURN, r, 0, 0, 0, last);
  return r;
}

}  // namespace

// Sets up a borrowed builder from the symbol and the form, binds the parameters, lowers the body
// or intrinsic, and stores the finished function at the symbol's index. Each exit goes through
// finish, which gives the builder back.
Expected<void> lowerFunction(programCompiler& program, const functionForm& f) {
  const functionSymbol& declared = program.symbols.at(f.name);
  functionBuilder* b = program.transientBuilder();
  b->selfName = f.name;
  b->resultType = declared.resultType;
  b->typeParams = declared.typeParams;
  // True when the written name has type parameters but the symbol lists none. The builder then
  // takes the written ones, so that the body can still refer to them.
  bool concrete = declared.typeParams.empty() && !f.nameTerm()->typeParameters().empty();
  if (concrete) b->typeParams.assign(f.nameTerm()->typeParameters().begin(), f.nameTerm()->typeParameters().end());
  b->async = program.asyncForms.count(f.form) > 0;
  b->reuseRegisters = program.reusesRegisters(f.name);
  if (auto path = program.formPaths.find(f.form); path != program.formPaths.end() && !path->second.empty())
    b->sourcePath = path->second;

  auto finish = [&](Expected<void> r) {
    program.releaseTransientBuilder(b);
    return r;
  };
  auto closed = program.closedConcreteParameters.find(f.name);
  std::vector<Reg> parameters;
  if (auto bound = bindFinalParameters(*b, f, declared, closed == program.closedConcreteParameters.end() ? nullptr : &closed->second,
                                       concrete, parameters);
      !bound) {
    // Reuse gains parameters nothing, but the round that tries it ends with
    // the refusal that names the function.
    if (ranOutOfRegisters(bound.error())) program.registersExhaustedIn = f.name;
    return finish(bound);
  }

  Expected<Reg> result = program.symbols.at(f.name).intrinsic.empty()
                             ? lowerBody(program, *b, f, parameters)
                             : lowerIntrinsic(*b, f, program.symbols.at(f.name));
  if (!result) {
    if (ranOutOfRegisters(result.error())) program.registersExhaustedIn = f.name;
    return finish(std::unexpected(result.error()));
  }
  // Looked up again because lowerBody replaces the stored symbol, and the type parameters and
  // index are needed from the current one.
  const functionSymbol& sym = program.symbols.at(f.name);
  bytecode::Function fn = b->function(f.name, static_cast<uint16_t>(f.parameters().size()), sym.index, *result);
  // A light function is pruned unread (the module is lowered again in full
  // should anything kept reach it), so its types keep their parameters.
  program.setFunction(sym.index, program.loweringLight ? std::move(fn)
                                                        : eraseFunctionTypeParameters(sym.typeParams, std::move(fn)));
  return finish({});
}

// The entry loads every constant first, in the order of the function list, and then runs its own
// forms. The function list must therefore include the functions made from constants.
Expected<void> lowerEntry(programCompiler& program, const std::vector<functionForm>& functions, const FormList& entry) {
  functionBuilder* b = program.transientBuilder();
  b->reuseRegisters = program.reusesRegisters(kEntryName);
  auto finish = [&](Expected<void> r) {
    program.releaseTransientBuilder(b);
    return r;
  };
  for (const functionForm& f : functions) {
    // Checked on each step, before the constant test, so a stop is noticed even in a long run of
    // ordinary functions.
    if (auto stop = program.contextError()) return finish(std::unexpected(*stop));
    const functionSymbol& sym = program.symbols.at(f.name);
    if (!sym.constant) continue;
    if (auto loaded = b->compileConstantReference(*f.nameTerm(), false, sym); !loaded)
      return finish(std::unexpected(loaded.error()));
  }
  auto result = b->compileBlock(std::span<const phase0::Form* const>(entry), true);
  if (!result) {
    if (ranOutOfRegisters(result.error())) program.registersExhaustedIn = kEntryName;
    return finish(std::unexpected(result.error()));
  }
  // The span comes from the last entry form, so the entry list must not be empty.
  b->emit(Opcode::RETURN, *result, 0, 0, 0, entry.back()->span);
  // Index 0 belongs to the entry, so no declared function may use it.
  program.setFunction(0, b->function(kEntryName, 0, 0, *result));
  return finish({});
}

}  // namespace tavrine::compiler
