/*
 * Turns small in-memory programs into expanded modules and into strings that tests can compare. A
 * loader parses the entry module, follows its imports recursively and lists each module after the
 * ones it imports; that list goes to the macro expander, whose outcome is stored as either units
 * or diagnostics. The units hold raw pointers into parse trees, so each loaded unit also carries a
 * shared pointer to its own tree. Source output clones the forms before rendering, while bound
 * output walks them in place and renumbers the binding ids.
 */
#include "expander/expansion_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/render.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

// "std/infix" becomes "std/infix.tvn" and "lib.tvn" stays as it is. The size test comes first
// because size() - 4 would wrap around for shorter names.
std::string modulePath(const std::string& text) {
  std::string path = text;
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tvn") != 0) path += ".tvn";
  return path;
}

// "std/infix.tvn" gives "infix". Without a slash, rfind returns npos and adding 1 wraps to 0, so
// the whole path is used. The path must already end in the four-character extension, which
// modulePath sees to.
std::string aliasOf(const std::string& path) {
  std::string alias = path.substr(path.rfind('/') + 1);
  return alias.substr(0, alias.size() - 4);
}

// Accepts names in a vector, as in `export [a b]`, and names on indented lines, one per line; the
// set merges both.
std::set<std::string> exportNames(const Form& form) {
  std::set<std::string> names;
  if (form.terms.size() == 2)
    for (const Term& t : form.terms[1].items) names.insert(t.text);
  for (const Form& child : form.children)
    if (!child.terms.empty()) names.insert(child.terms[0].text);
  return names;
}

class Loader {
 public:
  explicit Loader(const fileList& files) {
    for (const auto& [path, text] : files) texts_[path] = text;
  }

  // `runtime` is true when this route from the entry uses plain imports only; one `use syntax`
  // makes it false for what is loaded below.
  void load(const std::string& path, bool runtime) {
    if (auto seen = index_.find(path); seen != index_.end()) {
      // A module first reached through a syntax import may be reached again through a plain one.
      // It is then upgraded in place, not parsed twice, and is never downgraded.
      if (runtime && !units_[seen->second].runtime) markRuntime(path);
      return;
    }
    std::shared_ptr<const ParseResult> parsed;
    // The test's own files are looked up first, so they can stand in for a standard module of the
    // same path.
    if (auto it = texts_.find(path); it != texts_.end()) {
      parsed = std::make_shared<ParseResult>(Parse(it->second));
    } else if (auto standard = LookupStandardModule(path)) {
      // The empty deleter makes this a non-owning handle: the standard module keeps its parse
      // result, and dropping the unit must not delete it.
      parsed = std::shared_ptr<const ParseResult>(standard->parsed, [](const ParseResult*) {});
    } else {
      ADD_FAILURE_AT(__FILE__, __LINE__);
      return;
    }
    for (const Diagnostic& d : parsed->diagnostics) fmt::print(stderr, "{}: {}\n", path, d.Error());
    moduleUnit unit;
    unit.name = path;
    unit.runtime = runtime;
    // The form pointers collected below point into this tree, so it has to travel with the unit
    // when the loader gives it away.
    unit.storage.push_back(parsed);
    for (const Form& form : parsed->module->forms) {
      const std::string_view head = form.Head();
      if (head == "use") {
        // `use syntax "x"` has three terms and `use "x"` has two; the path is last in both.
        const bool syntax = form.terms.size() == 3;
        const std::string target = modulePath(form.terms.back().text);
        // The recursive call appends the target before this unit is appended at the end, which
        // gives the load order. `unit` is a local, so growth of units_ meanwhile cannot invalidate
        // it.
        load(target, runtime && !syntax);
        (syntax ? unit.syntaxImports : unit.imports)[aliasOf(target)] = target;
        for (const Form& child : form.children)
          (syntax ? unit.syntaxSelections : unit.selections)[child.terms[0].text] =
              selectedImport{target, child.terms[0].text, child.terms[0].span};
        uses_[path].push_back({target, !syntax});
      } else if (head == "export") {
        unit.exports = exportNames(form);
      } else if (head == "syntax") {
        for (const Form& child : form.children) {
          if (child.Head() == "export") unit.syntaxExports = exportNames(child);
          else unit.syntaxForms.push_back(&child);
        }
      } else {
        unit.forms.push_back(&form);
      }
    }
    index_[path] = units_.size();
    units_.push_back(std::move(unit));
  }

  std::vector<moduleUnit> take() { return std::move(units_); }

