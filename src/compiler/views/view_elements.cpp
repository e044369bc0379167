// A view element becomes one MAKE_VIEW: a descriptor constant naming the
// tag and the properties, a view-assembly vector of the property values,
// compiled here, and one of the children, each compiled as a function of
// its own so that a large tree never exhausts this function's registers.
#include <string>
#include <unordered_set>
#include <vector>

#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/views/view_forms.h"
#include "phase0/style/style_sugar.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// The tag and the property names, NUL between each two.
std::string viewDescriptor(const std::string& tag, const std::vector<viewProperty>& properties) {
  // A box with class and id gives box, NUL, class, NUL, id. The names stand in the order of the
  // value vector, so both must be built from the same property list.
  std::string text = tag;
  for (const viewProperty& p : properties) {
    text += '\0';
    text += p.name->text;
  }
  return text;
}

}  // namespace

// Sorts terms and body lines into properties and children, lowers the properties, emits their
// values in this function's registers, and emits the children last. Property values are therefore
// evaluated before any child is called.
Expected<Reg> functionBuilder::compileViewBuilder(const Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  const Term& head = form.terms.front();
  if (head.text == "br" && (form.terms.size() > 1 || !form.children.empty()))
    return fail(form.span, "br does not accept properties or children");

  viewForms made;
  std::vector<viewProperty> written;
  std::vector<expression> children;
  // A keyword takes the next term as its value, whatever that term is; a term not so taken is a
  // child. In `box :id "a" "hi"`, :id gets "a" and "hi" becomes a child.
  for (size_t i = 1; i < form.terms.size(); ++i) {
    const Term& t = form.terms[i];
    if (t.kind != TermKind::Keyword) {
      children.push_back(expression{&t, nullptr});
      continue;
    }
    if (i + 1 == form.terms.size()) return fail(t.span, "view property :" + t.text + " requires a value");
    written.push_back(viewProperty{&t, expression{&form.terms[i + 1], nullptr}});
    ++i;
  }
  for (const Form& line : form.children) {
    if (line.terms.empty() || line.terms.front().kind != TermKind::Keyword) {
      children.push_back(expression{nullptr, &line});
      continue;
    }
    const Term& keyword = line.terms.front();
    // Style lines are tried before the plain shapes, so the expansion wins for a line that fits
    // both. The new form is moved into `made` because the property keeps a pointer to it, which
    // must hold until the value is compiled.
    if (phase0::StyleRewrite style = phase0::ExpandStyleProperty(&line); style.handled) {
      if (style.error) return fail(style.error->span, style.error->message);
      Form& value = made.form();
      value = std::move(*style.form);
      written.push_back(viewProperty{&keyword, expression{nullptr, &value}});
    } else if (line.terms.size() == 2 && line.children.empty()) {
      written.push_back(viewProperty{&keyword, expression{&line.terms[1], nullptr}});
    } else if (line.terms.size() == 1 && line.children.size() == 1) {
      written.push_back(viewProperty{&keyword, expression{nullptr, &line.children.front()}});
    } else {
      // Reached with no value, with several, or with values both beside and below the keyword.
      return fail(line.span, "view property :" + keyword.text + " requires exactly one value");
    }
  }

  auto properties = lowerViewProperties(written, made);
  if (!properties) return std::unexpected(properties.error());

  std::unordered_set<std::string> seen;
  std::vector<Reg> values;
  values.reserve(properties->size());
  for (const viewProperty& p : *properties) {
    // Tested after lowering, so a name is caught whether it repeats within the head line, between
    // head and body, or only in the lowered list.
    if (!seen.insert(p.name->text).second) return fail(p.name->span, "duplicate view property " + p.name->text);
    auto r = compileExpressionTail(p.value.term, p.value.form, false);
    if (!r) return r;
    values.push_back(*r);
  }
  // The values may lie in scattered registers, while MAKE_VECTOR reads one unbroken run.
  auto window = copyRegisterWindow(values, form.span);
  if (!window) return window;
  auto props = allocateRegister(form.span);
  if (!props) return props;
  forgetRegisterMetadata(*this, *props);
  setKind(*props, valueKind::Vector);
  emit(Opcode::MAKE_VECTOR, *props, *window, 1, static_cast<int32_t>(values.size()), form.span);

  auto kids = compileIsolatedViewVector(children, "view", form.span);
  if (!kids) return kids;

  const int32_t descriptor = addConstant(bytecode::Constant::string(viewDescriptor(head.text, *properties)));
  auto view = allocateRegister(form.span);
  if (!view) return view;
  forgetRegisterMetadata(*this, *view);
  setKind(*view, valueKind::View);
  emit(Opcode::MAKE_VIEW, *view, *props, *kids, descriptor, form.span);
  return *view;
}

}  // namespace tavrine::compiler
