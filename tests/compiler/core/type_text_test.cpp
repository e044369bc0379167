// The pure type services: projections, templates, compatibility, merging,
// generics and the names users read.
#include <gtest/gtest.h>

#include "compiler/types/type_text.h"

namespace tavrine::compiler {
namespace {

using opt = std::optional<std::string>;

TEST(TypeText, Projections) {
  EXPECT_EQ(vectorElementTypeName("Vector<Dict<Int>>"), opt("Dict<Int>"));
  EXPECT_EQ(vectorElementTypeName("Vector<Int>"), opt("Int"));
  // An element type exists only when Vector has exactly one well-formed argument. Two arguments,
  // none, an empty one or an extra closing bracket all give nothing instead of a partial name.
  EXPECT_EQ(vectorElementTypeName("Vector<A,B>"), std::nullopt);
  EXPECT_EQ(vectorElementTypeName("Vector"), std::nullopt);
  EXPECT_EQ(vectorElementTypeName("Vector<>"), std::nullopt);
  EXPECT_EQ(vectorElementTypeName("Vector<Int>>"), std::nullopt);
  EXPECT_EQ(dictElementTypeName("Dict<String>"), opt("String"));
  EXPECT_EQ(dictElementTypeName("Dict"), std::nullopt);
  EXPECT_EQ(resultPayloadTypeName("Result<Int,String>", 0), opt("Int"));
  EXPECT_EQ(resultPayloadTypeName("Result<Int,String>", 1), opt("String"));
  EXPECT_EQ(resultPayloadTypeName("Result<Int,String>", 2), std::nullopt);
  // Result must have both arguments. With one missing, even index 0 gives nothing.
  EXPECT_EQ(resultPayloadTypeName("Result<Int>", 0), std::nullopt);
  EXPECT_EQ(compilerNominalBase("m.tvn::Box<Int>"), "m.tvn::Box");
  // An unclosed bracket isn't treated as an argument list, so the text comes back whole.
  EXPECT_EQ(compilerNominalBase("Box<"), "Box<");
  // Parameters are paired with arguments by position, splitting only at top-level commas, so V
  // receives all of Vector<String>. A count that doesn't match, as in the last check here, yields
  // no map at all.
  auto subs = compilerTypeSubstitutions({"K", "V"}, "Pair<Int,Vector<String>>");
  ASSERT_TRUE(subs);
  EXPECT_EQ(subs->at("K"), "Int");
  EXPECT_EQ(subs->at("V"), "Vector<String>");
  EXPECT_FALSE(compilerTypeSubstitutions({"T"}, "Pair<Int,Int>"));
}

TEST(TypeText, ParameterMentionsAreWholeNames) {
  EXPECT_TRUE(typeReferenceUsesParameters("Box<T>", {"T"}));
  EXPECT_TRUE(typeReferenceUsesParameters("T", {"T"}));
  EXPECT_TRUE(typeReferenceUsesParameters("Pair<Int,T>", {"T"}));
  // A plain substring search would find T in Tree and MyT. The qualified m.tvn::T is excluded as
  // well: it names a type in a file, not the parameter.
  EXPECT_FALSE(typeReferenceUsesParameters("Tree", {"T"}));
  EXPECT_FALSE(typeReferenceUsesParameters("MyT", {"T"}));
  EXPECT_FALSE(typeReferenceUsesParameters("m.tvn::T", {"T"}));
  EXPECT_TRUE(requiresConcreteVectorElements("Vector<Int>"));
  // Number counts as a concrete element type here, while Any and a missing argument don't.
  EXPECT_TRUE(requiresConcreteVectorElements("Vector<Number>"));
  EXPECT_FALSE(requiresConcreteVectorElements("Vector<Any>"));
  EXPECT_FALSE(requiresConcreteVectorElements("Vector"));
  EXPECT_FALSE(requiresConcreteVectorElements("Dict<Int>"));
}

TEST(TypeText, SubstitutionAndInstantiation) {
  // Any carries no information, so it never replaces a placeholder. Substitution returns the text
  // with $0 still in it, whereas instantiation demands a finished type and returns nothing.
  EXPECT_EQ(substituteTypeTemplate("Vector<$0>", {"Any"}), "Vector<$0>");
  EXPECT_EQ(instantiateTypeTemplate("Vector<$0>", {"Any"}), std::nullopt);
  EXPECT_EQ(instantiateTypeTemplate("Vector<$0>", {"Int"}), opt("Vector<Int>"));
  // Only $ placeholders belong to this level. $1 takes the second argument, B, while ^0 refers to
  // an enclosing function and is left for later.
  EXPECT_EQ(substituteTypeTemplate("Pair<$1,^0>", {"A", "B"}), "Pair<B,^0>");
  // Thirteen entries make index 12 valid. Reading a single digit would take $1 and leave the 2
  // behind, giving X2 instead of Twelve.
  std::vector<std::string> thirteen(13, "X");
  thirteen[12] = "Twelve";
  EXPECT_EQ(substituteTypeTemplate("$12", thirteen), "Twelve");
  EXPECT_TRUE(typeTemplateReferencesParameter("Box<$12>", 12));
  EXPECT_FALSE(typeTemplateReferencesParameter("Box<$12>", 1));
  EXPECT_FALSE(typeTemplateReferencesParameter("^1", 1));
  EXPECT_EQ(substituteTypeTemplate("$", {"Int"}), "$");
  // Instantiation also resolves projections: Element<$0> first becomes Element<Vector<Int>> and
  // then Int.
  EXPECT_EQ(instantiateTypeTemplate("Element<$0>", {"Vector<Int>"}), opt("Int"));
}

TEST(TypeText, Resolution) {
  EXPECT_EQ(resolveTypeTemplate("Element<Vector<Int>>"), opt("Int"));
  // Int has no elements, so the projection can't be resolved and the whole type fails, rather than
  // keeping Element in its text.
  EXPECT_EQ(resolveTypeTemplate("Element<Int>"), std::nullopt);
  EXPECT_EQ(resolveTypeTemplate("Vector<Int>"), opt("Vector<Int>"));
  // Inner projections are resolved first: Element<Vector<String>> becomes String, and the outer
  // Vector is then rebuilt around it.
  EXPECT_EQ(resolveTypeTemplate("Vector<Element<Vector<String>>>"), opt("Vector<String>"));
  EXPECT_EQ(resolveTypeTemplate("Element<Vector<Int>,Int>"), std::nullopt);
  EXPECT_EQ(resolveTypeTemplate(""), std::nullopt);
  // An open placeholder isn't a finished type, so it gives nothing, just as the empty text does.
  EXPECT_EQ(resolveTypeTemplate("$0"), std::nullopt);
}

TEST(TypeText, MovingBetweenNestingLevels) {
  // Moving outward adds one level to every placeholder: $0 becomes ^0 and ^1 becomes ^^1. Rebasing
  // goes the other way and removes one caret, so ^0 turns back into $0.
  EXPECT_EQ(shiftTypeTemplateOutward("Result<$0,^1>"), "Result<^0,^^1>");
  EXPECT_EQ(rebaseCapturedTypeTemplate("Vector<^0>"), "Vector<$0>");
  EXPECT_EQ(rebaseCapturedTypeTemplate("$0"), "$0");
  EXPECT_EQ(rebaseCapturedTypeTemplate("^^2"), "^2");
  // A caret without a number after it isn't a placeholder and stays as written.
  EXPECT_EQ(rebaseCapturedTypeTemplate("^x"), "^x");
  // The depth is the number of carets to be filled in. As with $ placeholders, an argument that is
  // Any or absent leaves the text open.
  EXPECT_EQ(specializeOuterTypeTemplateAtDepth("Vector<^0>", {"Int"}, 1), "Vector<Int>");
  EXPECT_EQ(specializeOuterTypeTemplateAtDepth("Vector<^0>", {"Any"}, 1), "Vector<^0>");
  EXPECT_EQ(specializeOuterTypeTemplateAtDepth("Vector<^0>", {}, 1), "Vector<^0>");
  // With more carets than the depth, the reference points further out, so it loses one caret and
  // isn't filled in. With fewer, as in the next two checks, it belongs to a nearer level and stays
  // unchanged.
  EXPECT_EQ(specializeOuterTypeTemplateAtDepth("^^0", {"Int"}, 1), "^0");
  EXPECT_EQ(specializeOuterTypeTemplateAtDepth("^0", {"Int"}, 2), "^0");
  EXPECT_EQ(specializeOuterTypeTemplateAtDepth("$0", {"Int"}, 1), "$0");
}

// Each nested callable is specialised one level deeper than the one returning it. At depth 1,
// Vector<^0> becomes Vector<String>; the inner ^^0 is then handled at depth 2 and becomes String.
// If the depth stayed at 1, the inner template would end as ^0.
TEST(TypeText, ReturnedCallablesSpecialiseOneLevelDeeperEachTime) {
  callableSignature inner{"fn", {}};
  inner.symbol.resultTemplate = "^^0";
  callableSignature outer{"fn", {}};
  outer.symbol.resultTemplate = "Vector<^0>";
  outer.symbol.typeConstraints.push_back({"^0", "Int", "m %s %s", "main.tvn", {}});
  outer.symbol.resultCallable = std::make_shared<const callableSignature>(inner);
  callableSignature s = specializeReturnedCallableAtDepth({"String"}, 1, outer);
  EXPECT_EQ(s.symbol.resultTemplate, "Vector<String>");
  EXPECT_EQ(s.symbol.typeConstraints[0].expected, "String");
  ASSERT_TRUE(s.symbol.resultCallable);
  EXPECT_EQ(s.symbol.resultCallable->symbol.resultTemplate, "String");
  EXPECT_EQ(outer.symbol.typeConstraints[0].expected, "^0");  // the input is not touched
}

// The acceptance tests below are not symmetric: a is the expected type and b the actual one, so
// swapping them can change the answer.
struct pairCase {
  const char* a;
  const char* b;
  bool expected;
};

TEST(TypeText, Acceptance) {
  // Number accepts Int but not the reverse, and this carries over to elements. Unknown elements
  // are tolerated on either side for Vector, but not for Dict: Dict<Int> refuses Dict<Any>, while
  // Dict<Any> takes Dict<Int>. Malformed names are accepted only when the texts are equal.
  const pairCase cases[] = {
      {"Number", "Int", true},          {"Int", "Number", false},        {"Any", "Vector<Int>", true},
      {"Vector<Int>", "Any", true},     {"Vector", "Vector<Int>", true}, {"Vector<Int>", "Vector", true},
      {"Vector<Int>", "Vector<Any>", true}, {"Dict<Int>", "Dict<Any>", false}, {"Dict<Any>", "Dict<Int>", true},
      {"Result<Int,String>", "Result<Int>", false}, {"Vector<Int>", "Vector<Number>", false},
      {"Vector<Number>", "Vector<Int>", true}, {"Int", "String", false}, {"Int<", "Int<", true},
      {"Box<", "Box<Int>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compilerTypeAccepts(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(TypeText, VariantAndBranchCompatibility) {
  EXPECT_TRUE(variantTypeCompatible("Option", "Option<Int>"));
  // A bare expected name takes any instantiation, but an expected Option<Int> isn't satisfied by a
  // bare Option.
  EXPECT_FALSE(variantTypeCompatible("Option<Int>", "Option"));
  EXPECT_TRUE(variantTypeCompatible("Option<Int>", "Option<Int>"));
  EXPECT_FALSE(variantTypeCompatible("Option", "Shape"));
  // Branches are stricter about numbers than acceptance is: Number and Int don't match here.
  // Unknown or Any elements still do, but argument counts must agree.
  const pairCase cases[] = {
      {"Number", "Int", false},       {"Vector", "Vector<Int>", true}, {"Vector<Any>", "Vector<Int>", true},
      {"Vector<Int>", "Vector<String>", false}, {"Any", "Int", true}, {"Pair<Int,Int>", "Pair<Int>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compilerBranchTypesCompatible(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(TypeText, Merging) {
  // When element types differ, a register merge keeps the shared base, Vector. The template merge
  // below gives an empty text for the same pair, because a template can't lose part of its
  // structure.
  EXPECT_EQ(mergeCompilerRegisterTypes("Vector<Int>", "Vector<String>"), "Vector");
  EXPECT_EQ(mergeCompilerRegisterTypes("Int", "String"), "");
  // Any gives way to the known type, position by position. The empty text isn't a wildcard like
  // that: merged with Int it stays empty.
  EXPECT_EQ(mergeCompilerTypeTemplates("Result<Any,String>", "Result<Int,String>"), "Result<Int,String>");
  EXPECT_EQ(mergeCompilerTypeTemplates("Vector<Int>", "Vector<String>"), "");
  EXPECT_EQ(mergeCompilerTypeTemplates("", "Int"), "");
  EXPECT_EQ(mergeCompilerTypeTemplates("Any", "Int"), "Int");
  EXPECT_TRUE(compilerStructuralTypesConflict("Vector<Int>", "Dict<Int>"));
  EXPECT_TRUE(compilerStructuralTypesConflict("Vector<Int>", "Vector<String>"));
  // A conflict needs certainty on both sides, so a missing element type, an open placeholder or
  // Any prevents it, even where the outer names differ, as with Vector<$0> and Dict<Int>.
  EXPECT_FALSE(compilerStructuralTypesConflict("Vector<Int>", "Vector"));
  EXPECT_FALSE(compilerStructuralTypesConflict("Vector<$0>", "Dict<Int>"));
  EXPECT_FALSE(compilerStructuralTypesConflict("Any", "Int"));
  EXPECT_EQ(compilerResultPayloadType("Result<Int,String>", "Ok"), opt("Int"));
  EXPECT_EQ(compilerResultPayloadType("Result<Int,String>", "Error"), opt("String"));
  // A payload of Any counts as unknown and gives nothing. A projection is resolved before that, so
  // Element<Vector<Int>> yields Int.
  EXPECT_EQ(compilerResultPayloadType("Result<Any,String>", "Ok"), std::nullopt);
  EXPECT_EQ(compilerResultPayloadType("Result<Element<Vector<Int>>,String>", "Ok"), opt("Int"));
  EXPECT_EQ(compilerResultPayloadType("Result<Int,String>", "Some"), std::nullopt);
}

TEST(TypeText, GenericNames) {
  EXPECT_EQ(instantiatedCompilerNominal("m.tvn::Box", {"T"}, {{"T", "Int"}}), opt("m.tvn::Box<Int>"));
  // Every parameter needs a binding; otherwise no name is produced, rather than one with T left
  // inside.
  EXPECT_EQ(instantiatedCompilerNominal("m.tvn::Box", {"T"}, {}), std::nullopt);
  EXPECT_EQ(instantiatedCompilerNominal("m.tvn::Box", {}, {}), opt("m.tvn::Box"));
  EXPECT_EQ(eraseRuntimeTypeParameters("Box<T>", {"T"}), "Box<Any>");
  EXPECT_EQ(eraseRuntimeTypeParameters("Box<Int>", {"T"}), "Box<Int>");
  // Without declared parameters, T is an ordinary type name and must not be erased.
  EXPECT_EQ(eraseRuntimeTypeParameters("Box<T>", {}), "Box<T>");
}

TEST(TypeText, CallableResultsAndParameters) {
  functionSymbol s;
  s.parameter = std::vector<valueKind>{valueKind::Int, valueKind::Untyped};
  s.parameterType = std::vector<std::string>{"", ""};
  s.resultTemplate = "Vector<$1>";
  s.resultType = "Vector";
  EXPECT_EQ(contextualCallableResultTemplate({"Int", "String"}, s), "Vector<String>");
  // $1 would be filled from the second argument, but Any can't fill it, so no template results.
  // The result type then falls back on the declared Vector.
  EXPECT_EQ(contextualCallableResultTemplate({"Int", "Any"}, s), "");
  EXPECT_EQ(contextualCallableResultType({"Int", "Any"}, s), "Vector");
  // An argument that is missing altogether is different from Any: the template is returned with $1
  // still open.
  EXPECT_EQ(contextualCallableResultTemplate({"Int"}, s), "Vector<$1>");
  functionSymbol p;
  p.parameter = std::vector<valueKind>{valueKind::Int, valueKind::Int};
  p.resultFromParam = true;
  p.resultParameter = 1;
  p.resultKind = valueKind::Int;
  // The result follows parameter 1, so the second argument's type wins over the declared kind. If
  // that type is empty, the answer is Int, the kind given both to the parameter and to the result.
  EXPECT_EQ(contextualCallableResultTemplate({"Int", "Box"}, p), "Box");
  EXPECT_EQ(contextualCallableResultTemplate({"Int", ""}, p), "Int");
  // A position past the last parameter reads as Any instead of failing. Position 0 has no type
  // text, so its name comes from the kind.
  EXPECT_EQ(callableParameterType(5, p), "Any");
  EXPECT_EQ(callableParameterType(0, p), "Int");
  EXPECT_EQ(callableDynamicParameterKind(p), std::nullopt);
  functionSymbol n;
  n.parameter = std::vector<valueKind>{valueKind::Number};
  EXPECT_EQ(callableDynamicParameterKind(n), valueKind::Number);
}

TEST(TypeText, UserFacingNames) {
  // The file prefix is removed at every nesting level, not just the outermost, and angle brackets
  // become square ones.
  EXPECT_EQ(sourceTypeName("shop.tvn::Box<Vector<shop.tvn::Item>>"), "Box[Vector[Item]]");
  EXPECT_EQ(sourceTypeName("Dict<String>"), "Dict[String]");
  // A malformed name loses its prefix but keeps its bracket, as there is no argument list to
  // rewrite.
  EXPECT_EQ(sourceTypeName("a.tvn::Bad<"), "Bad<");
  EXPECT_EQ(sourceTypeName("Result<Int,lib/e.tvn::Failure>"), "Result[Int, Failure]");
  EXPECT_EQ(diagnosticType(valueKind::Untyped, "", ""), "Any");
  // A record without a name is shown by its kind. When a record or variant name is present, it
  // replaces the kind.
  EXPECT_EQ(diagnosticType(valueKind::Record, "", ""), "Record");
  EXPECT_EQ(diagnosticType(valueKind::Record, "m.tvn::Point", ""), "Point");
  EXPECT_EQ(diagnosticType(valueKind::Record, "m.tvn::Box<m.tvn::Item>", ""), "Box[Item]");
  EXPECT_EQ(diagnosticType(valueKind::Variant, "", "m.tvn::Shape"), "Shape");
  EXPECT_EQ(diagnosticType(valueKind::TerminalLayout, "", ""), "TerminalLayout");
  // This kind comes from a cast number instead of a named enumerator, and it must still give a
  // readable name.
  EXPECT_EQ(diagnosticType(static_cast<valueKind>(40), "", ""), "Any");
  // Type text takes precedence over the kind: the register is of kind Int here, but the text
  // decides the name.
  EXPECT_EQ(sourceRegisterType(valueKind::Int, "", "", "Vector<Int>"), "Vector[Int]");
}

TEST(TypeText, MessageFilling) {
  EXPECT_EQ(fillMessage("%s must be %s, got %s", {"x", "Int", "String"}), "x must be Int, got String");
  // Each %s takes the next value and %% gives a single percent sign; other sequences such as %d
  // are copied through.
  EXPECT_EQ(fillMessage("100%% of %s", {"it"}), "100% of it");
  EXPECT_EQ(fillMessage("%d stays", {"no"}), "%d stays");
  // The name itself contains %s and must be escaped before it joins the format. Otherwise it would
  // consume Int, and the remaining placeholders would each be filled one value too late.
  std::string format = "argument 1 to " + escapeMessageFormat("a%sb") + " must be %s, got %s";
  EXPECT_EQ(fillMessage(format, {"Int", "String"}), "argument 1 to a%sb must be Int, got String");
}

}  // namespace
}  // namespace tavrine::compiler
