// Written names and type references resolved in one module, exports, and
// the declaration-head readers every declaration kind shares.
#include <gtest/gtest.h>

#include "check/session/resolution.h"
#include "check/session_fixture.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using testing::describeAll;

// shapes.tvn selects nothing; app.tvn imports geo.tvn as geo and selects
// Circle from it.
Session& resolutionSession() {
  // Built on first use and shared by the tests that call this, so they must only read from it.
  static SessionResult built = testing::sessionFromTexts(
      {{"app.tvn", "use \"geo\"\n  Circle\nuse \"shapes\"\n"},
       {"shapes.tvn", "record Point\n  x: Float\n"},
       {"geo.tvn", "record Circle\n  r: Float\nrecord Point\n  x: Float\n"}},
      "app.tvn");
  if (!built.session) ADD_FAILURE() << describeAll(built.diagnostics).front();
  return *built.session;
}

TypeRef written(std::initializer_list<std::string> parts) { return TypeRef(parts); }

TEST(Resolution, TypeReferences) {
  Session& s = resolutionSession();
  const std::vector<std::string> t = {"T"};
  struct Case {
    std::string module;
    TypeRef written;
    std::vector<std::string> typeParams;
    TypeRef resolved;
  };
  // A resolved reference is one string even when it was written in parts: geo and Point become
  // "geo.tvn::Point". A bare name that is neither built in, selected nor a type parameter gets the
  // module's prefix without any check that it is declared, which is why T turns into
  // "shapes.tvn::T" when no parameters are passed.
  const Case cases[] = {
      {"shapes.tvn", {}, {}, {}},
      {"shapes.tvn", {"Point"}, {}, {"shapes.tvn::Point"}},
      {"shapes.tvn", {"Int"}, {}, {"Int"}},
      {"shapes.tvn", {"Vector<Point>"}, {}, {"Vector<shapes.tvn::Point>"}},
      {"shapes.tvn", {"Dict<String,Vector<T>>"}, t, {"Dict<String,Vector<T>>"}},
      // A type parameter keeps its arguments unresolved.
      {"shapes.tvn", {"T<Point>"}, t, {"T<Point>"}},
      {"shapes.tvn", {"T"}, {}, {"shapes.tvn::T"}},
      {"app.tvn", {"geo", "Point"}, {}, {"geo.tvn::Point"}},
      {"app.tvn", {"Vector<geo.Point>"}, {}, {"Vector<geo.tvn::Point>"}},
      {"shapes.tvn", {"geo", "Point"}, {}, {"geo.Point"}},  // no such alias here
      {"app.tvn", {"a", "b", "C"}, {}, {"a.b.C"}},
      {"app.tvn", {"Circle"}, {}, {"geo.tvn::Circle"}},  // selected
      // A reference that does not parse keeps its parts, each resolved simply.
      {"app.tvn", {"Vector<"}, {}, {"app.tvn::Vector<"}},
      {"app.tvn", {"geo", "Point>"}, {}, {"geo.tvn::Point>"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveTypeNameWithParameters(s, c.module, c.written, c.typeParams), c.resolved)
        << c.module << " " << (c.written.empty() ? "" : c.written.front());
}

TEST(Resolution, DeclaredAndImplementationNames) {
  Session& s = resolutionSession();
  EXPECT_EQ(resolveDeclaredName(s, "app.tvn", written({"Circle"})), "geo.tvn::Circle");
  EXPECT_EQ(resolveDeclaredName(s, "app.tvn", written({"geo", "Point"})), "geo.tvn::Point");
  // An unknown alias is no error at this level: the parts are just joined with a dot, and the name
  // then matches no declaration.
  EXPECT_EQ(resolveDeclaredName(s, "app.tvn", written({"nope", "Point"})), "nope.Point");
  EXPECT_EQ(resolveDeclaredName(s, "shapes.tvn", written({"Int"})), "shapes.tvn::Int");  // no built-ins here
  // Unlike resolveDeclaredName above, this lookup leaves these built-in names bare.
  for (std::string_view bare : {"Int", "Number", "Vector", "Result", "Terminal", "Syntax"})
    EXPECT_EQ(resolveImplementationType(s, "shapes.tvn", written({std::string(bare)})), bare);
  // These three are not taken as built-in types here, so they get the module's prefix like a
  // user's own type.
  for (std::string_view declared : {"Any", "View", "Views"})
    EXPECT_EQ(resolveImplementationType(s, "shapes.tvn", written({std::string(declared)})),
              "shapes.tvn::" + std::string(declared));
}

TEST(Resolution, AcceptedTypes) {
  struct Case {
    TypeRef declared;
    std::string_view base;
    bool accepts;
  };
  // Only the name before the type arguments counts, so "Vector<String>" accepts Vector. A missing
  // type and the bare Any accept every base tried here, but "m.tvn::Any" is a module's own type
  // and gets no such treatment.
  const Case cases[] = {
      {{}, "Dict", true},           {{"Any"}, "Vector", true},          {{"Vector<String>"}, "Vector", true},
      {{"Vector<String>"}, "Dict", false}, {{"Vector"}, "Vector", true}, {{"String"}, "Vector", false},
      {{"m.tvn::Any"}, "Vector", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acceptsType(c.declared, c.base), c.accepts) << (c.declared.empty() ? "" : c.declared.front());
}

TEST(Resolution, Exports) {
  Session s;
  s.exportLists["geo.tvn"] = std::set<std::string>{"Shape", "Show"};
  // An empty set still counts as an export form and exports nothing, whereas open.tvn has no entry
  // at all and exports everything.
  s.exportLists["none.tvn"] = std::set<std::string>{};
  // Circle is not in the export list itself. It is found through its variant: Circle maps to
  // geo.tvn::Shape, and Shape is listed.
  s.constructorTypes["geo.tvn::Circle"] = "geo.tvn::Shape";
  s.constructorTypes["none.tvn::Circle"] = "none.tvn::Shape";
  protocolMethod method;
  method.protocolName = "geo.tvn::Show";
  // A protocol method is exported through its protocol in the same way, so describe follows Show.
  s.protocolMethods["geo.tvn::describe"] = method;
  struct Case {
    std::string_view module, name;
    bool exported;
  };
  const Case cases[] = {
      {"geo.tvn", "Shape", true},      {"geo.tvn", "Circle", true},  // with its variant
      {"geo.tvn", "describe", true},   {"geo.tvn", "area", false},
      {"none.tvn", "Circle", false},   {"none.tvn", "Shape", false},
      {"open.tvn", "anything", true},  // no export form: everything, declared or not
  };
  for (const Case& c : cases) EXPECT_EQ(isExported(s, c.module, c.name), c.exported) << c.module << " " << c.name;
}

TEST(Resolution, UpperTypeNames) {
  struct Case {
    std::string_view text;
    bool upper;
  };
  // The last two cases are the subtle ones: the byte 0xff never occurs in valid UTF-8, so the T
  // behind it does not count, and ǅ is a titlecase letter, which Unicode keeps apart from
  // uppercase.
  const Case cases[] = {{"T", true}, {"Ä", true}, {"Ω", true}, {"t", false}, {"", false},
                        {"_T", false}, {"1T", false}, {"\xff" "T", false}, {"ǅ", false}};
  for (const Case& c : cases) EXPECT_EQ(isUpperTypeName(c.text), c.upper) << c.text;
}

TEST(Resolution, DeclarationHeadsAreCheckedWhereTheyAreWritten) {
  // The columns show what each error points at. In "record Box [t]" column 8 is the name Box, not
  // the parameter, while in "def f [1]" column 8 is the parameter itself. With two return
  // annotations it is the second arrow, at column 18.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"record Box [t]\n  x: Int\n", {"main.tvn:1:8 S0007 generic type parameters must begin with an uppercase letter"}},
      {"record Box [Int]\n  x: Int\n", {"main.tvn:1:8 S0007 generic type parameter shadows built-in type Int"}},
      {"record Box [T T]\n  x: Int\n", {"main.tvn:1:8 S0007 duplicate generic type parameter T"}},
      {"record Point\n  x: Int\nrecord Box [Point]\n  x: Point\n", {}},  // a parameter named like a record
      {"def f [1]\n  1\n", {"main.tvn:1:8 S0007 invalid function parameter"}},
      {"def f [\"x\"]\n  1\n", {"main.tvn:1:8 S0007 invalid function parameter"}},
      {"def f [x [a b] y: Int]\n  1\n", {}},
      {"def f [x] -> Int -> Int\n  1\n", {"main.tvn:1:18 S0007 function accepts one optional return annotation"}},
      {"def f [x] y\n  1\n", {"main.tvn:1:11 S0007 function accepts one optional return annotation"}},
  };
  // An empty expected list means that the source must check without any diagnostic.
  for (const auto& [source, expected] : cases)
    EXPECT_EQ(testing::checkLines({{"main.tvn", source}}), expected) << source;
}

// The reader takes only ASCII names, but a term made by a macro may carry
// any: upper case is the Unicode letter property, not an ASCII range.
TEST(Resolution, TypeParametersBeyondAscii) {
  // The term is put together by hand because source text could not deliver these names.
  Term name;
  name.text = "Box";
  name.details().typeParameters = {"Ä", "Ω"};
  auto params = declarationTypeParameters(name);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(*params, (std::vector<std::string>{"Ä", "Ω"}));
  // One lowercase name is enough to refuse the whole list, so the valid Ä beside it is not
  // returned either.
  name.details().typeParameters = {"Ä", "ä"};
  EXPECT_FALSE(declarationTypeParameters(name).has_value());
}

TEST(Resolution, ParametersAndReturnTypesResolveWithTheTypeParameters) {
  auto built = testing::sessionFromTexts(
      {{"main.tvn", "record Point\n  x: Int\ndef pick [T] [items: Vector[T] p: Point q] -> Result[String, T]\n  q\n"}});
  ASSERT_TRUE(built.session) << describeAll(built.diagnostics).front();
  const function& f = built.session->functions.at("main.tvn::pick");
  EXPECT_EQ(f.typeParams, std::vector<std::string>{"T"});
  // T stays bare because it is the function's own type parameter, while Point gets its module's
  // prefix. The parameter q has no annotation and keeps an empty entry, so the types stay aligned
  // with the parameters by index.
  EXPECT_EQ(f.paramTypes, (std::vector<TypeRef>{{"Vector<T>"}, {"main.tvn::Point"}, {}}));
  // Types are written with square brackets but stored with angle brackets and no space after the
  // comma, and comparisons depend on that exact text.
  EXPECT_EQ(f.returnType, TypeRef{"Result<String,T>"});
  // The size is asserted first, since the next line reads index 2.
  ASSERT_EQ(f.params.size(), 3u);
  EXPECT_EQ(f.params[2].text, "q");
}

}  // namespace
}  // namespace tavrine::check
