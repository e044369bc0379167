// The module-level half of the name model: which forms declare a name and
// where the name is written, what a module defines and under which keys,
// what it imports and exports, and the standard modules a project reaches.
#include <algorithm>

#include "language/name_model.h"
#include "phase0/declaration_heads.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"
#include "support/utf8.h"

namespace tavrine::language {

namespace {

const Term* termOf(const Form& form, size_t i) { return i < form.terms.size() ? &form.terms[i] : nullptr; }

// A null term counts as no match, so the result of termOf can be passed without checking it first.
bool isPathWord(const Term* t, std::string_view text) { return t && t->kind == TermKind::Path && t->text == text; }

// Spans count offsets in bytes but columns in code points: a name holding one two-byte letter
// moves the offset by two and the column by one.
int64_t codePoints(std::string_view text) { return static_cast<int64_t>(utf8::countRunes(text)); }

}  // namespace

// The name is the second term, or the third after `async def`. A name that is not a path term
// gives null, as does a form of fewer than two terms.
std::optional<declared> declaration(const Form& form) {
  if (form.terms.size() < 2) return std::nullopt;
  std::string_view head = form.Head();
  if (head == "async") {
    const Term* third = termOf(form, 2);
    if (isPathWord(termOf(form, 1), "def") && third && third->kind == TermKind::Path)
      return declared{third->text, third->span};
    return std::nullopt;
  }
  const phase0::DeclarationInfo* row = phase0::findDeclaration(head);
  // An `app` is let through by its id, even if its row is not marked as declaring.
  if (!row || !(row->declares || row->id == phase0::DeclarationHead::App)) return std::nullopt;
  const Term& name = form.terms[1];
  if (name.kind != TermKind::Path) return std::nullopt;
  return declared{name.text, name.span};
}

// The parameter vector must follow the name directly: terms 1 and 2 for `def f [x]`, terms 2 and 3
// for `async def f [x]`. The pointers lead into `form` and are good only as long as it lives.
std::optional<functionParts> functionTerms(const Form& form) {
  std::string_view head = form.Head();
  if ((head == "def" || head == "intrinsic") && form.terms.size() >= 3 && form.terms[2].kind == TermKind::Vector)
    return functionParts{&form.terms[1], &form.terms[2]};
  if (head == "async" && form.terms.size() >= 4 && isPathWord(&form.terms[1], "def") &&
      form.terms[3].kind == TermKind::Vector)
    return functionParts{&form.terms[2], &form.terms[3]};
  return std::nullopt;
}

// All top-level forms come first, then the children of `syntax` forms with the flag set.
// moduleDefinitions relies on this order: on equal keys the later visit wins.
void declaringForms(const Module& module, const std::function<void(const Form&, bool)>& visit) {
  for (const Form& form : module.forms) visit(form, false);
  for (const Form& form : module.forms) {
    if (form.Head() != "syntax") continue;
    for (const Form& child : form.children) visit(child, true);
  }
}

// Entries are written by assignment, so a repeated key keeps the last declaration. A null module
// defines nothing.
Definitions moduleDefinitions(const std::string& path, const Module* module) {
  Definitions out;
  if (!module) return out;
  declaringForms(*module, [&](const Form& form, bool fromSyntax) {
    auto decl = declaration(form);
    if (!decl) return;
    std::string_view head = form.Head();
    definition d;
    d.name = decl->name;
    d.path = path;
    d.span = decl->span;
    d.key = path + "::" + decl->name;
    if (head == "record") d.kind = "record type";
    else if (head == "variant") d.kind = "variant type";
    else if (head == "protocol") d.kind = "protocol type";
    else if (head == "macro" && fromSyntax) d.kind = "macro";
    else d.kind = "declaration";
    std::string typeKey = d.key;
    out[d.key] = d;
    if (head == "record") {
      for (const Form& child : form.children) {
        if (child.terms.empty() || child.terms[0].kind != TermKind::Annotation) continue;
        const Term& field = child.terms[0];
        // A field's key hangs below its type, as in `a.tvn::Point.x` with owner `a.tvn::Point`, so
        // records may share field names without clashing.
        definition f{field.text, path, nameSpan(field), "record field", typeKey + "." + field.text, typeKey};
        out[f.key] = f;
      }
    } else if (head == "variant" || head == "protocol") {
      for (const Form& child : form.children) {
        if (child.terms.empty() || child.terms[0].kind != TermKind::Path) continue;
        const Term& member = child.terms[0];
        // Constructors and methods are keyed like top-level names, as `a.tvn::Circle`, without the
        // type in the key. Only `typeKey`, the owner, ties them to it.
        definition m{member.text, path, member.span, head == "variant" ? "variant constructor" : "protocol method",
                     path + "::" + member.text, typeKey};
        out[m.key] = m;
      }
    }
  });
  return out;
}

// Paths under `std/` and `pkg/` stand as written; others are joined to the importer's directory.
// The result may name a file that is not in `known`.
std::string resolveModulePath(const Files& known, const std::string& importer, const std::string& written) {
  std::string result = written;
  if (!result.ends_with(".tvn")) result += ".tvn";
  if (!result.starts_with("std/") && !result.starts_with("pkg/"))
    result = phase0::joinModulePath(phase0::moduleDirectory(importer), result);
  // A package may be named by its directory: `pkg/json` first becomes `pkg/json.tvn`, and if that
  // is not known, `pkg/json/main.tvn` is tried. If neither is known, the first is returned.
  if (written.starts_with("pkg/") && !known.contains(result)) {
    std::string main = result.substr(0, result.size() - 4) + "/main.tvn";
    if (known.contains(main)) return main;
  }
  return result;
}

Imports importsFor(const Files& files, const std::string& path, const Module* module) {
  Imports out;
  if (!module) return out;
  for (const Form& form : module->forms) {
    if (form.Head() != "use") continue;
    // `use syntax "x"` carries its path in the third term, a plain `use "x"` in the second.
    const Term* term = form.terms.size() == 3 && isPathWord(&form.terms[1], "syntax") ? &form.terms[2]
                                                                                    : termOf(form, 1);
    if (!term || term->kind != TermKind::String) continue;
    std::string alias = term->text;
    // The alias is the last segment without its suffix: `std/text.tvn` gives `text`. Two imports
    // that end alike share an alias, and the later one takes it.
    if (size_t slash = alias.rfind('/'); slash != std::string::npos) alias = alias.substr(slash + 1);
    if (alias.ends_with(".tvn")) alias.resize(alias.size() - 4);
    out[alias] = resolveModulePath(files, path, term->text);
  }
  return out;
}

std::set<std::string> exportedNames(const std::string& path, const Module* module) {
  std::set<std::string> names;
  if (!module) return names;
  bool anyExport = false;
  declaringForms(*module, [&](const Form& form, bool) {
    if (form.Head() != "export") return;
    // Even an `export` that lists nothing sets this, and so turns off the rule that everything is
    // exported.
    anyExport = true;
    for (size_t i = 1; i < form.terms.size(); ++i) {
      const Term& t = form.terms[i];
      if (t.kind == TermKind::Path) names.insert(t.text);
      else if (t.kind == TermKind::Vector)
        for (const Term& item : t.items)
          if (item.kind == TermKind::Path) names.insert(item.text);
    }
    for (const Form& child : form.children)
      if (child.terms.size() == 1 && child.terms[0].kind == TermKind::Path) names.insert(child.terms[0].text);
  });
  if (!anyExport) {
    // Without an export form a module exports every name it declares.
    for (const auto& [key, d] : moduleDefinitions(path, module))
      if (d.kind != "record field") names.insert(d.name);
    return names;
  }
  // Exporting a variant or protocol brings its constructors or methods along, so importers can
  // name them without a separate export of each.
  for (const Form& form : module->forms) {
    std::string_view head = form.Head();
    if ((head != "variant" && head != "protocol") || form.terms.size() < 2) continue;
    if (!names.contains(form.terms[1].text)) continue;
    for (const Form& child : form.children)
      if (!child.terms.empty() && child.terms[0].kind == TermKind::Path) names.insert(child.terms[0].text);
  }
  return names;
}

// Repeats until a round adds nothing, since a standard module may import others. `read` has each
// file parsed once here, which also ends import cycles. A path already in `files` keeps the
// caller's text.
Files withStandardModules(const Files& files) {
  Files out = files;
  std::set<std::string> read;
  for (bool added = true; added;) {
    added = false;
    // The round's paths are copied out first because the loop below inserts into `out`.
    std::vector<std::string> paths;
    for (const auto& [path, text] : out)
      if (!read.contains(path)) paths.push_back(path);
    for (const std::string& path : paths) {
      read.insert(path);
      ParsePtr parsed = parseLanguage(out.at(path));
      for (const auto& [alias, imported] : importsFor(out, path, parsed->module ? &*parsed->module : nullptr)) {
        if (!imported.starts_with("std/") || out.contains(imported)) continue;
        if (auto source = phase0::StandardModuleSource(imported)) {
          out.emplace(imported, std::string(*source));
          added = true;
        }
      }
    }
  }
  return out;
}

// Beyond the banned characters and keywords, the reader itself decides: the name must survive a
// trial `const` declaration as its second term, unchanged, with no diagnostics and no further
// forms.
bool validName(std::string_view name) {
  if (name.empty() || name.find_first_of(".:/\\ \t\r\n") != std::string_view::npos) return false;
  static const phase0::SyntaxMetadata vocabulary = phase0::EditorSyntaxMetadata();
  if (phase0::sortedContains(vocabulary.Keywords, name)) return false;
  ParsePtr parsed = parseLanguage("const " + std::string(name) + " 0\n");
  if (!parsed->diagnostics.empty() || !parsed->module || parsed->module->forms.size() != 1) return false;
  const Form& form = parsed->module->forms[0];
  return form.terms.size() == 3 && form.terms[1].text == name;
}

// The last part is measured back from the end: for `list.map` at offsets 10 to 18, the span
// becomes 15 to 18. Terms that are not dotted paths keep their whole span.
Span memberSpan(const Term& term) {
  auto parts = term.parts();
  if (term.kind != TermKind::Path || parts.size() < 2) return term.span;
  const std::string& last = parts.back();
  Span s = term.span;
  s.start.offset = s.end.offset - static_cast<int32_t>(last.size());
  s.start.line = s.end.line;
  s.start.column = s.end.column - static_cast<int32_t>(codePoints(last));
  return s;
}

// The counterpart of memberSpan, measured from the start: `list.map` at 10 to 18 gives 10 to 14.
Span headSpan(const Term& term) {
  auto parts = term.parts();
  if (term.kind != TermKind::Path || parts.size() < 2) return term.span;
  const std::string& first = parts.front();
  Span s = term.span;
  s.end.offset = s.start.offset + static_cast<int32_t>(first.size());
  s.end.line = s.start.line;
  s.end.column = s.start.column + static_cast<int32_t>(codePoints(first));
  return s;
}

// An annotation's span can reach past its name, so it is cut to the length of the text, counted
// from the start.
Span nameSpan(const Term& term) {
  if (term.kind != TermKind::Annotation) return memberSpan(term);
  Span s = term.span;
  s.end.offset = s.start.offset + static_cast<int32_t>(term.text.size());
  s.end.line = s.start.line;
  s.end.column = s.start.column + static_cast<int32_t>(codePoints(term.text));
  return s;
}

// When the span is longer than the text, the surplus is taken to stand in front: a 7-byte span
// with a 6-byte text starts one byte later. Otherwise the span is kept, so the start never moves
// backwards.
Span keywordNameSpan(const Term& term) {
  int64_t length = term.span.end.offset - term.span.start.offset;
  if (static_cast<int64_t>(term.text.size()) >= length) return term.span;
  Span s = term.span;
  s.start.offset = s.end.offset - static_cast<int32_t>(term.text.size());
  s.start.line = s.end.line;
  s.start.column = s.end.column - static_cast<int32_t>(codePoints(term.text));
  return s;
}

}  // namespace tavrine::language
