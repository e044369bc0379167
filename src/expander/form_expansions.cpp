#include "expander/form_expansions.h"

#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "expander/macro_expander.h"
#include "phase0/special_forms.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/bounded_cache.h"
#include "support/sha256.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

bool fits(const Span& span, std::string_view text) {
  return span.start.offset >= 0 && span.end.offset >= span.start.offset &&
         static_cast<size_t>(span.end.offset) <= text.size();
}

std::string_view textOf(const Span& span, std::string_view text) {
  return text.substr(static_cast<size_t>(span.start.offset),
                     static_cast<size_t>(span.end.offset - span.start.offset));
}

// Every place a form holds, visited on an explicit stack.
template <class FormT, class Visit>
bool eachPlace(std::vector<FormT*> pending, Visit&& visit) {
  using TermT = std::conditional_t<std::is_const_v<FormT>, const Term, Term>;
  std::vector<TermT*> terms;
  while (!pending.empty() || !terms.empty()) {
    if (!terms.empty()) {
      TermT* t = terms.back();
      terms.pop_back();
      if (!visit(t->span)) return false;
      for (TermT& item : t->items) terms.push_back(&item);
      if (t->expr) pending.push_back(t->expr.get());
      if (t->hasDetails()) {
        if constexpr (std::is_const_v<FormT>) {
          for (const Span& s : t->typeParameterSpans())
            if (!visit(s)) return false;
          for (const StringPart& part : t->stringParts()) {
            if (!visit(part.span)) return false;
            if (part.expr) pending.push_back(part.expr.get());
          }
        } else {
          TermDetails& details = t->details();
          for (Span& s : details.typeParameterSpans)
            if (!visit(s)) return false;
          for (StringPart& part : details.stringParts) {
            if (!visit(part.span)) return false;
            if (part.expr) pending.push_back(part.expr.get());
          }
        }
      }
      continue;
    }
    FormT* f = pending.back();
    pending.pop_back();
    if (f->held()) return false;
    if (!visit(f->span)) return false;
    if constexpr (std::is_const_v<FormT>) {
      Span elseAt = f->elseSpan();
      if (!visit(elseAt)) return false;
    } else {
      if (f->elseSpan().present()) {
        Span elseAt = f->elseSpan();
        if (!visit(elseAt)) return false;
        f->setElseSpan(elseAt);
      }
    }
    for (TermT& t : f->terms) terms.push_back(&t);
    for (FormT& c : f->children) pending.push_back(&c);
  }
  return true;
}

}  // namespace

bool expandsFormByForm(const moduleUnit& unit, std::string_view text, bool importedForSyntax) {
  if (text.empty() || importedForSyntax) return false;
  for (const Form* f : unit.forms) {
    if (!fits(f->span, text)) return false;
    if (bindingShape(f->Head()) == BindingShape::Let) return false;
  }
  return true;
}

namespace {

DeclaredNames madeDeclaredNames(const moduleUnit& unit) {
  auto names = std::make_shared<const std::vector<std::string>>(macroDeclarationNames(unit.forms));
  sha256::Hasher h;
  h.field(std::to_string(names->size()));
  for (const std::string& name : *names) h.field(name);
  const sha256::Digest d = h.finish();
  return DeclaredNames{std::move(names), std::string(reinterpret_cast<const char*>(d.data()), d.size())};
}

// Shared by the runs of the process: by module path, the names of the
// last text read under it, so that a module edited over and over holds one
// entry. The oldest path goes first past the count.
struct DeclaredNamesMemo {
  struct Entry {
    std::string digest;  // of the text they were read from
    DeclaredNames names;
  };
  std::mutex lock;
  BoundedCache<std::string, Entry> entries{{.count = 4096}};
};

DeclaredNamesMemo& declaredNamesMemo() {
  static DeclaredNamesMemo* memo = new DeclaredNamesMemo();  // lives to the end of the process
  return *memo;
}

}  // namespace

DeclaredNames declaredNames(const moduleUnit& unit, const std::string* textDigest) {
  const bool standard = unit.name.starts_with("std/");
  if (!textDigest || (textDigest->empty() && !standard)) return madeDeclaredNames(unit);
  const std::string digest = textDigest->empty() ? std::string("std") : *textDigest;
  DeclaredNamesMemo& memo = declaredNamesMemo();
  {
    std::lock_guard guard(memo.lock);
    if (const DeclaredNamesMemo::Entry* found = memo.entries.find(unit.name); found && found->digest == digest)
      return found->names;
  }
  DeclaredNames made = madeDeclaredNames(unit);
  const auto gone = [](const std::string&, DeclaredNamesMemo::Entry&) {};
  std::lock_guard guard(memo.lock);
  memo.entries.assign(unit.name, DeclaredNamesMemo::Entry{digest, made}, 1, gone);
  memo.entries.trim(gone);
  return made;
}

