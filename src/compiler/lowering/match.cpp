// `match`: the subject's case name read once, a chain of tests over the case
// lines, and every body leaving its value in one shared result register.
#include <unordered_set>

#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::TermKind;

// Cuts after the last "::", so A::B::C gives C; a name without one comes back whole.
std::string afterLastQualifier(const std::string& name) {
  size_t at = name.rfind("::");
  return at == std::string::npos ? name : name.substr(at + 2);
}

std::string branchMismatch(const std::string& a, const std::string& b) {
  return "match branches must return the same type, got " + a + " and " + b;
}

// What the bodies so far say of the shared result.
struct mergedResult {
  valueKind kind = valueKind::Untyped;
  std::string record;
  std::string variant;
  std::string type;
  std::string templ;
  // Starts true and is and-ed with each body, so one body whose register is not flagged dynamic
  // turns it off for good.
  bool allDynamic = true;
  // Tells an empty template that means no body yet from one that means a body had none.
  bool first = true;
};

// One body's MOVE into the result, kept to box it once every body is known.
struct bodyMove {
  size_t index;
  valueKind kind;
  bool boxed;
};

// Folds one body into the running result. Kind, record and variant come from the first body with a
// known kind; later bodies are checked against them and can only refine the type text and the
// template.
Expected<void> mergeBody(functionBuilder& b, mergedResult& m, Reg body, const Form& line) {
  const valueKind kb = b.kindOf(body);
  m.allDynamic = m.allDynamic && b.registerDynamic.has(body);
  if (m.kind != valueKind::Untyped && kb != valueKind::Untyped &&
      !b.registerTypesCompatible(m.kind, m.record, m.variant, m.type, body))
    return b.fail(line.span, branchMismatch(sourceRegisterType(m.kind, m.record, m.variant, m.type),
                                            b.registerSourceType(body)));
  auto bodyType = b.registerTypeName(body);
  if (m.kind != valueKind::Untyped) {
    m.type = bodyType ? mergeCompilerRegisterTypes(m.type, *bodyType) : std::string();
  } else {
    // Runs as long as every body so far was Untyped, so a later body with a known kind still
    // supplies the facts. The type text is kept when this body has none.
    m.record = b.recordOf(body);
    m.variant = b.variantOf(body);
    if (bodyType) m.type = *bodyType;
    m.kind = kb;
  }
  const std::string structural = b.registerStructuralType(body);
  if (m.first) {
    m.templ = structural;
  } else if (m.templ.empty() || structural.empty()) {
    // One body without a structural type empties the template, and no later body can fill it
    // again.
    m.templ.clear();
  } else {
    std::string merged = mergeCompilerTypeTemplates(m.templ, structural);
    // An empty merge alone is no error: only a real conflict fails, otherwise the template is just
    // dropped.
    if (merged.empty() && compilerStructuralTypesConflict(m.templ, structural))
      return b.fail(line.span, branchMismatch(sourceTypeName(m.templ), sourceTypeName(structural)));
    m.templ = std::move(merged);
  }
  m.first = false;
  return {};
}


}  // namespace

