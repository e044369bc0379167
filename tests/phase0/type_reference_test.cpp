// The type reference notation: parsing, printing, substitution, rewriting.
#include "phase0/syntax/type_reference.h"

#include <gtest/gtest.h>

namespace tavrine::phase0 {
namespace {

using Parts = TypeNameParts;

// Fixes the text notation for types: Result<String,String> is the internal spelling and
// Result[String, String] the rendered one. A reference is a list of parts, where several parts
// form a dotted name and a single part may carry angle brackets. Parsing gives a name with its
// arguments, or nothing, and the substitution, splitting and rewriting tests cover the same
// notation, malformed text included.
TEST(TypeReferenceParse, WellFormedAndMalformedTexts) {
  struct Case {
    Parts parts;
    bool ok;
    std::string internal;  // String() of the parse
    std::string rendered;  // renderTypeName
    std::string base;      // baseTypeName
  } cases[] = {
      {{}, false, "", "", ""},
      {{"Int"}, true, "Int", "Int", "Int"},
      {{"alias", "Type"}, true, "alias.Type", "alias.Type", "alias.Type"},
      {{"Result<String,String>"}, true, "Result<String,String>", "Result[String, String]", "Result"},
      {{"Vector<Vector<m/a.tvn::T>>"}, true, "Vector<Vector<m/a.tvn::T>>", "Vector[Vector[m/a.tvn::T]]", "Vector"},
      {{"A<B, C>"}, true, "A<B, C>", "A[B,  C]", "A"},
      {{"Vector<>"}, false, "", "Vector<>", "Vector<>"},
      {{"Vector<,A>"}, false, "", "Vector<,A>", "Vector<,A>"},
      {{"Vector<A,>"}, false, "", "Vector<A,>", "Vector<A,>"},
      {{"<A>"}, false, "", "<A>", "<A>"},
      {{"Vector<A"}, false, "", "Vector<A", "Vector<A"},
      {{"Vector<String>>"}, false, "", "Vector<String>>", "Vector<String>>"},
      {{"Vector<String>x"}, false, "", "Vector<String>x", "Vector<String>x"},
  };
  for (const Case& c : cases) {
    std::optional<TypeSpec> spec = parseTypeName(c.parts);
    EXPECT_EQ(spec.has_value(), c.ok) << c.rendered;
    if (spec) {
      EXPECT_EQ(spec->String(), c.internal);
    }
    // Both are checked for malformed texts too, where they fall back to the text itself. A space
    // after a comma belongs to the argument's name, so "A<B, C>" renders with two spaces.
    EXPECT_EQ(renderTypeName(c.parts), c.rendered);
    EXPECT_EQ(baseTypeName(c.parts), c.base);
  }
}

TEST(TypeReferenceParse, UserSpellingDropsQualifiersUpToTheFirstPair) {
  auto spec = parseTypeName({"app.tvn::Box<lib/x.tvn::Item,a::b::C>"});
  ASSERT_TRUE(spec);
  // Each name loses everything up to its first "::", which is why a::b::C keeps b::C.
  EXPECT_EQ(sourceTypeSpecName(spec->name, spec->args), "Box[Item, b::C]");
  EXPECT_EQ(renderTypeSpec(spec->name, spec->args), "app.tvn::Box[lib/x.tvn::Item, a::b::C]");
}

TEST(TypeReferenceParse, ScanAgreesWithParseAndLeavesTheStopByte) {
  for (std::string_view text : {"A<B,C<D>>,E", "A>", "A<B", "<", "A<B,>"}) {
    size_t p1 = 0, p2 = 0;
    bool parsed = parseTypeSpecAt(text, p1).has_value();
    EXPECT_EQ(scanTypeSpecAt(text, p2), parsed) << text;
    if (parsed) {
      EXPECT_EQ(p1, p2) << text;
    }
  }
  size_t pos = 0;
  ASSERT_TRUE(parseTypeSpecAt("A<B,C<D>>,E", pos));
  // The comma at index 9 ends the type outside its brackets and is left for the caller.
  EXPECT_EQ(pos, 9u);
}

TEST(TypeReferenceParse, AbsurdNestingFailsInsteadOfOverflowing) {
  std::string deep;
  // The brackets balance, so only a limit on depth can make this fail; the rewriter then returns
  // the text without adding an x to a name.
  for (int i = 0; i < 100000; ++i) deep += "A<";
  deep += "B";
  for (int i = 0; i < 100000; ++i) deep += ">";
  EXPECT_FALSE(parseTypeName({deep}));
  size_t pos = 0;
  EXPECT_FALSE(scanTypeSpecAt(deep, pos));
  EXPECT_EQ(RewriteTypeReference({deep}, [](std::string_view n) { return std::string(n) + "x"; }), Parts{deep});
}

TEST(TypeSubstitution, ReplacesBareParametersOnly) {
  TypeSubstitution map;
  map["T"] = TypeSpec{"String", {}};
  map["Box"] = TypeSpec{"Other", {}};
  auto spec = parseTypeName({"Pair<T,U>"});
  EXPECT_EQ(substituteTypeSpec(spec->name, spec->args, map).String(), "Pair<String,U>");
  auto carrying = parseTypeName({"Box<T>"});
  // Box is bound in the map but stays, because it carries arguments here; only the bare T inside
  // is replaced.
  EXPECT_EQ(substituteTypeSpec(carrying->name, carrying->args, map).String(), "Box<String>");
  EXPECT_EQ(instantiatedTypeName({"Vector<T>"}, map), Parts{"Vector<String>"});
  EXPECT_EQ(instantiatedTypeName({"Vector<T>"}, {}), Parts{"Vector<T>"});
  EXPECT_EQ(instantiatedTypeName({}, map), Parts{});
}

TEST(TypeSubstitution, BindsDeclaredParametersInOrder) {
  auto map = typeSubstitutions({"T"}, "Vector<String>");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->at("T").String(), "String");
  // Two parameters against one argument give no map at all, whereas none against none gives a map
  // that is present and empty.
  EXPECT_FALSE(typeSubstitutions({"K", "V"}, "Vector<String>"));
  auto none = typeSubstitutions({}, "Int");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  NominalType malformed = nominalTypeParts("Vector<");
  EXPECT_EQ(malformed.name, "Vector<");
  EXPECT_TRUE(malformed.args.empty());
}

TEST(TypeSubstitution, ReferenceSubstitutionDropsValuesThatDoNotParse) {
  // The value for U does not parse, so U counts as unbound and stays as written, while T is still
  // replaced.
  std::map<std::string, std::string, std::less<>> map{{"T", "Vector<Int>"}, {"U", "Bad<"}};
  EXPECT_EQ(SubstituteTypeReference({"Pair<T,U>"}, map), Parts{"Pair<Vector<Int>,U>"});
  // Parts are joined into one dotted part even with nothing to substitute.
  EXPECT_EQ(SubstituteTypeReference({"a", "B"}, {}), Parts{"a.B"});
  EXPECT_EQ(SubstituteTypeReference({"Bad<"}, map), Parts{"Bad<"});
  EXPECT_EQ(SubstituteTypeReference({}, map), Parts{});
  // Nothing to substitute: the reference comes back exactly as written,
  // whether no bound name appears in it or one appears only inside others.
  EXPECT_EQ(SubstituteTypeReference({"Dict<String, Vector<Int>>"}, map), Parts{"Dict<String, Vector<Int>>"});
  EXPECT_EQ(SubstituteTypeReference({"Tree<Unit>"}, map), Parts{"Tree<Unit>"});
  // The space makes the argument " T", which is not the bound T; the same text without the space,
  // below, is substituted.
  EXPECT_EQ(SubstituteTypeReference({"Pair<Int, T>"}, map), Parts{"Pair<Int, T>"});
  EXPECT_EQ(SubstituteTypeReference({"Pair<Int,T>"}, map), Parts{"Pair<Int,Vector<Int>>"});
}

TEST(TypeReferenceSplitting, TopLevelArgumentsAsExactSubstrings) {
  struct Case {
    Parts parts;
    std::string base;
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{}, "", {}, false},
      {{"Int"}, "Int", {}, true},
      {{"Dict<String, Vector<Int>>"}, "Dict", {"String", " Vector<Int>"}, true},
      {{"Vector<String>x"}, "Vector", {"String"}, false},
      {{",A"}, "", {}, false},
      {{"A>"}, "", {}, false},
      {{"A<B"}, "", {}, false},
      {{"A<B;C>"}, "A", {"B;C"}, true},
      {{"A<B,>"}, "", {}, false},
  };
  // The malformed rows come back with no base and no arguments, except "Vector<String>x": there
  // the brackets close before the trailing x, so both are kept and only wellFormed is false.
  for (const Case& c : cases) {
    TypeReferenceSplit split = TypeReferenceParts(c.parts);
    EXPECT_EQ(split.base, c.base);
    EXPECT_EQ(split.args, c.args);
    EXPECT_EQ(split.wellFormed, c.ok);
  }
}

TEST(TypeReferenceRewriting, MapsNamesAndKeepsStructure) {
  int calls = 0;
  auto identity = [&](std::string_view n) {
    ++calls;
    return std::string(n);
  };
  Parts input{"Dict<String,Vector<Item>>"};
  EXPECT_EQ(RewriteTypeReference(input, identity), input);
  // One call for each name: Dict, String, Vector and Item.
  EXPECT_EQ(calls, 4);
  auto qualify = [](std::string_view n) { return n == "Item" ? std::string("m.tvn::Item") : std::string(n); };
  EXPECT_EQ(RewriteTypeReference(input, qualify), Parts{"Dict<String,Vector<m.tvn::Item>>"});
  // A reference of several parts passes through unchanged, though its last part is Item.
  EXPECT_EQ(RewriteTypeReference({"a", "Item"}, qualify), (Parts{"a", "Item"}));
  EXPECT_EQ(RewriteTypeReference({"Item"}, qualify), Parts{"m.tvn::Item"});
  EXPECT_EQ(RewriteTypeReference({"Vector<Item"}, qualify), Parts{"Vector<Item"});
  EXPECT_EQ(RewriteTypeReference({}, qualify), Parts{});
}

}  // namespace
}  // namespace tavrine::phase0