 private:
  // The flag is set before the imports are followed, so a shared dependency is visited once. If
  // `a` was loaded for syntax and plainly uses `b`, a later plain import of `a` marks both; syntax
  // imports are not followed.
  void markRuntime(const std::string& path) {
    units_[index_[path]].runtime = true;
    for (const auto& [target, plain] : uses_[path])
      if (plain && !units_[index_[target]].runtime) markRuntime(target);
  }

  std::map<std::string, std::string> texts_;
  std::map<std::string, size_t> index_;
  std::map<std::string, std::vector<std::pair<std::string, bool>>> uses_;
  std::vector<moduleUnit> units_;
};

class BoundRenderer {
 public:
  std::string forms(const std::vector<const Form*>& forms) {
    std::string out;
    for (const Form* f : forms) block(out, *f, 0);
    return out;
  }

 private:
  void block(std::string& out, const Form& f, int indent) {
    out.append(static_cast<size_t>(indent), ' ');
    terms(out, f);
    out += '\n';
    for (const Form& child : f.children) block(out, child, indent + 2);
  }

  void terms(std::string& out, const Form& f) {
    for (size_t i = 0; i < f.terms.size(); ++i) {
      if (i) out += ' ';
      term(out, f.terms[i]);
    }
  }

  // Groups, vectors and interpolated strings are walked here instead of going to the plain
  // renderer, so that names nested in them also get their "#n".
  void term(std::string& out, const Term& t) {
    switch (t.kind) {
      case TermKind::Group:
        out += '(';
        if (t.expr) terms(out, *t.expr);
        out += ')';
        break;
      case TermKind::Vector:
        out += '[';
        for (size_t i = 0; i < t.items.size(); ++i) {
          if (i) out += ' ';
          term(out, t.items[i]);
        }
        out += ']';
        break;
      case TermKind::String:
        if (t.stringParts().empty()) {
          out += renderTermMode(t);
          break;
        }
        out += '"';
        for (const StringPart& part : t.stringParts()) {
          if (!part.expr) {
            out += escapeStringText(part.text);
            continue;
          }
          out += '{';
          terms(out, *part.expr);
          out += '}';
        }
        out += '"';
        break;
      default:
        out += renderTermMode(t);
        break;
    }
    if (t.binding() == 0) return;
    // The size is read before insertion, so a new id takes the next number and a known id keeps
    // its own: ids 40, 12, 40 print as #1, #2, #1.
    auto [at, fresh] = numbers_.try_emplace(t.binding(), numbers_.size() + 1);
    out += '#' + std::to_string(at->second);
  }

  std::map<ScopeID, size_t> numbers_;
};

}  // namespace

// Needs at least one file. Files that no import reaches are not loaded and do not appear in the
// result.
std::vector<moduleUnit> loadUnits(const fileList& files) {
  Loader loader(files);
  loader.load(files.front().first, true);
  return loader.take();
}

std::string renderBound(const std::vector<const Form*>& forms) { return BoundRenderer().forms(forms); }

const moduleUnit* expansion::unit(const std::string& module) const {
  for (const moduleUnit& u : units)
    if (u.name == module) return &u;
  return nullptr;
}

std::string expansion::source(const std::string& module) const {
  const moduleUnit* u = unit(module);
  if (!u) return "(no module " + module + ")";
  std::vector<Form> copies;
  for (const Form* f : u->forms) copies.push_back(cloneForm(*f));
  return renderForms(copies);
}

std::string expansion::bound(const std::string& module) const {
  const moduleUnit* u = unit(module);
  return u ? renderBound(u->forms) : "(no module " + module + ")";
}

std::string expansion::error() const {
  if (diagnostics.empty()) return "";
  const Diagnostic& d = diagnostics.front();
  return fmt::format("{} {}:{}:{}: {}", d.code, d.path, d.primary.start.line, d.primary.start.column, d.message);
}

expansion expandFiles(const fileList& files, const ExpansionServices* services) {
  expansion out;
  auto result = expandModuleMacrosTraced(loadUnits(files), &out.trace, services);
  if (result) out.units = std::move(*result);
  else out.diagnostics = std::move(result.error());
  return out;
}

expansion expandText(const std::string& text, const ExpansionServices* services) {
  return expandFiles({{"main.tvn", text}}, services);
}

// An error takes the place of the rendered module, so one expected string serves both outcomes.
// Line numbers in expected errors must count the prelude's lines.
void expectExpansions(const std::vector<expansionCase>& cases, const std::string& prelude, bool bound) {
  for (const expansionCase& c : cases) {
    const expansion e = expandText(prelude + c.text);
    const std::string got = !e.ok() ? e.error() : bound ? e.bound("main.tvn") : e.source("main.tvn");
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace tavrine::expander::testing
