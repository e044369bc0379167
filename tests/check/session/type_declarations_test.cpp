// Records, variants and protocols as the first pass registers them.
#include <gtest/gtest.h>

#include "check/session_fixture.h"

namespace tavrine::check {
namespace {

using testing::checkLines;
using testing::describeAll;
using testing::Files;

// One row is a whole program in one module together with the full list of diagnostics it must
// give. An empty list is a claim of its own: the source must build without a single diagnostic.
struct TypeDeclarationCase {
  const char* source;
  // Compared whole and in order, so a row with several diagnostics lists them as checkLines sorts
  // them, by path and then position: 3:3 before 5:3.
  std::vector<std::string> diagnostics;
};

void runTypeCases(std::span<const TypeDeclarationCase> cases) {
  // The source is both the file shapes.tvn and the entry, which is why each expected line starts
  // with that path. EXPECT_EQ lets the later rows run after a mismatch, and the streamed source
  // tells which row failed.
  for (const TypeDeclarationCase& c : cases) EXPECT_EQ(checkLines({{"shapes.tvn", c.source}}, "shapes.tvn"), c.diagnostics) << c.source;
}

// The reported position shows which part was refused. A malformed header is placed at 1:1, a bad
// or repeated field at the field's line, and a clash of type names at the name itself: "record "
// is seven characters, so Point starts at column 8.
TEST(TypeDeclarations, Records) {
  const TypeDeclarationCase cases[] = {
      {"record Point\n  x: Float\n  y: Float\n", {}},
      {"record Point\n", {"shapes.tvn:1:1 S0007 record requires a name and fields"}},
      {"record geo.Point\n  x: Float\n", {"shapes.tvn:1:1 S0007 record requires a name and fields"}},
      {"record Point x\n  x: Float\n", {"shapes.tvn:1:1 S0007 record requires a name and fields"}},
      {"record Point\n  x: Float\n  x: Int\n", {"shapes.tvn:3:3 S0007 duplicate record field x"}},
      {"record Point\n  x\n", {"shapes.tvn:2:3 S0007 record fields use name: Type"}},
      {"record Point\n  x: Float y: Float\n", {"shapes.tvn:2:3 S0007 record fields use name: Type"}},
      {"record Point\n  x: Float\n    anything at all\n", {}},  // lines below a field line are not read
      {"variant Point\n  A\nrecord Point\n  x: Float\n", {"shapes.tvn:3:8 S0007 type name already used Point"}},
  };
  runTypeCases(cases);
}

// A payload that is not name: Type is reported at the payload: in "  Circle 1" the case name fills
// columns 3 to 8 and the 1 stands at column 10. Other malformed case lines are reported at column
// 3, where the line's first term begins.
TEST(TypeDeclarations, Variants) {
  const TypeDeclarationCase cases[] = {
      {"variant Shape\n  Circle radius: Float\n  Empty\n", {}},
      {"variant Shape\n", {"shapes.tvn:1:1 S0007 variant requires a name and cases"}},
      {"variant Shape\n  Ok\n", {"shapes.tvn:2:3 S0007 Ok is reserved by Result"}},
      {"variant Shape\n  Error e: String\n", {"shapes.tvn:2:3 S0007 Error is reserved by Result"}},
      {"variant Shape\n  A\n  A\n", {"shapes.tvn:3:3 S0007 duplicate variant case A"}},
      {"variant Shape\n  Circle 1\n", {"shapes.tvn:2:10 S0007 variant payload uses name: Type"}},
      {"variant Shape\n  Circle r: Float x: Float\n", {"shapes.tvn:2:3 S0007 variant cases use Case or Case value: Type"}},
      {"variant Shape\n  Circle\n    r\n", {"shapes.tvn:2:3 S0007 variant cases use Case or Case value: Type"}},
      {"variant Shape\n  \"Circle\"\n", {"shapes.tvn:2:3 S0007 variant cases use Case or Case value: Type"}},
      // The first variant keeps its case; the second cannot reuse it.
      {"variant A\n  None\nvariant B\n  None\n", {"shapes.tvn:4:3 S0007 constructor name already used None"}},
      // A failing variant leaves the cases before its failing line.
      {"variant A\n  One\n  Ok\nvariant B\n  One\n",
       {"shapes.tvn:3:3 S0007 Ok is reserved by Result", "shapes.tvn:5:3 S0007 constructor name already used One"}},
  };
  runTypeCases(cases);
}

// Method names are shared by the protocols of a module, so Show and Print cannot both declare
// describe. In "  describe [x: Int]" the bracket is at column 12 and x at 13: an empty vector is
// reported at the bracket, a bad parameter at the parameter. An annotated dispatch parameter has
// its own code, S0003.
TEST(TypeDeclarations, Protocols) {
  const TypeDeclarationCase cases[] = {
      {"protocol Show\n  describe [x] -> String\n  size [x n: Int]\n", {}},
      {"protocol Show\n", {"shapes.tvn:1:1 S0007 protocol requires a name and methods"}},
      {"protocol Show [T]\n  describe [x]\n", {"shapes.tvn:1:1 S0007 protocol requires a name and methods"}},
      {"protocol Show\n  describe\n", {"shapes.tvn:2:3 S0007 protocol methods use name [parameters] and an optional return type"}},
      {"protocol Show\n  describe [x]\n    body\n",
       {"shapes.tvn:2:3 S0007 protocol methods use name [parameters] and an optional return type"}},
      {"protocol Show\n  describe [x]\n  describe [y]\n", {"shapes.tvn:3:3 S0007 duplicate protocol method describe"}},
      {"protocol Show\n  describe [x]\nprotocol Print\n  describe [x]\n",
       {"shapes.tvn:4:3 S0007 protocol method name already used describe"}},
      {"protocol Show\n  describe []\n", {"shapes.tvn:2:12 S0007 protocol methods require a dispatch parameter"}},
      {"protocol Show\n  describe [x: Int]\n", {"shapes.tvn:2:13 S0003 protocol dispatch parameter must omit its type annotation"}},
      {"protocol Show\n  describe [x] -> A -> B\n", {"shapes.tvn:2:21 S0007 function accepts one optional return annotation"}},
      {"protocol Show\n  describe [1]\n", {"shapes.tvn:2:13 S0007 invalid function parameter"}},
  };
  runTypeCases(cases);
}

// Table keys have the form "module path::name". References in fields are resolved to the same
// form, so Point becomes shapes.tvn::Point and geo.Place, written through the import, becomes
// geo.tvn::Place, while built-in names such as Float stay bare.
TEST(TypeDeclarations, TheTablesHoldWhatWasDeclared) {
  auto built = testing::sessionFromTexts(
      {{"shapes.tvn", "use \"geo\"\nrecord Point\n  x: Int\nrecord Entry [T U]\n  items: Vector[T]\n  at: Point\n  where: geo.Place\n"
                      "variant Shape\n  Circle radius: Float\n  Empty\n"
                      "protocol Show\n  describe [x y: Int] -> String\n"},
       {"geo.tvn", "record Place\n  name: String\n"}},
      "shapes.tvn");
  // The message is evaluated only on failure, so front() is not called on the empty list of a
  // successful build.
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  const Session& s = *built.session;

  const recordType& entry = s.records.at("shapes.tvn::Entry");
  EXPECT_EQ(entry.localName, "Entry");
  EXPECT_EQ(entry.module, "shapes.tvn");
  EXPECT_EQ(entry.typeParams, (std::vector<std::string>{"T", "U"}));
  // The size is asserted first because indexing the vector does not check its bounds.
  ASSERT_EQ(entry.fields.size(), 3u);
  EXPECT_EQ(entry.fields[0].name, "items");
  // Type arguments are stored between angle brackets whatever the source wrote, and T stays
  // unqualified because it is a parameter of Entry and not a declared type.
  EXPECT_EQ(entry.fields[0].typeName, TypeRef{"Vector<T>"});
  EXPECT_EQ(entry.fields[1].typeName, TypeRef{"shapes.tvn::Point"});
  EXPECT_EQ(entry.fields[2].typeName, TypeRef{"geo.tvn::Place"});
  EXPECT_EQ(entry.fields[2].span.start.line, 7);

  const variantType& shape = s.variants.at("shapes.tvn::Shape");
  EXPECT_EQ(shape.cases.at("Circle").payloadName, "radius");
  EXPECT_EQ(shape.cases.at("Circle").payloadType, TypeRef{"Float"});
  // An empty payload name is how a case without a payload is told from one with a payload.
  EXPECT_TRUE(shape.cases.at("Empty").payloadName.empty());
  EXPECT_EQ(s.constructors.at("shapes.tvn::Empty").span.start.line, 10);
  EXPECT_EQ(s.constructorTypes.at("shapes.tvn::Circle"), "shapes.tvn::Shape");

  const protocolMethod& describe = s.protocolMethods.at("shapes.tvn::describe");
  EXPECT_EQ(describe.protocolName, "shapes.tvn::Show");
  // The dispatch parameter keeps its place as an empty TypeRef, so positions in paramTypes match
  // positions in the call: x is 0 and y: Int is 1.
  EXPECT_EQ(describe.paramTypes, (std::vector<TypeRef>{{}, {"Int"}}));
  EXPECT_EQ(describe.returnType, TypeRef{"String"});
  // Inside its protocol a method is keyed by its bare name; callName leads from there to the key
  // used in protocolMethods.
  EXPECT_EQ(s.protocols.at("shapes.tvn::Show").methods.at("describe").callName, "shapes.tvn::describe");
}

// An empty module is enough, since Result does not come from source. Its key has no module prefix
// and its module is empty, and its cases are found in the variant but not under their bare names
// in the constructors table.
TEST(TypeDeclarations, ResultIsPredeclaredAndItsCasesAreTheEvaluators) {
  auto built = testing::sessionFromTexts({{"main.tvn", ""}});
  ASSERT_TRUE(built.session);
  const variantType& result = built.session->variants.at("Result");
  EXPECT_EQ(result.module, "");
  EXPECT_EQ(result.cases.at("Ok").payloadName, "value");
  EXPECT_EQ(result.cases.at("Error").payloadType, TypeRef{"Any"});
  EXPECT_FALSE(built.session->constructors.count("Ok"));
  EXPECT_TRUE(built.session->app.name.empty());
  EXPECT_FALSE(built.session->model.has_value());
}

// The record and the variant would clash inside one module, as the Records rows show. Here the
// module path in the key keeps main.tvn::Point and b.tvn::Point apart, even though one module
// imports the other.
TEST(TypeDeclarations, TheSameNameInTwoModulesIsTwoTypes) {
  EXPECT_EQ(checkLines({{"main.tvn", "use \"b\"\nrecord Point\n  x: Int\n"}, {"b.tvn", "variant Point\n  A\n"}}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace tavrine::check
