// Test modules: tests become Bool functions found back by name.
#include <gtest/gtest.h>

#include "core_harness.h"

namespace tavrine::compiler::testing {
namespace {

// Compiles test modules from in-memory sources and checks the failures reported for malformed
// ones, the list of tests found in valid ones, and the lookup of a compiled function by name. A
// listed test holds an index into the module's Functions, which is how the checks get from a test
// to its function. testError gives an empty string on success, so a source that compiles by
// mistake fails its comparison.
std::string testError(const std::string& source, const std::string& path = "main_test.tvn") {
  auto compiled = CompileTestsFilesContext(Cancellation(), path, filesOf({{"main_test.tvn", source}}));
  return compiled ? std::string() : compiled.error().text();
}

TEST(TestCompilation, Errors) {
  // Positions point at the faulty part: a missing name or body is reported at the test form, 1:1,
  // an empty or duplicate name at the name itself, column 6, after the five characters of `test `.
  const std::pair<const char*, std::string> cases[] = {
      {"def f [x]\n  x", "main_test.tvn:1:1: test module contains no test declarations"},
      {"test name\n  true", "main_test.tvn:1:1: test requires one String name and an indented body"},
      {"test \"a\" extra\n  true", "main_test.tvn:1:1: test requires one String name and an indented body"},
      {"test \"a\"", "main_test.tvn:1:1: test requires one String name and an indented body"},
      {"test \"\"\n  true", "main_test.tvn:1:6: test name must not be empty"},
      {"test \"a\"\n  true\ntest \"a\"\n  true", "main_test.tvn:3:6: duplicate test name a"},
  };
  for (const auto& [source, error] : cases) EXPECT_EQ(testError(source), error) << source;
  // An empty path leaves no path prefix in the message, just the position.
  EXPECT_EQ(testError("test \"a\"\n  true", ""), "1:1: invalid test module path");
  EXPECT_EQ(testError("test \"a\"\n  true", "x\\y"), "x\\y:1:1: invalid test module path");
  // Cancelled before compiling starts, so the valid source must not yield a module.
  Cancellation stopped;
  stopped.cancel();
  auto compiled = CompileTestsFilesContext(stopped, "main_test.tvn", filesOf({{"main_test.tvn", "test \"a\"\n  true"}}));
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().kind(), Failure::Kind::Cancelled);
}

TEST(TestCompilation, TestsBecomeFunctionsInSourceOrder) {
  auto compiled = CompileTestsFilesContext(
      Cancellation(), "main_test",
      filesOf({{"main_test.tvn", "def helper [x]\n  x\n\ntest \"first\"\n  = 1 1\n\ntest \"second\"\n  true"}}));
  if (!compiled) {
    FAIL() << compiled.error().text();
  }
  ASSERT_EQ(compiled->tests.size(), 2u);
  const CompiledTest& first = compiled->tests[0];
  EXPECT_EQ(first.Name, "first");
  EXPECT_EQ(first.Path, "main_test.tvn");
  EXPECT_EQ(first.Line, 4);
  EXPECT_EQ(first.Column, 6);
  EXPECT_EQ(compiled->module.Functions[first.Function].Name, "main_test.tvn::__tavrine_test_1");
  EXPECT_EQ(compiled->module.Functions[compiled->tests[1].Function].Name, "main_test.tvn::__tavrine_test_2");
  // Not pruned: the helper nobody calls is still there.
  EXPECT_TRUE(functionIndex("main_test.tvn::helper", compiled->module));
}

// A test whose body runs out of registers makes the module load again:
// each test is still listed once, by the function of the final load.
TEST(TestCompilation, ATestThatRunsOutOfRegistersIsListedOnce) {
  // Builds 40 calls of three arguments each, such as `(triple 7 "ab" [7])`, as elements of one
  // vector. The 40 in the test's own body must match this count.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += " (triple " + std::to_string(i) + " \"ab\" [" + std::to_string(i) + "])";
  const std::string source = "def triple [a: Int b: String c: Vector[Int]] -> Int\n  + a (+ (length b) (length c))\n\n"
                             "test \"small\"\n  = 1 1\n\ntest \"wide\"\n  let v [" + wide +
                             "]\n  = (length v) 40\n\ntest \"after\"\n  true";
  auto compiled = CompileTestsFilesContext(Cancellation(), "main_test", filesOf({{"main_test.tvn", source}}));
  if (!compiled) {
    FAIL() << compiled.error().text();
  }
  ASSERT_EQ(compiled->tests.size(), 3u);
  // The wide test stands between two small ones, so an entry listed twice would change the count
  // or shift `after` from its place.
  const char* names[] = {"small", "wide", "after"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(compiled->tests[i].Name, names[i]);
    EXPECT_EQ(compiled->module.Functions[compiled->tests[i].Function].Name,
              "main_test.tvn::__tavrine_test_" + std::to_string(i + 1));
  }
}

TEST(TestCompilation, MissingFunctionsAreNamedQuoted) {
  // An empty module has no functions, so any lookup in it must fail.
  bytecode::Module m;
  auto index = functionIndex("main.tvn::init", m);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().text(), "compiled application function \"main.tvn::init\" is missing");
}

}  // namespace
}  // namespace tavrine::compiler::testing
