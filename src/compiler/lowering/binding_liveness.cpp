#include "compiler/lowering/binding_liveness.h"

#include <algorithm>
#include <map>
#include <vector>

#include "phase0/syntax/binding_walk.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;

// Every word of every term the walk meets is counted as a use: a word that
// only looks like a name keeps a binding alive a little longer, never less.
class wordRecorder final : public phase0::BindingSink<const Form> {
 public:
  wordRecorder(blockNameUses& uses, size_t index) : uses_(uses), index_(index) {}

  void reference(const Term& term) override { note(term); }
  void declare(const Term& term, phase0::BinderKind) override { noteAll(term); }
  void binder(const Form& form) override {
    if (form.held()) uses_.known = false;
  }
  void bind(const Term& term, phase0::BinderKind) override { noteAll(term); }
  void caseName(const Term& term) override { note(term); }
  void open(phase0::ScopeKind, const Form* owner) override {
    if (owner && owner->held()) uses_.known = false;
  }
  void close() override {}

 private:
  void word(std::string_view text) {
    if (text.empty()) return;
    uses_.lastForm[std::string(text)] = index_;
  }
  void note(const Term& term) {
    std::string_view text = term.text;
    word(text);
    if (!text.empty() && text.front() == ':') word(text.substr(1));
    if (auto dot = text.find('.'); dot != std::string_view::npos) word(text.substr(0, dot));
    for (const std::string& part : term.parts()) word(part);
    // A name the macro expander renamed is bound and read by its hygienic
    // name, which the text does not show.
    if (term.binding() != 0) word(term.BindingName());
  }
  // A pattern's own items are not walked as references.
  void noteAll(const Term& term) {
    std::vector<const Term*> pending{&term};
    while (!pending.empty()) {
      const Term* t = pending.back();
      pending.pop_back();
      note(*t);
      for (const Term& item : t->items) pending.push_back(&item);
    }
  }

  blockNameUses& uses_;
  size_t index_;
};

const Form& formOf(const Form& f) { return f; }
const Form& formOf(const Form* f) { return *f; }

template <class FormRef>
blockNameUses readUses(std::span<FormRef> forms) {
  blockNameUses uses;
  for (size_t i = 0; i < forms.size() && uses.known; ++i) {
    const Form& form = formOf(forms[i]);
    if (form.held()) {
      uses.known = false;
      break;
    }
    wordRecorder recorder(uses, i);
    phase0::walkBindingForm(form, recorder);
  }
  return uses;
}

}  // namespace

blockNameUses readBlockNameUses(std::span<const Form> forms) { return readUses(forms); }
blockNameUses readBlockNameUses(std::span<const Form* const> forms) { return readUses(forms); }

int blockBindingBase(const functionBuilder& b) {
  int base = b.nextRegister;
  for (const auto& [name, r] : b.bindings) base = std::max(base, r + 1);
  for (Reg r : b.captureRegisters) base = std::max(base, r + 1);
  return base;
}

void compactLiveBindings(functionBuilder& b, int base, const blockNameUses& uses, size_t index,
                         const phase0::Span& span) {
  if (!uses.known) return;
  // A capture is loaded by the function's prologue into its own register,
  // which must keep it: nothing at or below the last capture moves.
  for (Reg r : b.captureRegisters) base = std::max(base, r + 1);
  if (base >= b.nextRegister) return;
  std::map<Reg, std::vector<std::string>> live;
  std::vector<std::string> dead;
  for (const auto& [name, r] : b.bindings) {
    if (r < base) continue;
    auto use = uses.lastForm.find(name);
    if (use != uses.lastForm.end() && use->second > index)
      live[r].push_back(name);
    else
      dead.push_back(name);
  }
  for (const std::string& name : dead) b.bindings.erase(name);
  int next = base;
  for (auto& [from, names] : live) {
    const Reg to = static_cast<Reg>(next++);
    if (to == from) continue;
    b.copyRegisterMetadata(to, from);
    b.emit(bytecode::Opcode::MOVE, to, from, 0, 0, span);
    for (const std::string& name : names) b.bindings[name] = to;
  }
  if (next >= b.nextRegister) return;
  b.registerPeak = std::max(b.registerPeak, b.nextRegister);
  b.nextRegister = next;
  b.clearRegisterMetadataFrom(next);
}

}  // namespace tavrine::compiler