namespace {

// The fields of one module in a run's context, each preceded by its length
// as a Hasher takes them: two lists of fields are the same bytes exactly
// when they are the same fields.
class UnitFields {
 public:
  void field(std::string_view bytes) {
    const uint64_t n = bytes.size();
    char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    bytes_.append(length, 8);
    bytes_.append(bytes);
  }
  void table(const std::map<std::string, std::string>& table) {
    field(std::to_string(table.size()));
    for (const auto& [alias, target] : table) {
      field(alias);
      field(target);
    }
  }
  void selections(const std::map<std::string, selectedImport>& table) {
    field(std::to_string(table.size()));
    for (const auto& [alias, selected] : table) {
      field(alias);
      field(selected.module);
      field(selected.name);
    }
  }
  void exports(const std::optional<std::set<std::string>>& exports) {
    if (!exports) {
      field("all");
      return;
    }
    field(std::to_string(exports->size()));
    for (const std::string& name : *exports) field(name);
  }
  // A written form's own place and text; a form whose place does not fit
  // the text is known by its place alone, which no other text shares.
  void written(const Form& form, std::string_view text) {
    const Span& span = form.span;
    field(std::to_string(span.start.offset) + ":" + std::to_string(span.start.line) + ":" +
          std::to_string(span.start.column) + "-" + std::to_string(span.end.offset));
    if (fits(span, text)) field(textOf(span, text));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The digest last made of a module's fields, by its path: every run of a
// project reads every module's fields again, and for all but the edited
// modules the very fields of the run before. Shared by the runs of the
// process; past the count the memo starts again.
class UnitFieldsMemo {
 public:
  sha256::Digest of(const std::string& module, const UnitFields& fields) {
    {
      std::lock_guard guard(lock_);
      if (auto found = entries_.find(module); found != entries_.end() && found->second.first == fields.bytes())
        return found->second.second;
    }
    const sha256::Digest made = sha256::digest(fields.bytes());
    std::lock_guard guard(lock_);
    if (entries_.size() >= 4096) entries_.clear();
    entries_.insert_or_assign(module, std::pair{fields.bytes(), made});
    return made;
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::pair<std::string, sha256::Digest>> entries_;
};

UnitFieldsMemo& unitFieldsMemo() {
  static UnitFieldsMemo* memo = new UnitFieldsMemo();  // lives to the end of the process
  return *memo;
}

}  // namespace

std::string expansionRunContext(const std::vector<moduleUnit>& units, const std::vector<std::string_view>& texts,
                                const std::vector<std::string>& digests, const std::vector<bool>& byForm,
                                const std::vector<std::string>& declared) {
  sha256::Hasher h;
  h.field("forms");
  for (size_t i = 0; i < units.size(); ++i) {
    const moduleUnit& unit = units[i];
    h.field(unit.name);
    if (!byForm[i]) {
      // A standard module's text is the one built into this program.
      h.field(i < digests.size() && !digests[i].empty() ? digests[i] : "std");
      continue;
    }
    const std::string_view text = texts[i];
    UnitFields f;
    f.field(unit.runtime ? "runtime" : "syntax only");
    f.table(unit.imports);
    f.selections(unit.selections);
    f.exports(unit.exports);
    f.table(unit.syntaxImports);
    f.selections(unit.syntaxSelections);
    f.exports(unit.syntaxExports);
    f.field(declared[i]);
    for (const Form* form : unit.forms)
      if (form->Head() == "macro") f.written(*form, text);
    f.field("syntax");
    for (const Form* form : unit.syntaxForms) f.written(*form, text);
    const sha256::Digest d = unitFieldsMemo().of(unit.name, f);
    h.field(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
  }
  const sha256::Digest d = h.finish();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string expansionFormKey(std::string_view context, const std::string& module, std::string_view text,
                             const Form& form) {
  const std::string_view written = textOf(form.span, text);
  std::string key;
  key.reserve(context.size() + module.size() + written.size() + 16);
  key += context;
  key += module;
  key += '\0';
  key += std::to_string(form.span.start.column);
  key += '\0';
  key += written;
  return key;
}

bool placesWithin(const std::vector<Form>& forms, const Span& within) {
  std::vector<const Form*> pending;
  for (const Form& f : forms) pending.push_back(&f);
  return eachPlace(std::move(pending), [&](const Span& s) {
    if (!s.present()) return true;
    return s.start.offset >= within.start.offset && s.end.offset >= s.start.offset &&
           s.end.offset <= within.end.offset && s.start.line >= within.start.line && s.end.line <= within.end.line;
  });
}

std::vector<Form> movedForms(const std::vector<Form>& forms, int32_t offset, int32_t lines) {
  std::vector<Form> out;
  out.reserve(forms.size());
  for (const Form& f : forms) out.push_back(cloneForm(f));
  std::vector<Form*> pending;
  for (Form& f : out) pending.push_back(&f);
  eachPlace(std::move(pending), [&](Span& s) {
    if (!s.present()) return true;
    for (Position* p : {&s.start, &s.end}) {
      p->offset += offset;
      p->line += lines;
    }
    return true;
  });
  return out;
}

}  // namespace tavrine::expander
