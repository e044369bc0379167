// Completion: what may be typed at an offset. Candidates are filtered by
// the word being typed, merged by label (a later source replaces an
// earlier candidate of the same label) and returned sorted by label.
#include <algorithm>

#include <iterator>
#include <span>

#include "language/name_model.h"
#include "phase0/declaration_heads.h"
#include "phase0/modules/module_path.h"
#include "phase0/syntax/binding_walk.h"

namespace tavrine::language {

namespace {

bool prefixRune(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.' || c == '-' || c == '_' || c == '?' || c == '!';
}

std::string completionKind(const std::string& kind) {
  if (kind == "record type" || kind == "variant type" || kind == "protocol type") return "type";
  if (kind == "protocol method") return "method";
  if (kind == "variant constructor") return "constructor";
  if (kind == "record field") return "property";
  return "function";
}

bool holds(const Span& span, int64_t offset) { return span.start.offset <= offset && offset <= span.end.offset; }

// The top-level forms that hold an offset, found by bisection: they are in
// the order of the text, and a large file has tens of thousands.
std::span<const Form> holdingForms(const Module& module, int64_t offset) {
  const auto& forms = module.forms;
  auto first = std::lower_bound(forms.begin(), forms.end(), offset,
                                [](const Form& f, int64_t at) { return f.span.end.offset < at; });
  auto last = first;
  while (last != forms.end() && holds(last->span, offset)) ++last;
  return {first, last};
}

// The names of the scopes still open when the binding walk stops at the
// offset: those the offset sees.
class VisibleNames : public phase0::BindingSink<const Form> {
 public:
  void reference(const Term&) override {}
  // A pattern's names, its vectors taken apart on a stack of their own:
  // they nest as deep as the reader allows.
  void bind(const Term& pattern, phase0::BinderKind) override {
    std::vector<const Term*> pending{&pattern};
    while (!pending.empty()) {
      const Term* t = pending.back();
      pending.pop_back();
      if (t->kind == TermKind::Path || t->kind == TermKind::Annotation) {
        names_.push_back(t->text);
        continue;
      }
      for (const Term& item : t->items) pending.push_back(&item);
    }
  }
  void open(phase0::ScopeKind, const Form*) override { marks_.push_back(names_.size()); }
  void close() override {
    names_.resize(marks_.back());
    marks_.pop_back();
  }
  std::vector<std::string>& names() { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<size_t> marks_;
};

}  // namespace

std::string completionPrefix(std::string_view source, int64_t offset) {
  size_t end = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(source.size())));
  size_t start = end;
  while (start > 0 && prefixRune(static_cast<unsigned char>(source[start - 1]))) --start;
  return std::string(source.substr(start, end - start));
}

