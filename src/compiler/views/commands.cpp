// `command` with its four field lines becomes the tagged dictionary that
// the runtime recognises: the model, the task to run and the two handlers
// of its result, always in that order.
#include <array>
#include <string>
#include <string_view>

#include "compiler/lowering/lowering_support.h"
#include "compiler/views/view_forms.h"

namespace tavrine::compiler {

namespace {

// A name's position here is its slot below, so reordering the names would also move the
// dictionary's fields and the test of :run, which reads slot 1.
constexpr std::array<std::string_view, 4> kCommandFields{"model", "run", "ok", "error"};

}  // namespace

Expected<Reg> functionBuilder::compileCommand(const phase0::Form& form) {
  viewNesting nesting;
  if (auto deep = nesting.check(*this, form); !deep) return std::unexpected(deep.error());
  if (form.terms.size() != 1 || form.children.size() != kCommandFields.size())
    return fail(form.span, "command requires :model, :run, :ok, and :error");

  // Values are compiled in written order but stored by slot, so the lines may come in any order:
  // an :ok line written first still lands in slot 2.
  std::array<std::optional<Reg>, kCommandFields.size()> values;
  for (const phase0::Form& line : form.children) {
    if (line.terms.empty() || line.terms.front().kind != phase0::TermKind::Keyword)
      return fail(line.span, "command fields begin with :model, :run, :ok, or :error");
    const std::string& name = line.terms.front().text;
    size_t slot = 0;
    while (slot < kCommandFields.size() && kCommandFields[slot] != name) ++slot;
    if (slot == kCommandFields.size()) return fail(line.span, "unknown command field :" + name);
    // With exactly four lines, none unknown and none repeated, each slot is filled once the loop
    // ends, which is why the values are dereferenced below without a test.
    if (values[slot]) return fail(line.span, "duplicate command field :" + name);
    auto value = compileKeywordValue(line, "command field");
    if (!value) return value;
    values[slot] = *value;
  }
  // Untyped passes because nothing is known of the value yet; a known kind other than Task stops
  // compilation.
  const valueKind run = kindOf(*values[1]);
  if (run != valueKind::Untyped && run != valueKind::Task) return fail(form.span, "command :run must be a Task");

  std::array<runtimeField, kCommandFields.size()> fields;
  for (size_t i = 0; i < fields.size(); ++i) fields[i] = runtimeField{std::string(kCommandFields[i]), *values[i]};
  auto command = makeRuntimeDictionary("command", fields, form.span);
  if (!command) return command;
  forgetRegisterMetadata(*this, *command);
  return *command;
}

}  // namespace tavrine::compiler
