// match over variants and Results, and await.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

const std::string kBlock =
    "record HeadingBlock\n  text: String\n"
    "variant Block\n  Heading value: HeadingBlock\n  Paragraph content: String\n  End\n";  // lines 1-6

// A fault in a case line is expected alone, without a missing-case report: End written twice
// leaves out Heading and Paragraph, yet only the second End at 11:5 is named.
TEST(Match, Rules) {
  // In the typed payload row h.text, para and "e" are all String, so the branches agree and the
  // fault lies with the declared Int result. Branches that differ are reported at the later case
  // line instead, here 5:5.
  const CheckCase cases[] = {
      {"int.try with both cases", "def f [v]\n  match (int.try v)\n    Ok parsed\n      parsed\n    Error problem\n      0\n", {}},
      {"a missing Result case", "def f [v]\n  match (int.try v)\n    Ok parsed\n      parsed\n",
       {"main.tvn:2:3 S0007 match is missing case Error"}},
      {"missing cases in byte order", kBlock + "def f [b: Block]\n  match b\n    Heading h\n      1\n",
       {"main.tvn:8:3 S0007 match is missing cases End, Paragraph"}},
      {"a payload where none is", kBlock + "def f [b: Block]\n  match b\n    End x\n      1\n",
       {"main.tvn:9:5 S0007 End has no payload"}},
      {"no payload binding", kBlock + "def f [b: Block]\n  match b\n    Heading\n      1\n",
       {"main.tvn:9:5 S0007 Heading requires a payload binding"}},
      {"a string is no binding", kBlock + "def f [b: Block]\n  match b\n    Heading \"h\"\n      1\n",
       {"main.tvn:9:5 S0007 Heading requires a payload binding"}},
      {"a vector of names binds",
       kBlock + "def f [b: Block]\n  match b\n    Heading [a c]\n      1\n    Paragraph p\n      2\n    End\n      3\n", {}},
      {"a misspelt case", kBlock + "def f [b: Block]\n  match b\n    Paragrap c\n      1\n",
       {"main.tvn:9:5 S0007 unknown Block case Paragrap; did you mean Paragraph?"}},
      {"a case twice", kBlock + "def f [b: Block]\n  match b\n    End\n      1\n    End\n      2\n",
       {"main.tvn:11:5 S0007 duplicate match case End"}},
      {"a qualified case", kBlock + "def f [b: Block]\n  match b\n    Block.End\n      1\n",
       {"main.tvn:9:5 S0007 match cases use Case binding followed by a body"}},
      {"match on an Int", "def f []\n  match 1\n    Ok x\n      x\n", {"main.tvn:2:9 S0003 match expects a variant value, got Int"}},
      {"match shape", "def f [x]\n  match x\n", {"main.tvn:2:3 S0007 match requires a variant value and cases"}},
      {"branches disagree", "def f [v]\n  match (int.try v)\n    Ok parsed\n      1\n    Error problem\n      \"s\"\n",
       {"main.tvn:5:5 S0003 match branches must return the same type, got Int and String"}},
      {"payloads are typed", kBlock + "def f [b: Block] -> Int\n  match b\n    Heading h\n      h.text\n    Paragraph para\n      para\n    End\n      \"e\"\n",
       {"main.tvn:8:3 S0003 f must return Int, but its body returns String"}},
      {"an unknown scrutinee no variant fits reports nothing of its cases", kBlock + "def f [b]\n  match b\n    Heading h\n      1\n", {}},
  };
  expectChecks(cases);
}

// Naming all three Block cases fixes b, whereas the last row of the table above names Heading
// alone and expects no report about the other two.
TEST(Match, InferenceFixesTheParameterOnlyWhenOneVariantFits) {
  auto made = sessionFromTexts({{"main.tvn", kBlock + "def f [b]\n  match b\n    Heading h\n      1\n    Paragraph p\n      2\n    End\n      3\n"}});
  ASSERT_TRUE(made.session);
  EXPECT_EQ(made.session->functions.at("main.tvn::f").paramTypes.at(0), TypeRef{"main.tvn::Block"});
  auto twin = sessionFromTexts({{"main.tvn", "use \"other\"\nvariant A\n  X\n  Y\ndef f [v]\n  match v\n    X\n      1\n"},
                                {"other.tvn", "variant B\n  X\n  Y\n"}});
  // The streamed text is evaluated only when the assertion fails, so front() is not called on the
  // empty list of a program without faults.
  ASSERT_TRUE(twin.session) << describeAll(twin.diagnostics).front() << ": two variants share the names, so nothing is inferred and no case rule applies";
  EXPECT_TRUE(twin.session->functions.at("main.tvn::f").paramTypes.at(0).empty());
}

// Awaiting the task from fs.read gives the Result inside it, which is why the last row names
// Result as the body's type.
TEST(Await, Rules) {
  const CheckCase cases[] = {
      {"await in a plain function", "def f []\n  await (fs.read \"x\")\n",
       {"main.tvn:2:3 S0003 await may only be used inside an async function"}},
      {"await of a String", "async def f []\n  await \"x\"\n", {"main.tvn:2:3 S0003 await expects a Task value, got String"}},
      {"await of a host task", "async def f [] -> Int\n  await (fs.read \"x\")\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Result"}},
  };
  expectChecks(cases);
}

}  // namespace
}  // namespace tavrine::check::testing
