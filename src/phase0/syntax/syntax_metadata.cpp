/*
 * Gathers the vocabulary of the language for an editor: keywords, types, tags, builtins, and how
 * many leading arguments a macro or builtin takes. A base vocabulary is built once from the fixed
 * tables here, the builtin and declaration tables and the texts of standard modules, and callers
 * get copies of it. For a given file the copy is widened with the macros the file defines and
 * those it reaches through its own use forms, one module deep. For that, each module concerned is
 * summarised at most once from its parsed tree, and the summaries are joined under the import,
 * selection and export rules.
 */
#include "phase0/syntax/syntax_metadata.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "phase0/builtin_names.h"
#include "phase0/declaration_heads.h"
#include "phase0/modules/exports.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "support/unicode.h"
#include "support/view_tags.h"

namespace tavrine::phase0 {

namespace {

using Names = std::initializer_list<std::string_view>;

// This and the other lists passed to listOf are copied and sorted there, so an entry may stand
// anywhere in its list and a repeated one does no harm.
const Names kKeywords = {
    "app",     "async",     "await",     "call",      "capabilities", "case",  "command", "const",   "def",
    "elif",    "else",      "expand",    "export",    "fn",           "for",   "gui",     "if",      "implement",
    "in",      "init",      "intrinsic", "let",       "macro",        "match", "model",   "otherwise",
    "pane",    "pipe",      "protocol",  "record",    "rule",         "rules", "server",  "splice-syntax",
    "split",   "start",     "syntax",    "terminal",  "test",         "tui",   "unsyntax", "update",
    "use",     "variant",   "view",      "views",     "when",         "with",  "workspace",
};

// Each of these words is in kKeywords as well; one added here alone would be missing from
// Keywords.
const Names kStructuralKeywords = {"capabilities", "gui",   "init", "model", "pane",   "server",
                                       "split",        "start", "tui",  "update", "view", "workspace"};

const Names kTypes = {"Any",    "Bool",   "Dict",   "Float",    "Function", "Int",    "Number",
                          "Result", "String", "Syntax", "Terminal", "Vector",   "View",   "Views"};

const Names kViewProperties = {
    "align",    "allow",          "baseline",  "bind",      "blink",       "bpm",        "buffered-keys",
    "button",   "changes",        "class",     "columns",   "continuous",  "cx",         "cy",
    "disabled", "document",       "entry",     "files",     "fill",        "font",       "frame-rate",
    "height",   "href",           "key",       "label",     "language",    "line-width", "loading",
    "master-volume", "mute",      "on-click",  "on-drag",   "on-files",    "on-frame",   "on-input",
    "on-key",   "on-navigate",    "on-pointer", "on-run",   "on-shift-click", "on-submit", "original",
    "path",     "playing",        "projection", "proposed", "radius",      "read-only",  "referrerpolicy",
    "revision", "sandbox",        "scale",     "selected",  "source",      "src",        "stroke",
    "style",    "swing",          "target",    "timelines", "title",       "type",       "value",
    "volume",   "width",          "x",         "x1",        "x2",          "y",          "y1",
    "y2",
};

// Not a subset of kKeywords: style, styles and heads such as on-hover and when-printing are block
// heads without being keywords.
const Names kBlockHeads = {
    "app",     "command",  "def",        "elif",          "else",             "expand",          "export",
    "for",     "gui",      "if",         "implement",     "init",             "macro",           "match",
    "model",   "on-focus", "on-focus-visible", "on-hover", "pane",            "protocol",        "record",
    "rule",    "rules",    "server",     "split",         "style",            "styles",          "syntax",
    "terminal", "test",    "tui",        "variant",       "views",            "when",            "when-disabled",
    "when-printing", "when-width-above", "when-width-below", "with",        "workspace",
};

// Each names the standard module "std/" + prefix + ".tvn"; control, dicts,
// markup, results and strings are left out on purpose.
const Names kStandardSurfaces = {
    "animation",     "archive",       "arrangement",      "audio",          "cli",          "database",
    "fonts",         "grid",          "infix",            "instrument",     "math",         "music_builder",
    "music_catalog", "music_export",  "music_finder",     "music_practice", "music_program", "music_progressions",
    "music_theory",  "random",        "sort",             "input",          "llm",          "process",
    "ray3d",         "server",        "source",           "storage",        "testing",      "time",
    "tui",           "ui",            "vec3",             "vectors",        "workspace",
};

// Copied into LeafViewTags as it stands, without the sorting the other lists get, so the order
// here is the order callers see.
const Names kLeafViewTags = {"br", "input", "textarea"};

// Keyed by the builtin list's rows, whose names they take; the tests check
// that every syntax builtin has its row.
const std::vector<SyntaxBuiltin> kSyntaxBuiltins = {
    {builtinInfo(BuiltinId::SyntaxKind).name, "syntax.kind [value: Syntax] -> String", {"value: Syntax"},
     "Returns form, sequence, or the wrapped term kind."},
    {builtinInfo(BuiltinId::SyntaxHead).name, "syntax.head [form: Syntax] -> String", {"form: Syntax"},
     "Returns the head spelling of form syntax."},
    {builtinInfo(BuiltinId::SyntaxText).name, "syntax.text [term: Syntax] -> String", {"term: Syntax"},
     "Returns the decoded spelling or value text of term syntax."},
    {builtinInfo(BuiltinId::SyntaxTerms).name, "syntax.terms [form: Syntax] -> Vector<Syntax>", {"form: Syntax"},
     "Returns an immutable copy of a form's ordered terms."},
    {builtinInfo(BuiltinId::SyntaxChildren).name, "syntax.children [form: Syntax] -> Vector<Syntax>", {"form: Syntax"},
     "Returns an immutable copy of a form's child forms."},
    {builtinInfo(BuiltinId::SyntaxItems).name, "syntax.items [term: Syntax] -> Vector<Syntax>", {"term: Syntax"},
     "Returns the items of vector term syntax."},
    {builtinInfo(BuiltinId::SyntaxSequence).name, "syntax.sequence [value: Syntax] -> Vector<Syntax>", {"value: Syntax"},
     "Returns the values in spliceable sequence syntax."},
    {builtinInfo(BuiltinId::SyntaxSequenceOf).name, "syntax.sequence-of [forms: Vector<Syntax>] -> Syntax", {"forms: Vector<Syntax>"},
     "Constructs a spliceable syntax sequence from form syntax values."},
    {builtinInfo(BuiltinId::SyntaxSpan).name, "syntax.span [value: Syntax] -> Dict", {"value: Syntax"},
     "Returns the exact source module, byte offsets, lines, and columns."},
    {builtinInfo(BuiltinId::SyntaxIsIdentifier).name, "syntax.identifier? [value: Syntax] -> Bool", {"value: Syntax"},
     "Reports whether a syntax value is an identifier path."},
    {builtinInfo(BuiltinId::SyntaxIdentifier).name, "syntax.identifier [context: Syntax name: String] -> Syntax",
     {"context: Syntax", "name: String"}, "Constructs an identifier carrying the supplied lexical context."},
    {builtinInfo(BuiltinId::SyntaxLiteral).name, "syntax.literal [context: Syntax value: Any] -> Syntax", {"context: Syntax", "value: Any"},
     "Constructs nil, String, Bool, Int, or Float syntax in a lexical context."},
    {builtinInfo(BuiltinId::SyntaxFormOf).name, "syntax.form-of [head: Syntax terms: Vector<Syntax> children: Any] -> Syntax",
     {"head: Syntax", "terms: Vector<Syntax>", "children: Any"},
     "Constructs form syntax; children is sequence syntax or nil."},
    {builtinInfo(BuiltinId::SyntaxSameBinding).name, "syntax.same-binding? [left: Syntax right: Syntax] -> Bool",
     {"left: Syntax", "right: Syntax"}, "Compares identifier spelling and phase-1 lexical binding identity."},
    {builtinInfo(BuiltinId::SyntaxIntroduce).name, "syntax.introduce-at-call-site [context: Syntax value: Syntax] -> Syntax",
     {"context: Syntax", "value: Syntax"},
     "Explicitly gives introduced syntax the caller's lexical context for intentional capture."},
    {builtinInfo(BuiltinId::SyntaxError).name, "syntax.error [value: Syntax message: String] -> Never", {"value: Syntax", "message: String"},
     "Stops expansion with S0010 at the supplied syntax source."},
};

std::vector<std::string> listOf(Names names) {
  std::vector<std::string> list(names.begin(), names.end());
  sortedUnique(list);
  return list;
}

std::string_view trimmed(std::string_view s) { return unicode::trimSpace(s); }

// Splits at runs of ASCII white space and yields no empty words: " a  b " gives "a" and "b". The
// views point into the text passed in, which must outlive them.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f')) ++i;
    size_t start = i;
    while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f')) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Scans the text of each standard surface module and parses its macro heads, which is why
// sharedMetadata keeps the result.
SyntaxMetadata buildEditorSyntaxMetadata() {
  SyntaxMetadata m;
  // The base builtins and their leading-argument counts are columns of the
  // one builtin list.
  std::vector<std::string> builtins(std::begin(kBuiltinLikeForms), std::end(kBuiltinLikeForms));
  for (const BuiltinInfo& b : builtinTable()) {
    if (b.editorWord()) builtins.emplace_back(b.name);
    // Tested apart from editorWord, so a builtin that is not offered as a word can still have an
    // arity. A count of 0 leaves no entry.
    if (b.lead > 0) m.MultilineArities[std::string(b.name)] = b.lead;
  }
  for (std::string_view prefix : kStandardSurfaces) {
    std::string path = "std/" + std::string(prefix) + ".tvn";
    auto source = StandardModuleSource(path);
    // A prefix with no module text is passed over, and the rest of the vocabulary is still built.
    if (!source) continue;
    auto [names, arities] = standardSyntaxSurface(*source);
    for (const std::string& name : names) builtins.push_back(std::string(prefix) + "." + name);
    for (const auto& [name, arity] : arities) {
      // The arities cover every macro head the scan could read, exported or not, so those of
      // private macros are dropped here. The binary search relies on standardSyntaxSurface
      // returning its names sorted. An exported name "f" of "std/math.tvn" is entered as "math.f".
      if (std::binary_search(names.begin(), names.end(), name))
        m.MultilineArities[std::string(prefix) + "." + name] = arity;
    }
  }
  for (const DeclarationInfo& row : declarationTable())
    if (row.word) m.Declarations.emplace_back(row.head);
  sortedUnique(m.Declarations);
  m.Keywords = listOf(kKeywords);
  m.StructuralKeywords = listOf(kStructuralKeywords);
  m.Types = listOf(kTypes);
  m.ViewTags.assign(viewtags::kEditorViewTags.begin(), viewtags::kEditorViewTags.end());
  sortedUnique(m.ViewTags);
  m.ViewProperties = listOf(kViewProperties);
  m.BlockHeads = listOf(kBlockHeads);
  // The same name can come from more than one of the sources above, so duplicates go only once all
  // have been added.
  sortedUnique(builtins);
  m.Builtins = std::move(builtins);
  m.LeafViewTags.assign(kLeafViewTags.begin(), kLeafViewTags.end());
  return m;
}

const SyntaxMetadata& sharedMetadata() {
  // Built on the first call and kept for the life of the process; the language makes the
  // initialisation of a local static safe when threads race to it.
  static const SyntaxMetadata metadata = buildEditorSyntaxMetadata();
  return metadata;
}

// What one module contributes to a file's vocabulary.
struct moduleSyntax {
  // Macro names with their arities: macros holds those at the top level of the module, phaseMacros
  // those inside its syntax forms.
  std::map<std::string, int> macros;
  std::map<std::string, int> phaseMacros;
  // Which macros other modules may see, for plain and for syntax imports. No value means that no
  // export list was read and everything is visible, whereas an empty set hides everything.
  std::optional<std::set<std::string>> exports;
  std::optional<std::set<std::string>> syntaxExports;
  // Keys are the names the importing file uses, values the normalised paths of the modules they
  // come from. An import is keyed by module name and makes qualified names, a selection by the one
  // macro name it brings in unqualified.
  std::map<std::string, std::string> imports;
  std::map<std::string, std::string> selections;
  std::map<std::string, std::string> syntaxImports;
  std::map<std::string, std::string> syntaxSelections;
};

// A missing export list lets every name through.
bool allows(const std::optional<std::set<std::string>>& exports, const std::string& name) {
  return !exports || exports->contains(name);
}

void recordMacro(std::map<std::string, int>& into, const Form& form) {
  // macroArity gives a value only for a form whose second term is a one-part path, so terms[1]
  // exists here. A macro defined twice keeps the arity of the later definition.
  if (auto arity = macroArity(form)) into[form.terms[1].text] = *arity;
}

std::optional<std::set<std::string>> exportsOf(const Form& form) {
  auto names = parseExports(form);
  if (!names) return std::nullopt;
  return std::move(*names);
}

// Looks only at top-level forms and at the direct children of syntax and use forms. The path is
// that of the module itself and serves to resolve its relative imports. Nothing is loaded here:
// imported modules are recorded by path and left to the caller.
moduleSyntax summarise(const std::string& path, const Module& module) {
  moduleSyntax s;
  for (const Form& form : module.forms) {
    std::string_view head = form.Head();
    if (head == "macro") {
      recordMacro(s.macros, form);
    } else if (head == "export") {
      // A later export form replaces the set of an earlier one instead of adding to it; one that
      // does not parse leaves the set as it was.
      if (auto names = exportsOf(form)) s.exports = std::move(names);
    } else if (head == "syntax") {
      for (const Form& child : form.children) {
        if (child.Head() == "macro") recordMacro(s.phaseMacros, child);
        else if (child.Head() == "export") {
          if (auto names = exportsOf(child)) s.syntaxExports = std::move(names);
        }
      }
    } else if (head == "use") {
      // Tells the two import shapes apart: use syntax "path", with exactly three terms, is a
      // phase-1 import, and use "path" a runtime one. Any other shape is ignored.
      bool phaseOne = form.terms.size() == 3 && form.terms[1].kind == TermKind::Path && form.terms[1].text == "syntax" &&
                      form.terms[2].kind == TermKind::String;
      bool runtime = !phaseOne && form.terms.size() >= 2 && form.terms[1].kind == TermKind::String;
      if (!phaseOne && !runtime) continue;
      const std::string& written = form.terms[phaseOne ? 2 : 1].text;
      // Paths under "std/" are already complete; others are taken relative to the directory of the
      // importing module. A path that does not normalise drops the import along with its
      // selections.
      std::string joined = written.starts_with("std/") ? written : joinModulePath(moduleDirectory(path), written);
      auto resolved = normalizeModulePath(joined);
      if (!resolved) continue;
      (phaseOne ? s.syntaxImports : s.imports)[std::string(moduleName(*resolved))] = *resolved;
      for (const Form& child : form.children) {
        // A selected name is a child form made of a single one-part path and nothing else;
        // children of any other shape are skipped.
        if (child.terms.size() == 1 && child.children.empty() && child.terms[0].kind == TermKind::Path &&
            child.terms[0].parts().size() == 1)
          (phaseOne ? s.syntaxSelections : s.selections)[child.terms[0].text] = *resolved;
      }
    }
  }
  return s;
}

}  // namespace

void sortedUnique(std::vector<std::string>& list) {
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

bool sortedContains(const std::vector<std::string>& list, std::string_view text) {
  // Holds only for a list in ascending order, as sortedUnique leaves it. Comparing as views avoids
  // building a string for the text looked up.
  auto it = std::lower_bound(list.begin(), list.end(), text,
                             [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
  return it != list.end() && *it == text;
}

// The number of arguments a macro form declares, or nothing when the form has neither shape known
// here. A macro with a parameter vector has as many as the vector has items; one made of rules is
// judged by its first rule alone.
std::optional<int> macroArity(const Form& form) {
  const auto& t = form.terms;
  if (t.size() >= 3 && t[1].kind == TermKind::Path && t[1].parts().size() == 1 && t[2].kind == TermKind::Vector)
    return static_cast<int>(t[2].items.size());
  if (t.size() == 2 && t[1].kind == TermKind::Path && t[1].parts().size() == 1 && form.children.size() == 1 &&
      form.children[0].Head() == "rules" && !form.children[0].children.empty()) {
    const Form& rule = form.children[0].children[0];
    if (rule.terms.size() == 2 && rule.terms[1].kind == TermKind::Vector) {
      const auto& items = rule.terms[1].items;
      int n = static_cast<int>(items.size());
      // A trailing "..." is a mark and not an argument of its own: the pattern [a b ...] has three
      // items and gives 2. Elsewhere in the vector it is counted like any other item.
      if (n > 0 && items[n - 1].text == "...") --n;
      return n;
    }
  }
  return std::nullopt;
}

// Reads the exported names and macro arities of a module line by line, parsing only the macro
// heads and not the whole text. The names come back sorted and without duplicates; the arities are
// not limited to exported macros.
std::pair<std::vector<std::string>, std::map<std::string, int>> standardSyntaxSurface(std::string_view source) {
  std::vector<std::string> names;
  std::map<std::string, int> arities;
  bool inExport = false;
  size_t start = 0;
  while (start <= source.size()) {
    size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) nl = source.size();
    std::string_view line = source.substr(start, nl - start);
    start = nl + 1;
    std::string_view text = trimmed(line);
    // Skipped before inExport is touched, so a blank line or a comment, even one at the left
    // margin, does not end an export block.
    if (text.empty() || text.starts_with("#")) continue;
    bool indented = line.starts_with(" ");
    if (indented) {
      // In an export block the first word of each indented line is the name, and whatever follows
      // it is ignored. Indented lines elsewhere belong to bodies and are skipped.
      if (inExport) {
        auto w = words(text);
        if (!w.empty()) names.emplace_back(w[0]);
      }
      continue;
    }
    inExport = false;
    if (text == "export") {
      inExport = true;
    } else if (text.starts_with("export [") && text.ends_with("]")) {
      // Drops the eight characters of "export [" and the closing bracket: "export [a b]" is 12
      // long, so the 3 characters from offset 8 are kept, "a b". The shortest text that gets here,
      // "export []", leaves an empty view and no names.
      for (std::string_view w : words(text.substr(8, text.size() - 9))) names.emplace_back(w);
    } else if (text.starts_with("macro ")) {
      std::string wrapped(line);
      wrapped += "\n  nil\n";
      ParseResult parsed = Parse(wrapped);
      if (parsed.module && parsed.module->forms.size() == 1) {
        const Form& form = parsed.module->forms[0];
        if (form.terms.size() >= 3 && form.terms[1].kind == TermKind::Path && form.terms[2].kind == TermKind::Vector)
          arities[form.terms[1].text] = static_cast<int>(form.terms[2].items.size());
      }
    }
    if (nl == source.size()) break;
  }
  sortedUnique(names);
  return {std::move(names), std::move(arities)};
}

// Returns a copy, so a caller can add to it without changing the shared one.
SyntaxMetadata EditorSyntaxMetadata() { return sharedMetadata(); }

SyntaxMetadata EditorSyntaxMetadataForFiles(std::string_view file, const std::map<std::string, std::string>& files) {
  // Owns the parsed trees while the call below uses pointers into them. Each result has its own
  // allocation, so those pointers stay good when the vector grows.
  std::vector<std::unique_ptr<ParseResult>> kept;
  return EditorSyntaxMetadataForFiles(file, files, [&](const std::string&, const std::string& text) -> const Module* {
    kept.push_back(std::make_unique<ParseResult>(Parse(text)));
    return kept.back()->module ? &*kept.back()->module : nullptr;
  });
}

SyntaxMetadata EditorSyntaxMetadataForFiles(std::string_view file, const std::map<std::string, std::string>& files,
                                            const ModuleReader& read) {
  SyntaxMetadata m = EditorSyntaxMetadata();
  auto self = normalizeModulePath(file);
  // With no usable path for the file its imports cannot be resolved, so the base vocabulary is the
  // answer.
  if (!self) return m;
  // Every source under its normalised path, the two standard modules that
  // macros most often come from added when absent.
  std::map<std::string, const std::string*> sources;
  std::vector<std::string> standardTexts;
  // sources keeps pointers to these strings, so the vector must not reallocate. The room reserved
  // must cover every path in the loop below.
  standardTexts.reserve(2);
  for (const auto& [path, text] : files)
    if (auto normal = normalizeModulePath(path)) sources[*normal] = &text;
  for (std::string_view path : {std::string_view("std/control.tvn"), std::string_view("std/infix.tvn")}) {
    // A caller's own text for one of these modules wins. The try_emplace below also keeps one that
    // was given under another spelling of the same path.
    if (files.contains(std::string(path))) continue;
    if (auto text = StandardModuleSource(path)) {
      standardTexts.emplace_back(*text);
      sources.try_emplace(std::string(path), &standardTexts.back());
    }
  }
  // Only the file and the modules it names contribute, so only they are read.
  std::map<std::string, std::optional<moduleSyntax>> summaries;
  // Summarises a module on first request and remembers the outcome, including a failure, so read
  // is called at most once for a path. The pointers returned stay valid as more entries are added,
  // because std::map does not move its elements.
  auto summary = [&](const std::string& path) -> const moduleSyntax* {
    auto [it, fresh] = summaries.try_emplace(path);
    if (fresh) {
      auto source = sources.find(path);
      if (source != sources.end())
        if (const Module* module = read(path, *source->second)) it->second = summarise(path, *module);
    }
    return it->second ? &*it->second : nullptr;
  };
  const moduleSyntax* own = summary(*self);
  if (!own) return m;
  const moduleSyntax s = *own;
  auto add = [&](std::string name, int arity) {
    // The name is used as a key before it is moved into Builtins; the other order would file the
    // arity under a moved-from string. Since this overwrites, when a name is added twice the later
    // arity stands, also over one from the base vocabulary.
    m.MultilineArities[name] = arity;
    m.Builtins.push_back(std::move(name));
  };
  for (const auto& [name, arity] : s.macros) add(name, arity);
  for (const auto& [name, arity] : s.phaseMacros) add(name, arity);
  for (const auto& [alias, module] : s.imports) {
    // Only the macros of the imported module itself are taken. Its own imports are not followed,
    // so modules that import each other cause no endless walk.
    const moduleSyntax* target = summary(module);
    if (!target) continue;
    for (const auto& [name, arity] : target->macros)
      if (allows(target->exports, name)) add(alias + "." + name, arity);
  }
  for (const auto& [alias, module] : s.syntaxImports) {
    const moduleSyntax* target = summary(module);
    if (!target) continue;
    // A phase-1 import offers both kinds of macro, and where a name is in both the one from the
    // syntax form wins. Visibility is decided by syntaxExports, not by exports.
    std::map<std::string, int> all = target->macros;
    for (const auto& [name, arity] : target->phaseMacros) all[name] = arity;
    for (const auto& [name, arity] : all)
      if (allows(target->syntaxExports, name)) add(alias + "." + name, arity);
  }
  for (const auto& [name, module] : s.selections) {
    const moduleSyntax* target = summary(module);
    if (!target) continue;
    // A selected name that is no macro of the module, or is not exported, adds nothing.
    auto macro = target->macros.find(name);
    if (macro != target->macros.end() && allows(target->exports, name)) add(name, macro->second);
  }
  for (const auto& [name, module] : s.syntaxSelections) {
    const moduleSyntax* target = summary(module);
    if (!target) continue;
    // Same precedence as for phase-1 imports: the macro inside a syntax form first, then the
    // top-level one.
    auto macro = target->phaseMacros.find(name);
    if (macro == target->phaseMacros.end()) {
      macro = target->macros.find(name);
      if (macro == target->macros.end()) continue;
    }
    if (allows(target->syntaxExports, name)) add(name, macro->second);
  }
  // Restores the order of the base list, which the names added at the end have broken, and removes
  // repeats.
  sortedUnique(m.Builtins);
  return m;
}

std::span<const SyntaxBuiltin> SyntaxBuiltins() { return kSyntaxBuiltins; }

// Matches the full name exactly and returns null for an unknown one. The row belongs to the static
// table, so the pointer need not be freed.
const SyntaxBuiltin* syntaxBuiltin(std::string_view name) {
  for (const SyntaxBuiltin& row : kSyntaxBuiltins)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace tavrine::phase0
