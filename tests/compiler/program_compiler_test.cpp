// The compilation's function table: the declared functions' slots made as
// their bodies are lowered, and functions added meanwhile numbered after
// every declared one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/program_compiler.h"

namespace tavrine::compiler {
namespace {

bytecode::Function named(std::string name) {
  bytecode::Function f;
  f.Name = std::move(name);
  return f;
}

std::vector<std::string> names(const std::vector<bytecode::Function>& functions) {
  std::vector<std::string> out;
  for (const bytecode::Function& f : functions) out.push_back(f.Name);
  return out;
}

TEST(FunctionTable, FunctionsAddedWhileDeclaredSlotsAreLoweredComeAfterEveryDeclaredOne) {
  programCompiler program;
  program.beginDeclaredSlots(3);
  EXPECT_EQ(program.functionCount(), 4u);
  // A speculative lowering's closure, then dropped again.
  EXPECT_EQ(program.addFunction(named("dropped")), 4u);
  program.truncateFunctions(4);
  EXPECT_EQ(program.functionCount(), 4u);

  program.setFunction(1, named("one"));
  EXPECT_EQ(program.addFunction(named("closure of one")), 4u);
  program.setFunction(2, named("two"));
  const size_t mark = program.functionCount();
  EXPECT_EQ(program.addFunction(named("closure cut back")), 5u);
  program.truncateFunctions(mark);
  // Slot 3 is never lowered: it stays an empty function, as a slot made
  // up front would.
  EXPECT_EQ(program.addFunction(named("closure of the entry")), 5u);
  program.setFunction(0, named("$entry"));
  program.endDeclaredSlots();

  EXPECT_EQ(names(program.functions),
            (std::vector<std::string>{"$entry", "one", "two", "", "closure of one", "closure of the entry"}));
  EXPECT_EQ(program.functionCount(), 6u);
  EXPECT_EQ(program.addFunction(named("after")), 6u);
  EXPECT_EQ(program.functions.back().Name, "after");
}

TEST(FunctionTable, WithoutDeclaredSlotsTheTableIsTheFunctionsAlone) {
  programCompiler program;
  program.functions.emplace_back();
  EXPECT_EQ(program.addFunction(named("closure")), 1u);
  program.setFunction(0, named("$entry"));
  EXPECT_EQ(names(program.functions), (std::vector<std::string>{"$entry", "closure"}));
  program.truncateFunctions(1);
  EXPECT_EQ(names(program.functions), (std::vector<std::string>{"$entry"}));
}

}  // namespace
}  // namespace tavrine::compiler
