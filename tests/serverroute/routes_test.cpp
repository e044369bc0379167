// Route patterns: the parse of each part, every refusal in its order, and
// the overlap rules between typed parameters, literals and wildcards.
#include "serverroute/routes.h"

#include <gtest/gtest.h>

namespace tavrine::serverroute {
namespace {

// "L:text", "S:name", "I:name", "F:name", "B:name", "W:name", joined by " ".
std::string dump(const std::vector<segment>& segments) {
  // Indexed by the numeric value of segmentKind, so the letters must keep the order of the enum:
  // Literal is 0 and Wildcard is 5. A kind that is added or moved needs the same change here.
  static constexpr char kLetters[] = "LSIFBW";
  std::string out;
  for (const segment& s : segments) {
    if (!out.empty()) out += ' ';
    out += kLetters[static_cast<int>(s.kind)];
    out += ':';
    // An empty literal prints as a bare "L:", which keeps the empty segments around slashes
    // visible in the expected strings.
    out += s.kind == segmentKind::Literal ? s.text : s.name;
  }
  return out;
}

struct ParseCase {
  std::string method;
  std::string pattern;
  std::string result;  // the dump, or the error's message
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

// A pattern is cut at every slash and the empty piece before the first one is kept, so "/" gives
// two empty literals and "/users/" gives an empty one, users and another empty one. A colon or
// star marks a parameter or wildcard only at the start of a segment: a*b and x:y stay literals.
TEST_P(Parse, SegmentsOrMessage) {
  const ParseCase& c = GetParam();
  Result<std::vector<segment>> r = parse(c.method, c.pattern);
  EXPECT_EQ(r ? dump(*r) : r.error().message, c.result) << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(Table, Parse, ::testing::Values(
    ParseCase{"GET", "/", "L: L:"},
    ParseCase{"GET", "/users/", "L: L:users L:"},
    ParseCase{"GET", "//a", "L: L: L:a"},
    ParseCase{"GET", "/users/:id", "L: L:users S:id"},
    ParseCase{"GET", "/u/:id:Int/:x:Float/:ok:Bool/:s:String", "L: L:u I:id F:x B:ok S:s"},
    ParseCase{"GET", "/files/*rest", "L: L:files W:rest"},
    ParseCase{"GET", "/a*b/x:y", "L: L:a*b L:x:y"},
    ParseCase{"", "/", "route method cannot be empty"},
    ParseCase{"", "nope", "route method cannot be empty"},
    ParseCase{"GET", "", "route pattern must start with /"},
    ParseCase{"GET", "users", "route pattern must start with /"},
    ParseCase{"GET", "/:a:Int:x", "route parameter must have the form :name or :name:Type"},
    ParseCase{"GET", "/:", "route parameter name cannot be empty"},
    ParseCase{"GET", "/::Int", "route parameter name cannot be empty"},
    ParseCase{"GET", "/:id:", "route parameter id has unsupported type "},
    ParseCase{"GET", "/:id:int", "route parameter id has unsupported type int"},
    ParseCase{"GET", "/:id/:id:Int", "duplicate route parameter id"},
    ParseCase{"GET", "/*", "route wildcard name cannot be empty"},
    ParseCase{"GET", "/*rest:String", "route wildcard cannot declare a type"},
    ParseCase{"GET", "/*rest/more", "route wildcard must be the final segment"},
    ParseCase{"GET", "/*rest/", "route wildcard must be the final segment"},
    ParseCase{"GET", "/:rest/*rest", "duplicate route parameter rest"}));

struct SetCase {
  // Becomes part of the test's name through the generator at the end of the table, so GoogleTest
  // needs it to be unique and made of letters, digits and underscores.
  const char* name;
  std::vector<Route> routes;
  std::string error;  // empty when the set is valid
};

class Set : public ::testing::TestWithParam<SetCase> {};

// Every route is parsed before any two are compared: in parse_error_first the two equal routes are
// ambiguous, yet the malformed third one is reported. Among overlapping pairs the earliest is
// named, so /x/:a with /:c/:d comes before /y/:b with /:c/:d.
TEST_P(Set, FirstProblem) {
  Result<void> r = ValidateSet(GetParam().routes);
  EXPECT_EQ(r ? std::string() : r.error().message, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, Set, ::testing::Values(
    SetCase{"empty", {}, ""},
    SetCase{"wildcard_may_match_nothing", {{"GET", "/files"}, {"GET", "/files/*rest"}},
            "ambiguous GET routes /files and /files/*rest"},
    SetCase{"root_against_parameter", {{"GET", "/"}, {"GET", "/:name"}}, ""},
    SetCase{"int_and_string", {{"GET", "/a/:id:Int"}, {"GET", "/a/:name"}},
            "ambiguous GET routes /a/:id:Int and /a/:name"},
    SetCase{"int_and_float", {{"GET", "/a/:id:Int"}, {"GET", "/a/:x:Float"}},
            "ambiguous GET routes /a/:id:Int and /a/:x:Float"},
    SetCase{"int_and_its_literal", {{"GET", "/a/:id:Int"}, {"GET", "/a/42"}},
            "ambiguous GET routes /a/:id:Int and /a/42"},
    SetCase{"int_and_bool", {{"GET", "/a/:id:Int"}, {"GET", "/a/:b:Bool"}}, ""},
    SetCase{"int_and_word", {{"GET", "/a/:id:Int"}, {"GET", "/a/me"}}, ""},
    SetCase{"methods_differ", {{"GET", "/a/:id"}, {"POST", "/a/:name"}, {"get", "/a/:x"}}, ""},
    SetCase{"different_lengths", {{"GET", "/a/:id"}, {"GET", "/a/:id/b"}}, ""},
    SetCase{"longer_wildcard_side", {{"GET", "/a/*x"}, {"GET", "/a/b/c"}},
            "ambiguous GET routes /a/*x and /a/b/c"},
    SetCase{"trailing_slash_is_a_segment", {{"GET", "/a"}, {"GET", "/a/"}}, ""},
    SetCase{"first_and_third_reported", {{"GET", "/x/:a"}, {"GET", "/y/:b"}, {"GET", "/:c/:d"}},
            "ambiguous GET routes /x/:a and /:c/:d"},
    SetCase{"parse_error_first", {{"GET", "/a"}, {"GET", "/a"}, {"GET", "bad"}},
            "route pattern must start with /"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Accepts, ParameterKindsAgainstLiterals) {
  struct Row {
    segmentKind kind;
    const char* text;
    bool accepted;
  };
  // Int ignores surrounding white space and covers the signed 64-bit range: -9223372036854775808
  // is its lowest value, while 9223372036854775808 is one past the highest and is refused. A Float
  // may underflow, as 1e-999 does, but may not overflow, as 1e999 does. Bool takes the two exact
  // words, without trimming. Literal and Wildcard accept nothing here, as only typed parameters
  // are judged.
  const Row rows[] = {
      {segmentKind::String, "x", true},      {segmentKind::String, "", false},
      {segmentKind::Int, "42", true},        {segmentKind::Int, " 42", true},
      {segmentKind::Int, "+7\t", true},      {segmentKind::Int, "-9223372036854775808", true},
      {segmentKind::Int, "9223372036854775808", false}, {segmentKind::Int, "4_2", false},
      {segmentKind::Int, "1.0", false},      {segmentKind::Int, " ", false},
      {segmentKind::Float, "1.5", true},     {segmentKind::Float, ".5", true},
      {segmentKind::Float, "5.", true},      {segmentKind::Float, "-2e10", true},
      {segmentKind::Float, "1e-999", true},  {segmentKind::Float, "1.7976931348623157e308", true},
      {segmentKind::Float, "1e999", false},  {segmentKind::Float, "inf", false},
      {segmentKind::Float, "NaN", false},    {segmentKind::Float, "0x1p3", false},
      {segmentKind::Float, "1_0", false},    {segmentKind::Float, ".", false},
      {segmentKind::Bool, "true", true},     {segmentKind::Bool, "false", true},
      {segmentKind::Bool, " true", false},   {segmentKind::Bool, "True", false},
      {segmentKind::Literal, "x", false},    {segmentKind::Wildcard, "x", false},
  };
  for (const Row& r : rows) EXPECT_EQ(accepts(r.kind, r.text), r.accepted) << static_cast<int>(r.kind) << " " << r.text;
}

TEST(ValidDecimalFloat, PlainDecimalsOnly) {
  // Only the spelling is judged, not the range: 1e999 passes here although accepts refuses it as a
  // Float. One digit on either side of the point is enough, but an exponent needs a digit of its
  // own.
  for (const char* yes : {"1", "-1", "+.5", "5.", "1e5", "1E+5", "2.5e-10", "1e999"})
    EXPECT_TRUE(validDecimalFloat(yes)) << yes;
  for (const char* no : {"", "+", "-", ".", "e5", "1e", "1e+", "inf", "nan", "0x10", "1_000", " 1", "1.2.3"})
    EXPECT_FALSE(validDecimalFloat(no)) << no;
}

// Every ordered pair of parameter kinds, and each order of a literal pair.
TEST(SegmentsOverlap, KindMatrixIsSymmetric) {
  // Two kinds overlap when one text satisfies both. 42 is an Int, a Float and a String, while true
  // is a Bool and a String but no number, so Bool overlaps only String and itself.
  const segmentKind kinds[] = {segmentKind::String, segmentKind::Int, segmentKind::Float, segmentKind::Bool};
  // Rows and columns in the order above.
  const bool expected[4][4] = {
      {true, true, true, true},
      {true, true, true, false},
      {true, true, true, false},
      {true, false, false, true},
  };
  // Goes through all 16 ordered pairs, so swapping the arguments is covered too. The two
  // parameters have different names, which must not affect the answer; a failure prints the row
  // and then the column.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(segmentsOverlap(segment{kinds[i], "", "a"}, segment{kinds[j], "", "b"}), expected[i][j]) << i << j;
  // A literal overlaps a parameter that accepts its text, whichever comes first: 42 fits Int but
  // not Bool. Two literals overlap only if their texts are equal.
  const segment literal{segmentKind::Literal, "42", ""};
  const segment other{segmentKind::Literal, "43", ""};
  const segment boolean{segmentKind::Bool, "", "b"};
  const segment integer{segmentKind::Int, "", "i"};
  EXPECT_TRUE(segmentsOverlap(literal, integer));
  EXPECT_TRUE(segmentsOverlap(integer, literal));
  EXPECT_FALSE(segmentsOverlap(literal, boolean));
  EXPECT_FALSE(segmentsOverlap(literal, other));
}

}  // namespace
}  // namespace tavrine::serverroute
