// Test modules: each top-level `test "name"` becomes a Bool function of no
// parameters, found back by name in the assembled module.
#include <memory>
#include <set>

#include "compiler/assembly/syntax_helpers.h"
#include "compiler/compile.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/quote.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::TermKind;

// Ties a test's declared name to the function generated for it. The function name can become an
// index only once the module is assembled, so collectTests fills these and
// CompileTestsFilesContext resolves them after the compile.
struct pendingTest {
  std::string name;
  std::string function;  // qualified name of the generated function
  std::string path;
  int64_t line = 0;
  int64_t column = 0;
};

// `and (X) true`: the test's value must be a Bool.
Form boolCheck(Form last) {
  // The span is copied first because `last` is moved into the group below, while the later terms
  // still need its position.
  Span span = last.span;
  Form check;
  check.span = span;
  check.terms.push_back(pathTerm("and", span));
  Term group;
  group.kind = TermKind::Group;
  group.span = span;
  group.expr = phase0::makeForm(std::move(last));
  check.terms.push_back(std::move(group));
  Term yes;
  yes.kind = TermKind::Bool;
  yes.text = "true";
  yes.span = span;
  check.terms.push_back(std::move(yes));
  return check;
}

// Builds the terms `def`, the generated name, an empty parameter vector and a Bool result
// annotation, then clones the body under them. The caller must already have checked that the test
// has two terms and at least one child, since terms[1] and children.back() are read unchecked.
Form testFunction(Form& test, const std::string& name) {
  Form out;
  out.span = test.span;
  out.terms.push_back(pathTerm("def", test.span));
  out.terms.push_back(pathTerm(name, test.terms[1].span));
  Term parameters;
  parameters.kind = TermKind::Vector;
  parameters.span = test.span;
  out.terms.push_back(std::move(parameters));
  Term result;
  result.kind = TermKind::ReturnAnnotation;
  result.text = "Bool";
  result.details().typeName.push_back("Bool");
  result.span = test.span;
  out.terms.push_back(std::move(result));
  // Stops one short of the end, because the last form is the test's value and goes through
  // boolCheck. With three children, 0 and 1 are cloned as they are and 2 is wrapped.
  for (size_t i = 0; i + 1 < test.children.size(); ++i) out.children.push_back(phase0::cloneForm(test.children[i]));
  out.children.push_back(boolCheck(phase0::cloneForm(test.children.back())));
  return out;
}

Expected<void> collectTests(const std::string& path, linkedUnit& unit, const phase0::Module& parsed,
                            std::vector<pendingTest>& pending) {
  // The new list is built aside and replaces unit.forms only at the end, so an error return leaves
  // the unit's own list as it was.
  std::vector<Form*> forms;
  std::set<std::string> names;
  for (Form* form : unit.forms) {
    if (form->Head() != "test") {
      forms.push_back(form);
      continue;
    }
    if (form->terms.size() != 2 || form->terms[1].kind != TermKind::String || form->children.empty())
      return std::unexpected<Failure>(sourceError(path, form->span, "test requires one String name and an indented body"));
    const Term& name = form->terms[1];
    if (name.text.empty()) return std::unexpected<Failure>(sourceError(path, name.span, "test name must not be empty"));
    if (!names.insert(name.text).second)
      return std::unexpected<Failure>(sourceError(path, name.span, "duplicate test name " + name.text));
    // Numbered from the tests gathered so far: the first is `__tavrine_test_1`, the second
    // `__tavrine_test_2`. The declared name is a free String, so it is kept for reports and not
    // used as an identifier.
    std::string generated = fillMessage("__tavrine_test_%s", {std::to_string(pending.size() + 1)});
    Form& made = unit.newForm();
    made = testFunction(*form, generated);
    forms.push_back(&made);
    // The path and `::` prefix must match the way the assembled module names its functions,
    // because functionIndex compares the whole string.
    pending.push_back(pendingTest{name.text, path + "::" + generated, path, name.span.start.line, name.span.start.column});
  }
  if (pending.empty())
    return std::unexpected<Failure>(sourceError(path, parsed.span, "test module contains no test declarations"));
  // A plain `nil` is placed after all other forms, so the module ends in a value of its own and
  // not in a generated definition. It takes the span of the whole module, having no source text.
  Form& tail = unit.newForm();
  tail.span = parsed.span;
  Term nil;
  nil.kind = TermKind::Nil;
  nil.text = "nil";
  nil.span = parsed.span;
  tail.terms.push_back(std::move(nil));
  forms.push_back(&tail);
  unit.forms = std::move(forms);
  return {};
}

}  // namespace

// A linear search that returns the first function whose full name is equal; a missing name is a
// failure, not an index out of range.
Expected<uint32_t> functionIndex(const std::string& name, const bytecode::Module& module) {
  for (size_t i = 0; i < module.Functions.size(); ++i)
    if (module.Functions[i].Name == name) return static_cast<uint32_t>(i);
  return std::unexpected(Failure::plain("compiled application function " + quote(name) + " is missing"));
}

Expected<CompiledTests> CompileTestsFilesContext(const Cancellation& context, const std::string& path,
                                                 const SourceFiles& files) {
  if (context.stopped()) return std::unexpected(Failure::cancelled(context.state()));
  auto normalised = normalizeModulePath(path);
  if (!normalised) return std::unexpected<Failure>(sourceError(path, Span{}, "invalid test module path"));
  std::vector<pendingTest> pending;
  // The hook captures `pending` by reference and fills it while compileFilesContext runs, so the
  // list is complete only after that call has returned.
  EntryHook hook = [&](const std::string& entry, linkedUnit& unit, phase0::Module& parsed,
                       const unitTable&) -> Expected<void> {
    // A program loaded again lists its tests again.
    pending.clear();
    return collectTests(entry, unit, parsed, pending);
  };
  auto module = compileFilesContext(context, *normalised, files, hook);
  if (!module) return std::unexpected(module.error());
  CompiledTests out;
  // Results keep the order of declaration, and cancellation is checked again before each lookup.
  for (const pendingTest& test : pending) {
    if (context.stopped()) return std::unexpected(Failure::cancelled(context.state()));
    auto index = functionIndex(test.function, *module);
    if (!index) return std::unexpected(index.error());
    out.tests.push_back(CompiledTest{test.name, *index, test.path, test.line, test.column});
  }
  // Moved last, since functionIndex reads the module's function table throughout the loop.
  out.module = std::move(*module);
  return out;
}

}  // namespace tavrine::compiler