namespace {

std::vector<std::string> typeParametersIn(std::span<const Form> holding) {
  for (const Form& form : holding) {
    const phase0::DeclarationInfo* declaration = phase0::findDeclaration(form.Head());
    if (!declaration || declaration->generic == 0) continue;
    const size_t at = declaration->generic;
    if (form.terms.size() <= at) continue;
    const auto& params = form.terms[at].typeParameters();
    return std::vector<std::string>(params.begin(), params.end());
  }
  return {};
}

std::vector<std::string> lexicalNamesIn(std::span<const Form> holding, int64_t offset) {
  std::vector<std::string> out;
  for (const Form& form : holding) {
    VisibleNames visible;
    phase0::walkBindingFormUntil(form, offset, visible);
    std::ranges::move(visible.names(), std::back_inserter(out));
  }
  phase0::sortedUnique(out);
  return out;
}

// The candidates that the text around the offset adds nothing to but its
// type parameters and lexical names: the language's words and every
// declaration the prefix keeps, in the order later sources replace earlier.
std::map<std::string, Completion> gathered(Project& project, const std::string& path, const std::string& prefix,
                                           const std::vector<std::string>& typeParameters,
                                           const std::vector<std::string>& lexical) {
  const phase0::SyntaxMetadata& m = project.vocabulary(path);
  std::map<std::string, Completion> found;
  auto add = [&](const std::string& label, const char* kind, std::string detail) {
    if (label.empty() || !label.starts_with(prefix)) return;
    found[label] = Completion{label, kind, std::move(detail)};
  };
  for (const auto& k : m.Keywords) add(k, "keyword", "Tavrine keyword");
  for (const auto& t : m.Types) add(t, "type", "Tavrine type");
  for (const auto& t : typeParameters) add(t, "type", "Generic type parameter");
  for (const auto& t : m.ViewTags) add(t, "function", "View builder");
  for (const auto& p : m.ViewProperties) add(":" + p, "property", "View property");
  const Imports& imports = project.imports(path);
  for (const auto& b : m.Builtins) {
    size_t dot = b.find('.');
    bool visible = dot == std::string::npos || imports.contains(b.substr(0, dot)) || b.starts_with("syntax.");
    if (!visible) continue;
    const phase0::SyntaxBuiltin* row = phase0::syntaxBuiltin(b);
    add(b, "function", row ? std::string(row->signature) : std::string("Tavrine builtin"));
  }
  std::map<std::string, std::string> aliasOf;  // imported module path to its alias
  for (const auto& [alias, module_] : imports) aliasOf.emplace(module_, alias);
  bool fieldPrefix = prefix.starts_with(":");
  std::string from;
  for (const auto& [file, text] : project.files()) {
    const std::set<std::string>& exports = project.exports(file);
    const Definitions& definitions = project.definitions(file);
    if (fieldPrefix) {
      for (const auto& [key, d] : definitions) {
        if (d.kind != "record field") continue;
        std::string owner = d.owner.substr(d.owner.find("::") + 2);
        if (file != path && !exports.contains(owner)) continue;
        add(":" + d.name, "property", "Field of " + owner);
      }
    }
    // A file's own names are written bare, another's after its alias: the
    // names the prefix keeps are those that start with what is left of it.
    // Every key is the file's path, "::" and the name (a field's, the
    // record's name and the field's), so they lie in one run of the keys.
    auto alias = aliasOf.find(file);
    std::string_view rest = prefix;
    if (file != path) {
      if (alias == aliasOf.end()) continue;
      const std::string qualifier = alias->second + ".";
      if (prefix.starts_with(qualifier)) rest.remove_prefix(qualifier.size());
      else if (qualifier.starts_with(prefix)) rest = {};
      else continue;
    }
    from.assign(file).append("::").append(rest);
    for (auto it = definitions.lower_bound(from); it != definitions.end() && it->first.starts_with(from); ++it) {
      const definition& d = it->second;
      if (d.kind == "record field") continue;
      // The detail (the declaration's line) is read only for a name the
      // prefix keeps: a large file declares tens of thousands.
      std::string label;
      if (file == path) label = d.name;
      else if (exports.contains(d.name)) label = alias->second + "." + d.name;
      if (label.empty() || !label.starts_with(prefix)) continue;
      add(label, completionKind(d.kind).c_str(), sourceLineAt(text, d.span.start.offset));
    }
  }
  for (const auto& name : lexical) add(name, "variable", "Lexical binding");
  return found;
}

std::vector<Completion> listed(std::map<std::string, Completion>& found) {
  std::vector<Completion> out;
  out.reserve(found.size());
  for (auto& [label, c] : found) out.push_back(std::move(c));
  return out;
}

}  // namespace

std::vector<std::string> visibleTypeParametersAt(const Module* module, int64_t offset) {
  if (!module) return {};
  return typeParametersIn(holdingForms(*module, offset));
}

std::vector<std::string> visibleLexicalNamesAt(const Module* module, int64_t offset) {
  if (!module) return {};
  return lexicalNamesIn(holdingForms(*module, offset), offset);
}

std::vector<Completion> Completions(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  return completionsIn(project, path, offset);
}

std::vector<Completion> completionsIn(Project& project, const std::string& path, int64_t offset) {
  const std::string* source = project.source(path);
  if (!source) return {};
  const Module* module = project.module(path);
  std::string prefix = completionPrefix(*source, offset);
  std::map<std::string, Completion> found = gathered(project, path, prefix, visibleTypeParametersAt(module, offset),
                                                     visibleLexicalNamesAt(module, offset));
  size_t lastDot = prefix.rfind('.');
  if (lastDot != std::string::npos && lastDot > 0) {
    std::string variable = prefix.substr(0, lastDot);
    definition type = resolveType(project, path, variableTypeAt(project, path, variable, offset));
    if (type.found() && type.kind == "record type") {
      // A record's fields are keyed by its key, "." and the field's name.
      const Definitions& definitions = project.definitions(type.path);
      const std::string fields = type.key + ".";
      for (auto it = definitions.lower_bound(fields); it != definitions.end() && it->first.starts_with(fields); ++it)
        if (it->second.kind == "record field" && it->second.owner == type.key) {
          const std::string label = variable + "." + it->second.name;
          if (label.starts_with(prefix)) found[label] = Completion{label, "property", "Field of " + type.name};
        }
    }
  }
  return listed(found);
}

std::optional<std::vector<Completion>> completionsInForm(Project& project, const std::string& path,
                                                         const std::string& prefix, const Form& holding,
                                                         int64_t offset) {
  const size_t lastDot = prefix.rfind('.');
  if (lastDot != std::string::npos && lastDot > 0) return std::nullopt;
  std::span<const Form> forms;
  if (holds(holding.span, offset)) forms = std::span<const Form>(&holding, 1);
  std::map<std::string, Completion> found =
      gathered(project, path, prefix, typeParametersIn(forms), lexicalNamesIn(forms, offset));
  return listed(found);
}

}  // namespace tavrine::language
