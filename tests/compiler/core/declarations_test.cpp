// Declarations and protocols: shapes, duplicates, type names and headers;
// every error in the entry module's path.
#include <gtest/gtest.h>

#include <string>

#include "core_harness.h"

namespace tavrine::compiler::testing {
namespace {

// One row of a table of programs. The label is what a failed row prints, so rows can share an
// assertion and still be told apart.
struct errorCase {
  const char* what;
  fileList files;
  // Compared in full, with module path, line and column, so a changed position fails as surely as
  // changed wording. An empty string means that the program must compile.
  std::string error;
};

// Runs the rows through compileError, whose result is empty on success. The checks are EXPECTs, so
// one failing row does not hide the rows after it.
void expectErrors(const std::vector<errorCase>& cases) {
  for (const auto& c : cases) {
    std::string error = compileError(c.files);
    // EXPECT_TRUE expands to an if/else of its own with the inner else already taken, so the else
    // below pairs with this if.
    if (c.error.empty()) EXPECT_TRUE(error.empty()) << c.what << ": " << error;
    else EXPECT_EQ(error, c.error) << c.what;
  }
}

// A schema's short lists are searched and its longer ones indexed: a field
// is found, and a field written twice refused, on either side of the change.
TEST(Declarations, FieldsAreFoundAndRefusedTwiceAtEveryLength) {
  // 7, 8 and 9 go up one field at a time, while 1 and 12 lie further out on either side.
  for (size_t n : {1, 7, 8, 9, 12}) {
    std::string record = "record R\n";
    for (size_t i = 0; i < n; ++i) record += "  f" + std::to_string(i) + ": Int\n";
    const std::string last = "f" + std::to_string(n - 1);
    // Reading f0 and the last field in one function checks lookup at both ends of the list. With n
    // = 1 both are f0.
    EXPECT_EQ(compileError({{"main.tvn", record + "def g [r: R] -> Int\n  + r.f0 r." + last + "\n1"}}), "") << n;
    // The last field is the nearest possible duplicate and f0 the farthest, so a search that
    // stopped short at either end would let one of them through.
    for (const std::string& again : {last, std::string("f0")})
      EXPECT_EQ(compileError({{"main.tvn", record + "  " + again + ": Int\n1"}}),
                "main.tvn:" + std::to_string(n + 2) + ":3: duplicate record field " + again)
          << n << " " << again;
  }
}

// Lines and columns count from 1. A fault in the shape of a whole declaration is placed at its
// keyword, 1:1, while a fault in a field, case or parameter is placed at that part.
TEST(Declarations, ConstantsRecordsVariantsAndHeaders) {
  // Some positions are coarser than the fault. In `record R<t>` column 8 is the R, because a name
  // and its type parameters are located together. In `def f [x [x y]]` column 10 is the bracket of
  // the inner pattern, not the second x at column 11. A dotted type such as a.Box is reported by
  // its first part, a. The last row shows that a fault in an imported declaration carries that
  // module's path, not the entry's.
  expectErrors({
      {"const without value", {{"main.tvn", "const x\n1"}}, "main.tvn:1:1: const requires exactly one value"},
      {"const with two children", {{"main.tvn", "const x\n  1\n  2\n1"}}, "main.tvn:1:1: const requires exactly one value"},
      {"dotted const name", {{"main.tvn", "const a.b 1\n1"}}, "main.tvn:1:1: const requires a simple name and exactly one value"},
      {"record without fields", {{"main.tvn", "record R\n1"}}, "main.tvn:1:1: record requires a name and fields"},
      {"variant without cases", {{"main.tvn", "variant V\n1"}}, "main.tvn:1:1: variant requires a name and cases"},
      {"field shape", {{"main.tvn", "record R\n  x\n1"}}, "main.tvn:2:3: record fields use name: Type"},
      {"field twice", {{"main.tvn", "record R\n  x: Int\n  x: Int\n1"}}, "main.tvn:3:3: duplicate record field x"},
      {"unknown field type", {{"main.tvn", "record R\n  x: Mystery\n1"}}, "main.tvn:2:3: unknown record field type Mystery"},
      {"dotted field type", {{"main.tvn", "record R\n  x: a.Box\n1"}}, "main.tvn:2:3: unknown record field type a"},
      {"case shape", {{"main.tvn", "variant V\n  A b c\n1"}}, "main.tvn:2:3: variant cases use Case or Case value: Type"},
      {"reserved case", {{"main.tvn", "variant V\n  Ok\n1"}}, "main.tvn:2:3: Ok is reserved by Result"},
      {"payload shape", {{"main.tvn", "variant V\n  A 5\n1"}}, "main.tvn:2:5: variant payload uses name: Type"},
      {"unknown payload type", {{"main.tvn", "variant V\n  A x: Nope\n1"}}, "main.tvn:2:5: unknown variant payload type Nope"},
      {"lower-case type parameter", {{"main.tvn", "record R<t>\n  x: t\n1"}},
       "main.tvn:1:8: generic type parameters must begin with an uppercase letter"},
      {"shadowing type parameter", {{"main.tvn", "def f<Int> [x]\n  x\n1"}},
       "main.tvn:1:5: generic type parameter shadows built-in type Int"},
      {"repeated type parameter", {{"main.tvn", "variant V<T,T>\n  A x: T\n1"}},
       "main.tvn:1:9: duplicate generic type parameter T"},
      {"def without body", {{"main.tvn", "def f [x]\n1"}}, "main.tvn:1:1: def requires a name, parameter vector, and body"},
      {"def alone", {{"main.tvn", "def\n1"}}, "main.tvn:1:1: def requires a name, parameter vector, and body"},
      {"duplicate parameter", {{"main.tvn", "def f [x x]\n  x\n1"}}, "main.tvn:1:10: duplicate parameter x"},
      {"parameter twice through a pattern", {{"main.tvn", "def f [x [x y]]\n  x\n1"}}, "main.tvn:1:10: duplicate parameter x"},
      {"nested pattern", {{"main.tvn", "def f [[a [b]]]\n  a\n1"}},
       "main.tvn:1:8: destructuring parameters must contain simple names"},
      {"empty pattern", {{"main.tvn", "def f [[]]\n  1\n1"}}, "main.tvn:1:8: destructuring parameter cannot be empty"},
      {"literal parameter", {{"main.tvn", "def f [1]\n  1\n1"}},
       "main.tvn:1:8: function parameters must be names or vector patterns"},
      {"declarations only", {{"main.tvn", "def f [x]\n  x"}},
       "main.tvn:1:1: compiled input requires an entry expression after its definitions"},
      {"nothing at all", {{"main.tvn", ""}}, "main.tvn:1:1: compiled input requires an entry expression after its definitions"},
      {"errors about a declaration point into its own module",
       {{"main.tvn", "use \"lib\"\n1"}, {"lib.tvn", "record R\n  x: Nope"}}, "lib.tvn:2:3: unknown record field type Nope"},
  });
}

// These programs must compile but are not run. Each ends in the expression 1, since a program of
// declarations alone is refused for want of an entry expression.
TEST(Declarations, TypeParametersAndLaterTypesAreAccepted) {
  // Records may name variants declared after them; Result is no built-in
  // here, and a type parameter reads as Any inside its declaration.
  for (const char* program : {"record R\n  s: Shape\nvariant Shape\n  Dot\n1",
                              "record Box<Result>\n  x: Result\n1",
                              "record Box<T>\n  x: T\n1",
                              "record Box<T>\n  x: Int\nrecord Holder\n  b: Box[Int]\n1"}) {
    // The programs differ only in their declarations, so the text itself serves as the label when
    // one fails.
    std::string error = compileError({{"main.tvn", program}});
    EXPECT_TRUE(error.empty()) << program << ": " << error;
  }
}

// Covers the shape of a protocol, the shape of an implement block, and the match between the two:
// known methods, no repeats, equal parameter counts and nothing missing.
TEST(Declarations, ProtocolsAndImplementations) {
  const char* describe = "protocol Describe\n  describe [x] -> String\n";
  // The prefix is turned into a std::string first, because a const char* takes part in + here only
  // once one side is a string.
  auto with = [&](std::string rest) { return fileList{{"main.tvn", std::string(describe) + rest}}; };
  // The parameter count error points at the vector: in `  describe [x y]` the bracket is column
  // 12. A missing method has no text of its own to point at, so the implement line is given
  // instead. The two rows with an empty error declare the same method or protocol name in
  // different modules, which is allowed, whereas two protocols of one module may not share a
  // method.
  expectErrors({
      {"protocol shape", {{"main.tvn", "protocol P\n1"}}, "main.tvn:1:1: protocol requires a name and methods"},
      {"method with empty vector", {{"main.tvn", "protocol P\n  m []\n1"}},
       "main.tvn:2:3: protocol methods require a name and non-empty parameter vector"},
      {"method with a body", {{"main.tvn", "protocol P\n  m [x]\n    x\n1"}},
       "main.tvn:2:3: protocol methods require a name and non-empty parameter vector"},
      {"same method in two protocols", with("protocol Other\n  describe [y]\n1"),
       "main.tvn:4:3: duplicate protocol method describe"},
      {"duplicate method across modules",
       {{"main.tvn", "use \"lib\"\nprotocol P\n  show [x]\n1"}, {"lib.tvn", "protocol Q\n  show [x]"}}, ""},
      {"implement shape", with("implement Describe\n  describe [x]\n    x\n1"),
       "main.tvn:3:1: implement requires a protocol, a type, and method bodies"},
      {"unknown protocol", with("implement Nothing Int\n  describe [x]\n    x\n1"), "main.tvn:3:11: unknown protocol Nothing"},
      {"method shape", with("implement Describe Int\n  describe [x]\n1"),
       "main.tvn:4:3: implementation methods require a name, parameters, and body"},
      {"unknown method", with("implement Describe Int\n  describe [x]\n    x\n  shout [x]\n    x\n1"),
       "main.tvn:6:3: unknown Describe method shout"},
      {"method twice", with("implement Describe Int\n  describe [x]\n    x\n  describe [x]\n    x\n1"),
       "main.tvn:6:3: duplicate implementation method describe"},
      {"parameter count", with("implement Describe Int\n  describe [x y]\n    x\n1"),
       "main.tvn:4:12: describe implementation expects 1 parameters"},
      {"second block for the type",
       with("implement Describe Int\n  describe [x]\n    x\nimplement Describe Int\n  describe [x]\n    x\n1"),
       "main.tvn:6:1: duplicate implementation of Describe for Int"},
      {"missing method",
       {{"main.tvn", "protocol P\n  a [x]\n  b [x]\nimplement P Int\n  a [x]\n    x\n1"}},
       "main.tvn:4:1: implementation is missing method b"},
      {"duplicate protocol",
       {{"main.tvn", "use \"lib\"\nprotocol P\n  a [x]\n1"}, {"lib.tvn", "protocol P\n  b [x]"}}, ""},
  });
}

// The module is called by the last part of its path, so "lib/math" gives math.abs. A successful
// run is reported as "= " and the value, and here that is the absolute value of -3.
TEST(Declarations, IntrinsicsNeedNoBodyAndTakeTheirModulesName) {
  EXPECT_EQ(runProgram({{"main.tvn", "use \"lib/math\"\nmath.abs -3"}, {"lib/math.tvn", "intrinsic abs [x: Int] -> Int"}}),
            "= 3");
}

TEST(Declarations, ImplementationBeforeItsProtocolCompiles) {
  std::string error = compileError(
      {{"main.tvn", "implement Describe Int\n  describe [x]\n    \"int\"\nprotocol Describe\n  describe [x] -> String\n1"}});
  EXPECT_TRUE(error.empty()) << error;
}

// The import selects no names, so lib's f does not enter main.tvn's own scope. Selecting f under
// the `use` would bring it in and clash with the local f, a case that the loading tests cover.
TEST(Declarations, DuplicateFunctionsAcrossTheProgram) {
  // Two modules may declare the same name: qualification keeps them apart.
  std::string error = compileError({{"main.tvn", "use \"lib\"\ndef f [x]\n  x\n1"}, {"lib.tvn", "def f [x]\n  x"}});
  EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
}  // namespace tavrine::compiler::testing
