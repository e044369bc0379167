// `fn [parameters]` with a body becomes a function of its own, appended to
// the module under "$lambda.N", and a MAKE_CLOSURE over a window holding
// copies of the values it captures.
#include <set>
#include <unordered_set>

#include "compiler/assembly/declarations.h"
#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

// Returns the nested builder to the pool on every way out.
class pooledBuilder {
 public:
  explicit pooledBuilder(programCompiler& p) : program_(p), builder_(p.transientBuilder()) {}
  ~pooledBuilder() { program_.releaseTransientBuilder(builder_); }
  pooledBuilder(const pooledBuilder&) = delete;
  pooledBuilder& operator=(const pooledBuilder&) = delete;
  functionBuilder* operator->() const { return builder_; }
  functionBuilder& operator*() const { return *builder_; }

 private:
  programCompiler& program_;
  functionBuilder* builder_;
};

}  // namespace

Expected<Reg> functionBuilder::compileAnonymousFunction(const phase0::Form& form, bool isAsync) {
  if (form.terms.size() != 2 || form.terms[1].kind != phase0::TermKind::Vector || form.children.empty())
    return fail(form.span, "fn requires a parameter vector and body");

  pooledBuilder nested(*program);
  nested->outer = this;
  nested->sourcePath = sourcePath;
  nested->async = isAsync;
  nested->typeParams = typeParams;
  nested->reuseRegisters = reuseRegisters;

  const auto& parameters = form.terms[1].items;
  std::set<std::string> seen;
  std::vector<Reg> parameterRegisters;
  parameterRegisters.reserve(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    const phase0::Term& parameter = parameters[i];
    if (auto invalid = validateParameterPattern(seen, parameter)) return fail(parameter.span, *invalid);
    auto r = nested->allocateRegister(parameter.span);
    if (!r) return r;
    // A pattern's names are bound once every parameter has its register:
    // the call fills consecutive registers, one for each parameter.
    if (parameter.kind == phase0::TermKind::Vector) nested->setKind(*r, valueKind::Vector);
    else if (auto bound = nested->bindParameter(*r, parameter); !bound) return std::unexpected(bound.error());
    nested->rememberRegisterTemplate(*r, parameterTypeTemplateInScope(i, nested->typeParams, parameter));
    parameterRegisters.push_back(*r);
  }
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].kind == phase0::TermKind::Vector)
      if (auto bound = nested->bindVectorPattern(parameterRegisters[i], parameters[i]); !bound)
        return std::unexpected(bound.error());

  // A capture is loaded in the prologue into the register it is given when
  // first met. Where finished temporaries give their registers back, one
  // first met late could get a register that earlier code of the body still
  // writes; all of them are taken before the body instead.
  if (nested->reuseRegisters)
    if (auto preloaded = nested->preloadBranchCaptures(form.children); !preloaded)
      return std::unexpected(preloaded.error());

  auto result = nested->compileBlock(std::span<const phase0::Form>(form.children), true);
  if (!result) return result;
  nested->emit(Opcode::RETURN, *result, 0, 0, 0, form.children.back().span);

  const auto index = static_cast<uint32_t>(program->functionCount());
  const std::string name = "$lambda." + std::to_string(index);
  functionSymbol symbol = nested->callableSymbol(parameterRegisters, *result);
  symbol.async = isAsync;
  program->addFunction(nested->function(name, static_cast<uint16_t>(parameters.size()), index, *result));

  const size_t captures = nested->captureSources.size();
  Reg window = 0;
  for (size_t i = 0; i < captures; ++i) {
    const Reg source = nested->captureSources[i];
    auto w = allocateRegister(form.span);
    if (!w) return w;
    if (i == 0) window = *w;
    setKind(*w, kindOf(source));
    rememberRegisterRecord(*w, recordOf(source));
    rememberRegisterVariant(*w, variantOf(source));
    rememberRegisterType(*w, typeOf(source));
    if (const auto* sig = registerCallables.find(source)) setRegisterCallable(*w, *sig);
    if (const auto* task = registerTasks.find(source)) setRegisterTask(*w, *task);
    emit(Opcode::MOVE, *w, source, 0, 0, form.span);
  }

  auto closure = allocateRegister(form.span);
  if (!closure) return closure;
  setKind(*closure, valueKind::Function);
  setRegisterCallable(*closure, callableSignature{"fn", std::move(symbol)});
  emit(Opcode::MAKE_CLOSURE, *closure, window, static_cast<int>(captures), static_cast<int32_t>(index), form.span);
  return *closure;
}

}  // namespace tavrine::compiler
