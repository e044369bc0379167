// Field reads of declared records, through dotted names and `get`: the
// field's declared type, with a generic record's type arguments put in,
// types the result, which is unboxed from the record's stored value.
#include "expression_fixture.h"

namespace tavrine::compiler::testing {
namespace {

void declareRecords(programCompiler& p) {
  recordSchema point;
  point.name = "Point";
  point.fields = {{"x", valueKind::Int, "", "", "Int"}, {"tags", valueKind::Dict, "", "", "Dict<String>"}};
  point.byName = {{"x", 0}, {"tags", 1}};
  p.records["Point"] = point;
  recordSchema box;
  box.name = "Box";
  box.typeParams = {"T"};
  box.fields = {{"v", valueKind::Untyped, "", "", "T"}};
  box.byName = {{"v", 0}};
  p.records["Box"] = box;
}

loweredSnippet lowerWithRecords(const std::string& body, std::vector<std::string> parameters) {
  snippetOptions options;
  options.setup = declareRecords;
  return lowerSnippet(body, std::move(parameters), options);
}

struct recordCase {
  std::string body;
  std::vector<std::string> parameters;
  std::string codeOrError;
};

TEST(RecordAccess, ShapesAndErrors) {
  SKIP_WITHOUT_TYPE_SERVICES();
  const std::vector<recordCase> cases = {
      // A dotted read is one instruction: the declared slot, checked.
      {"p.x", {"p:Point"}, "RECORD_FIELD_GET r1, r0, const[0], slot 0, Int\nRETURN r1\n"},
      {"get p \"x\"", {"p:Point"}, "LOAD_CONST r1, const[0]\nRECORD_GET r2, r0, r1\nUNBOX_DYNAMIC r3, r2, Int\nRETURN r3\n"},
      // A key held in a variable reads an untyped dynamic value.
      {"get p k", {"p:Point", "k:String"}, "RECORD_GET r2, r0, r1\nRETURN r2\n"},
      // The second access is chosen by the first one's static result.
      {"p.tags.a", {"p:Point"},
       "RECORD_FIELD_GET r1, r0, const[0], slot 1, Dict\nLOAD_CONST r2, const[1]\n"
       "DICT_GET r3, r1, r2\nUNBOX_DYNAMIC r4, r3, String\nRETURN r4\n"},
      {"b.v", {"b:Box[String]"}, "RECORD_FIELD_GET r1, r0, const[0], slot 0, String\nRETURN r1\n"},
      // A field of a type argument not known here keeps its value as stored.
      {"b.v", {"b:Box"}, "RECORD_FIELD_GET r1, r0, const[0], slot 0\nRETURN r1\n"},
      {"m.k", {"m:Dict[Int]"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nUNBOX_DYNAMIC r3, r2, Int\nRETURN r3\n"},
      {"m.k", {"m:Dict"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nRETURN r2\n"},
      {"v.k", {"v"}, "LOAD_CONST r1, const[0]\nCOLLECTION_GET r2, r0, r1\nRETURN r2\n"},
      {"p.y", {"p:Point"}, "error: main.tvn:2:3: unknown Point field y"},
      {"+ p.x \"a\"", {"p:Point"}, "error: main.tvn:2:9: argument 2 to + must be Number, got String"},
      {"upper b.v", {"b:Box[Int]"}, "error: main.tvn:2:9: argument 1 to upper must be String, got Int"},
  };
  for (const recordCase& c : cases) {
    loweredSnippet s = lowerWithRecords(c.body, c.parameters);
    EXPECT_EQ(s.code(), c.codeOrError) << c.body;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