// Checks every case line before emitting any test, then lowers the cases in source order. Each one
// is a test, an optional payload binding, the body, a MOVE into the shared register R and a JUMP
// to the end. What R holds is settled only after the last body, since a later body can change how
// earlier ones must be stored.
Expected<Reg> functionBuilder::compileMatch(const Form& form, bool tail) {
  if (form.terms.size() != 2 || form.children.empty())
    return fail(form.span, "match requires a variant value and cases");
  const phase0::Term& subjectTerm = form.terms[1];
  auto lowered = compileTermTail(subjectTerm, false);
  if (!lowered) return lowered;
  std::string variant = variantOf(*lowered);
  // A subject of unknown variant is identified by its case names, and the register is then marked
  // so that the unboxing below sees a Variant.
  if (variant.empty()) {
    variant = inferMatchVariant(std::span<const Form>(form.children));
    if (!variant.empty()) {
      setKind(*lowered, valueKind::Variant);
      rememberRegisterVariant(*lowered, variant);
    }
  }
  auto schemaIt = program->variants.find(compilerNominalBase(variant));
  if (variant.empty() || schemaIt == program->variants.end())
    return fail(subjectTerm.span, "match expects a known Variant value");
  const variantSchema& schema = schemaIt->second;
  auto subject = unboxDynamic(*lowered, valueKind::Variant, subjectTerm.span);
  if (!subject) return subject;

  // Unknown and repeated names fail in this loop and absent ones in the next, so past both every
  // case of the schema has its line. The untested last case below depends on that.
  std::unordered_set<std::string> named;
  for (const Form& line : form.children) {
    if (line.terms.empty() || line.terms.size() > 2 || line.terms[0].kind != TermKind::Path || line.children.empty())
      return fail(line.span, "match cases use Case binding followed by a body");
    const std::string& caseName = line.terms[0].text;
    const variantCaseSchema* c = schema.caseNamed(caseName);
    if (!c) return fail(line.span, "unknown " + schema.name + " case " + caseName);
    if (!named.insert(caseName).second) return fail(line.span, "duplicate match case " + sourceCallableName(caseName));
    if (c->hasPayload) {
      if (line.terms.size() != 2 ||
          (line.terms[1].kind != TermKind::Path && line.terms[1].kind != TermKind::Annotation))
        return fail(line.span, sourceCallableName(caseName) + " requires a payload binding");
    } else if (line.terms.size() != 1) {
      return fail(line.span, sourceCallableName(caseName) + " has no payload");
    }
  }
  for (const variantCaseSchema& c : schema.cases)
    if (!named.contains(c.name)) return fail(form.span, "match is missing case " + afterLastQualifier(c.name));

  if (auto preloaded = preloadBranchCaptures(std::span<const Form>(form.children)); !preloaded)
    return std::unexpected(preloaded.error());

  auto tag = allocateRegister(form.span);
  if (!tag) return tag;
  forgetRegisterMetadata(*this, *tag);
  setKind(*tag, valueKind::String);
  emit(Opcode::VARIANT_TAG, *tag, *subject, 0, 0, form.span);
  auto result = allocateRegister(form.span);
  if (!result) return result;
  const Reg R = *result;
  // Subject, tag and result all lie below this mark, so they survive the reset at the start of
  // each case. Bodies reuse the registers from here up, and highWater keeps the largest count any
  // of them left.
  const int mark = nextRegister;
  int highWater = mark;
  const std::string subjectStructural = registerStructuralType(*subject);
  // Type arguments come from the subject's structural type when it names this schema, otherwise
  // from the variant name itself.
  auto substitutions = compilerNominalBase(subjectStructural) == schema.name
                           ? compilerTypeSubstitutions(schema.typeParams, subjectStructural)
                           : compilerTypeSubstitutions(schema.typeParams, variant);

  mergedResult merged;
  std::vector<bodyMove> moves;
  std::vector<size_t> exits;
  moves.reserve(form.children.size());
  for (size_t k = 0; k < form.children.size(); ++k) {
    const Form& line = form.children[k];
    const bool last = k + 1 == form.children.size();
    // Only one case runs, so each may start at the same register; the metadata must go as well, or
    // this body would inherit kinds from the one before.
    nextRegister = mark;
    clearRegisterMetadataFrom(mark);
    const variantCaseSchema& c = *schema.caseNamed(line.terms[0].text);
    std::optional<size_t> test;
    // The last case needs no test, because all the others have failed when control gets there:
    // three cases make two tests.
    if (!last) {
      auto name = emitStringConstant(c.name, line.span);
      if (!name) return name;
      auto equal = allocateRegister(line.span);
      if (!equal) return equal;
      setKind(*equal, valueKind::Bool);
      emit(Opcode::EQUAL_STRING, *equal, *tag, *name, 0, line.span);
      test = code.size();
      emit(Opcode::JUMP_FALSE, *equal, 0, 0, 0, line.span);
    }
    Expected<Reg> body = [&]() -> Expected<Reg> {
      // The scope ends with this lambda, so a payload name is visible in its own body only and is
      // gone before the next case.
      bindingScope scope(*this);
      if (c.hasPayload) {
        const phase0::Term& binding = line.terms[1];
        auto p = allocateRegister(binding.span);
        if (!p) return p;
        // With T bound to Int, a payload declared as T is expected as Int; without substitutions
        // the declared text is used.
        const std::string expected = substitutions ? substituteType(c.payloadType, *substitutions) : c.payloadType;
        const typeKind wanted = program->typeName(expected);
        setKind(*p, wanted.kind);
        rememberRegisterRecord(*p, wanted.record);
        rememberRegisterVariant(*p, wanted.variant);
        if (auto payloadType = compilerResultPayloadType(subjectStructural, c.name)) setRegisterType(*p, *payloadType);
        // The payload is flagged as boxed before it is unboxed to the wanted kind, and the name is
        // bound to the register that unboxing returns.
        registerDynamic.set(*p, true);
        emit(Opcode::VARIANT_PAYLOAD, *p, *subject, 0, 0, line.span);
        auto bound = unboxDynamic(*p, wanted.kind, binding.span);
        if (!bound) return bound;
        rememberBinding(binding.BindingName(), *bound);
      }
      return compileBlock(std::span<const Form>(line.children), tail, true);
    }();
    if (!body) return body;
    highWater = std::max(highWater, nextRegister);
    if (auto ok = mergeBody(*this, merged, *body, line); !ok) return std::unexpected(ok.error());
    // Recorded before the emit, so the index is that of the MOVE. With 20 instructions so far, the
    // MOVE is 20 and the JUMP 21, and this case's failed test is patched to 22, where the next
    // case starts.
    moves.push_back(bodyMove{code.size(), kindOf(*body), boxedRepresentation(*this, *body)});
    emit(Opcode::MOVE, R, *body, 0, 0, line.span);
    exits.push_back(code.size());
    emit(Opcode::JUMP, 0, 0, 0, 0, line.span);
    if (test) code[*test].Imm = static_cast<int32_t>(code.size());
  }
  // Goes back up to the largest count, because function() sizes the frame from nextRegister and
  // registerPeak, and the last body may have used fewer registers than an earlier one.
  nextRegister = highWater;
  clearRegisterMetadataFrom(mark);
  for (size_t at : exits) code[at].Imm = static_cast<int32_t>(code.size());

  // Bodies that leave raw values beside boxed ones are boxed on their way
  // into the result, so that it holds one representation.
  const bool anyBoxed = std::any_of(moves.begin(), moves.end(), [](const bodyMove& m) { return m.boxed; });
  const bool anyRaw = std::any_of(moves.begin(), moves.end(), [](const bodyMove& m) { return !m.boxed; });
  // A raw Int body beside a boxed one makes this true, and the Int's MOVE becomes a BOX_DYNAMIC.
  // When all bodies agree, raw or boxed, the moves stay as they are.
  const bool mixed = anyBoxed && anyRaw;
  if (mixed)
    for (const bodyMove& m : moves)
      if (!m.boxed) boxMoveInPlace(*this, m.index, m.kind);

  forgetRegisterMetadata(*this, R);
  setKind(R, merged.kind);
  // Must follow the forgetting above, which clears this flag. Readers of R unbox by it, so it has
  // to agree with the boxing just done.
  registerDynamic.set(R, mixed || merged.allDynamic);
  rememberRegisterRecord(R, merged.record);
  rememberRegisterVariant(R, merged.variant);
  rememberRegisterType(R, merged.type);
  if (!merged.templ.empty()) {
    rememberRegisterTemplate(R, merged.templ);
    // Set after the merged type, so a template that resolves to something more exact than Any has
    // the last word.
    if (auto resolved = resolveTypeTemplate(merged.templ); resolved && *resolved != "Any") setRegisterType(R, *resolved);
  }
  return R;
}

// Finds the one variant whose cases are exactly the names on the lines. Lines Ok and Err do not
// match a variant that has a third case, so an incomplete match on an unknown subject is not
// inferred from the names it does have.
std::string functionBuilder::inferMatchVariant(std::span<const Form> caseLines) const {
  std::unordered_set<std::string> texts;
  for (const Form& line : caseLines) {
    if (line.terms.empty() || line.terms[0].kind != TermKind::Path) return {};
    // Names must be distinct for the size comparison below to mean that the two sets are equal.
    if (!texts.insert(line.terms[0].text).second) return {};
  }
  std::string found;
  for (const auto& [name, schema] : program->variants) {
    if (schema.cases.size() != texts.size()) continue;
    bool all = std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return schema.caseNamed(t); });
    if (!all) continue;
    // A second fit makes the names ambiguous, and giving up here keeps the answer independent of
    // the order in which variants are visited.
    if (!found.empty()) return {};
    found = name;
  }
  return found;
}

}  // namespace tavrine::compiler
