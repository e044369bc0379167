// The static value domain: annotations to values and back, compatibility,
// joins, inference cells, generic binding and constants.
#include "check/checker/static_value.h"

#include <gtest/gtest.h>

#include "check/checker/builtin_signatures.h"
#include "check/eval/values.h"
#include "value/plain.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

// A value of bare kind with an optional name. Many rows depend on the name being absent, because
// an unnamed value is often treated more loosely than a named one.
staticValue k(staticKind kind, std::string name = {}) { return staticValue(kind, std::move(name)); }
// Sets the element type but leaves the name empty, unlike a value made from the annotation
// "Vector<Int>", which carries that text as its name.
staticValue vectorOf(staticValue e) { return withInner(staticVector, std::move(e)); }
staticValue dictOf(staticValue e) { return withInner(staticDict, std::move(e)); }
// Turns a missing type spec into "(none)", so the tables can compare plain strings and tell
// "cannot be written" apart from "Any".
std::string spec(const staticValue& v) {
  auto s = staticTypeSpec(v);
  return s ? s->String() : "(none)";
}

// The map keys repeat the qualified name held in each entry, since lookups go by that name. Box
// has one type parameter; Show is a protocol, which has no static kind of its own.
Session sessionWithTypes() {
  Session s;
  s.records["main.tvn::Point"] = recordType{"main.tvn::Point", "Point", "main.tvn", {}, {}};
  s.records["main.tvn::Box"] = recordType{"main.tvn::Box", "Box", "main.tvn", {"T"}, {}};
  s.variants["main.tvn::Shape"] = variantType{"main.tvn::Shape", "Shape", "main.tvn", {}, {}};
  s.protocols["main.tvn::Show"] = protocolType{"main.tvn::Show", "Show", "main.tvn", {}};
  return s;
}

// An annotation that cannot be understood becomes unknown instead of an error: a wrong number of
// arguments (Dict<Int,Int>, Result<Int>) ends the same way as an undeclared name. Number shares
// the kind of Float and differs only by name. A protocol is unknown too but keeps its name, while
// Box<Int> drops its argument from the name.
TEST(StaticValue, AnnotationsBecomeValues) {
  Session s = sessionWithTypes();
  struct Case {
    TypeRef type;
    staticKind kind;
    std::string name;
  } cases[] = {
      {{}, staticUnknown, ""},
      {{"Any"}, staticUnknown, ""},
      {{"Dict<Int,Int>"}, staticUnknown, ""},
      {{"Result<Int>"}, staticUnknown, ""},
      {{"Task"}, staticUnknown, ""},
      {{"Nil"}, staticUnknown, ""},
      {{"Nowhere"}, staticUnknown, ""},
      {{"Float"}, staticFloat, "Float"},
      {{"Number"}, staticFloat, "Number"},
      {{"Int"}, staticInt, ""},
      {{"Result"}, staticResult, "Result"},
      {{"Result<Int,String>"}, staticResult, "Result<Int,String>"},
      {{"Vector<Int>"}, staticVector, "Vector<Int>"},
      {{"Dict<String>"}, staticDict, "Dict<String>"},
      {{"main.tvn::Point"}, staticRecord, "main.tvn::Point"},
      {{"main.tvn::Box<Int>"}, staticRecord, "main.tvn::Box"},
      {{"main.tvn::Shape"}, staticVariant, "main.tvn::Shape"},
      {{"main.tvn::Show"}, staticUnknown, "main.tvn::Show"},
      {{"Point"}, staticUnknown, ""},  // tables are keyed by qualified name
  };
  for (const Case& c : cases) {
    staticValue v = valueForType(s, c.type);
    EXPECT_EQ(v.kind, c.kind) << (c.type.empty() ? "(empty)" : c.type[0]);
    EXPECT_EQ(v.name, c.name) << (c.type.empty() ? "(empty)" : c.type[0]);
  }
  // The element type is reachable in two places, as inner and as the first argument, and both must
  // agree.
  staticValue v = valueForType(s, {"Vector<Int>"});
  ASSERT_TRUE(v.inner);
  EXPECT_TRUE(v.inner->is(staticInt));
  ASSERT_EQ(v.args.size(), 1u);
  EXPECT_TRUE(v.args[0].is(staticInt));
  // A bare Result has no arguments at all, which is different from having two unknown ones.
  EXPECT_TRUE(valueForType(s, {"Result"}).args.empty());
  EXPECT_TRUE(valueForType(s, {"Int"}).name.empty());
}

TEST(StaticValue, WrittenBackAsTypes) {
  // A generic record whose argument is unknown has no written form, so its row expects "(none)".
  // Vector and Result in the same position fall back to their bare names.
  staticValue box(staticRecord, "main.tvn::Box");
  box.args = {staticValue()};
  struct Case {
    staticValue v;
    std::string spec;
  } cases[] = {
      {mixedStatic(), "Any"},
      {k(staticRecord), "(none)"},
      {k(staticTask), "(none)"},
      {k(staticCommand), "(none)"},
      {k(staticNil), "(none)"},
      {k(staticSyntax), "(none)"},
      {staticValue(), "(none)"},
      {vectorOf(staticValue()), "Vector"},
      {vectorOf(k(staticInt)), "Vector<Int>"},
      {dictOf(vectorOf(k(staticString))), "Dict<Vector<String>>"},
      {resultStatic(staticValue(), k(staticString)), "Result"},
      {resultStatic(k(staticInt), k(staticString)), "Result<Int,String>"},
      {box, "(none)"},
      {numberStatic(), "Number"},
      {k(staticRecord, "main.tvn::Point"), "main.tvn::Point"},
  };
  // The inverse of valueForType, but a partial one: unknown values and kinds such as Task or
  // Command give no spec, while mixed values are written as Any. Nested types are written from the
  // inside out, as in Dict<Vector<String>>.
  for (const Case& c : cases) EXPECT_EQ(spec(c.v), c.spec) << staticName(c.v);
}

// Two displays with different rules. staticName serves messages and keeps qualified names;
// staticSourceTypeName uses square brackets, drops the module prefix and writes an unknown
// argument as Any, so shapes.tvn::Point inside a Vector reads Vector[Point].
TEST(StaticValue, NamesAndUsersNotation) {
  EXPECT_EQ(staticName(staticValue()), "an unknown value");
  EXPECT_EQ(staticName(mixedStatic()), "mixed values");
  EXPECT_EQ(staticName(k(staticRecordType, "main.tvn::Point")), "main.tvn::Point");
  EXPECT_EQ(staticName(k(staticTerminalDrawing)), "Terminal drawing");
  EXPECT_EQ(staticName(numberStatic()), "Number");
  EXPECT_EQ(staticSourceTypeName(resultStatic(k(staticInt), staticValue())), "Result[Int, Any]");
  EXPECT_EQ(staticSourceTypeName(vectorOf(k(staticRecord, "shapes.tvn::Point"))), "Vector[Point]");
  EXPECT_EQ(staticSourceTypeName(k(staticTask)), "Task");
}

// The relation has a direction: Int fits where Number is expected, but Number does not fit an
// annotated Float. Names count only when both sides have one, so a named Point fits an unnamed
// Record while two differently named records clash. Unknown and mixed values fit on either side,
// also as elements.
TEST(StaticValue, Compatibility) {
  staticValue pointA(staticRecord, "a.tvn::Point"), pointB(staticRecord, "b.tvn::Point");
  struct Case {
    staticValue actual, expected;
    bool compatible;
    const char* what;
  } cases[] = {
      {k(staticInt), numberStatic(), true, "Int where Number"},
      {numberStatic(), k(staticFloat, "Float"), false, "Number where annotated Float"},
      {numberStatic(), k(staticFloat), true, "Number where unnamed Float"},
      // Mixed values are boxed: each is checked where it is used, at run time.
      {mixedStatic(), k(staticInt), true, "mixed where Int"},
      {vectorOf(mixedStatic()), vectorOf(k(staticInt)), true, "Vector of mixed where Vector of Int"},
      {k(staticInt), mixedStatic(), true, "Int where mixed"},
      {k(staticString), staticValue(), true, "anything where unknown"},
      {staticValue(), k(staticString), true, "unknown anywhere"},
      {k(staticUnknown, "main.tvn::Show"), k(staticInt), true, "protocol-typed anywhere"},
      {resultStatic(k(staticString), k(staticString)), resultStatic(k(staticInt), k(staticString)), false,
       "Result of String where Result of Int"},
      {[] {
         // Built by hand to get a Result with a single argument. The differing argument counts
         // make it incompatible, although the one argument present is Int on both sides.
         staticValue r(staticResult, "Result");
         r.args = {k(staticInt)};
         return r;
       }(),
       resultStatic(k(staticInt), k(staticString)), false, "Result with one argument where two"},
      {pointA, pointB, false, "records of different names"},
      {pointA, k(staticRecord), true, "named record where unnamed Record"},
      {k(staticInt), k(staticFloat), false, "Int where Float"},
      {vectorOf(k(staticInt)), vectorOf(numberStatic()), true, "Vector of Int where Vector of Number"},
      {[] {
         // With names on both sides, Dict<Int> and Dict<Number> are refused. The unnamed Vector
         // row above has the same pair of element types and is accepted, so setting a name on a
         // container makes the comparison stricter.
         staticValue d = dictOf(k(staticInt));
         d.name = "Dict<Int>";
         return d;
       }(),
       [] {
         staticValue d = dictOf(numberStatic());
         d.name = "Dict<Number>";
         return d;
       }(),
       false, "Dict<Int> where Dict<Number>"},
      {vectorOf(k(staticString)), vectorOf(k(staticInt)), false, "Vector of String where Vector of Int"},
  };
  for (const Case& c : cases) EXPECT_EQ(staticCompatible(c.actual, c.expected), c.compatible) << c.what;
}

// Stricter than compatibility: Int and Number differ here. Two function values without a signature
// are not the same even when built alike, whereas "+" and "-" match because their signatures
// agree; "not" takes one Bool and so differs from "+".
TEST(StaticValue, SameElementType) {
  EXPECT_FALSE(sameStaticElementType(k(staticFunction), k(staticFunction)));
  EXPECT_TRUE(sameStaticElementType(k(staticInt), k(staticInt)));
  EXPECT_FALSE(sameStaticElementType(k(staticInt), numberStatic()));
  EXPECT_TRUE(sameStaticElementType(*staticBuiltin("+"), *staticBuiltin("-")));
  EXPECT_FALSE(sameStaticElementType(*staticBuiltin("+"), *staticBuiltin("not")));
}

TEST(StaticValue, Joins) {
  // Two Vectors that differ only in having a name: their join loses the name but keeps the Int
  // element.
  staticValue namedVector = vectorOf(k(staticInt));
  namedVector.name = "Vector<Int>";
  struct Case {
    staticValue a, b;
    std::string kindAndName;
    const char* what;
  } cases[] = {
      {k(staticInt), k(staticFloat), "an unknown value", "Int and Float"},
      {k(staticInt), staticValue(), "an unknown value", "Int and unknown"},
      {numberStatic(), numberStatic(), "Number", "two Numbers"},
      {vectorOf(k(staticInt)), vectorOf(k(staticString)), "Vector", "Vectors of Int and String"},
      {namedVector, vectorOf(k(staticInt)), "Vector", "named and unnamed Vector of Int"},
  };
  // Joining different kinds gives unknown; Int and Float do not widen to Number. Containers of one
  // kind keep that kind and join their elements, so Vectors of Int and String become a Vector with
  // an unknown element.
  for (const Case& c : cases) EXPECT_EQ(staticName(mergeStatic(c.a, c.b)), c.kindAndName) << c.what;
  EXPECT_TRUE(mergeStatic(vectorOf(k(staticInt)), vectorOf(k(staticString))).inner->unknown());
  EXPECT_TRUE(mergeStatic(namedVector, vectorOf(k(staticInt))).inner->is(staticInt));
  // For arguments an unknown side adds nothing and the known side wins in either order. The plain
  // join of Int and unknown, in the table above, gives unknown instead.
  EXPECT_TRUE(mergeStaticArgument(k(staticInt), staticValue()).is(staticInt));
  EXPECT_TRUE(mergeStaticArgument(staticValue(), k(staticInt)).is(staticInt));
  // Two different kinds never give "mixed values".
  EXPECT_FALSE(mergeStatic(k(staticString), k(staticBool)).is(staticMixed));
}

// A cell is filled only by a type precise enough to be useful: Int or mixed fills an empty one,
// while Number or a protocol leaves it empty. A cell holding Number can still narrow to Int or
// Float, but a type that does not fit changes nothing, so Int constrained by String stays Int.
TEST(StaticValue, InferenceCells) {
  struct Case {
    staticValue content;  // what the cell holds first; unknown = empty
    staticValue expected;
    std::string after;  // the display of the value after constraining
  } cases[] = {
      {staticValue(), k(staticInt), "Int"},
      {staticValue(), numberStatic(), "an unknown value"},
      {staticValue(), staticValue(), "an unknown value"},
      {staticValue(), k(staticUnknown, "main.tvn::Show"), "an unknown value"},
      {staticValue(), mixedStatic(), "mixed values"},
      {numberStatic(), k(staticFloat, "Float"), "Float"},
      {numberStatic(), k(staticInt), "Int"},
      {numberStatic(), k(staticString), "Number"},
      {k(staticInt), k(staticString), "Int"},
      {k(staticInt), k(staticFloat), "Int"},
  };
  for (const Case& c : cases) {
    // Each row needs its own cell, because a cell shared between rows would carry over what an
    // earlier row filled in.
    staticValue param = withFreshCell(staticValue());
    *param.inference = c.content;
    staticValue copy = param;  // copies share the cell
    staticValue after = constrainStaticInference(param, c.expected);
    // The result is checked twice: as returned, and through a copy taken before the constraint.
    // The second check fails if constraining replaces the cell instead of writing into it.
    EXPECT_EQ(staticName(after), c.after) << staticName(c.content) << " / " << staticName(c.expected);
    EXPECT_EQ(staticName(resolvedStatic(copy)), c.after);
  }
  // Without a cell nothing is filled.
  EXPECT_TRUE(constrainStaticInference(staticValue(), k(staticInt)).unknown());
}

// Matches a written parameter type against an argument and collects what each type parameter
// stands for. The map is read as well as written, so one map passed to several calls makes later
// arguments agree with earlier ones.
TEST(StaticValue, GenericBinding) {
  const std::vector<std::string> params{"T"};
  TypeSubstitution b1;
  // T sits where the Vector has an unknown element, so it is bound to Any instead of being left
  // out.
  EXPECT_TRUE(inferStaticTypeBindings({"Vector<T>"}, params, b1, vectorOf(staticValue())));
  EXPECT_EQ(b1.at("T").String(), "Any");

  TypeSubstitution b2;
  EXPECT_TRUE(inferStaticTypeBindings({"T"}, params, b2, k(staticInt)));
  EXPECT_EQ(b2.at("T").String(), "Int");
  // T is already Int from the call before, so a String argument contradicts it and the match
  // fails.
  EXPECT_FALSE(inferStaticTypeBindings({"T"}, params, b2, k(staticString)));

  // These parameter types do not mention T, so the map stays empty and only the fit counts: Float
  // fits Number, String does not fit Int. The malformed "Vector<" is refused rather than taken as
  // unknown.
  TypeSubstitution b3;
  EXPECT_TRUE(inferStaticTypeBindings({"Number"}, params, b3, k(staticFloat)));
  EXPECT_TRUE(b3.empty());
  EXPECT_FALSE(inferStaticTypeBindings({"Int"}, params, b3, k(staticString)));
  EXPECT_FALSE(inferStaticTypeBindings({"Vector<"}, params, b3, k(staticInt)));
  EXPECT_TRUE(inferStaticTypeBindings({"Any"}, params, b3, k(staticString)));
  // An argument of no known type leaves nothing unbound.
  TypeSubstitution b4;
  EXPECT_TRUE(inferStaticTypeBindings({"Dict<T>"}, params, b4, staticValue()));
  EXPECT_EQ(b4.at("T").String(), "Any");
  // A kind that cannot be written refuses.
  EXPECT_FALSE(inferStaticTypeBindings({"T"}, params, b4, k(staticTask)));
}

// One value for two parameters gives an empty map, not a partial one. With equal lengths, a value
// that has no written type is skipped: Task leaves B out and only A is bound.
TEST(StaticValue, SubstitutionsNeedEqualLengths) {
  EXPECT_TRUE(staticTypeSubstitutions({"A", "B"}, {k(staticInt)}).empty());
  auto b = staticTypeSubstitutions({"A", "B"}, {k(staticInt), k(staticTask)});
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.at("A").String(), "Int");
}

// An element type is worked out from the items themselves. Int beside Float gives mixed, not
// Number and not the unknown that a join of the two would give.
TEST(StaticValue, ConstantsFromTheEvaluator) {
  Session s;
  using value::Value;
  auto list = [](std::vector<Value> items) { return value::makeList(std::move(items)); };
  staticValue ints = staticFromRuntime(s, list({Value::integer(1), Value::integer(2)}));
  ASSERT_TRUE(ints.is(staticVector) && ints.inner);
  EXPECT_TRUE(ints.inner->is(staticInt));
  staticValue mixed = staticFromRuntime(s, list({Value::integer(1), Value::floating(2.5)}));
  EXPECT_TRUE(mixed.inner->is(staticMixed));
  staticValue empty = staticFromRuntime(s, list({}));
  // An empty list still has an element value, which is unknown; an empty map has neither an
  // element nor fields. Code that reads inner must allow for both.
  ASSERT_TRUE(empty.inner);
  EXPECT_TRUE(empty.inner->unknown());
  staticValue dict = staticFromRuntime(s, value::makeMap({}));
  EXPECT_TRUE(dict.is(staticDict));
  EXPECT_FALSE(dict.inner);
  EXPECT_FALSE(dict.fields);
  // A Float constant has no name, so it is not treated as if it had been annotated Float.
  EXPECT_TRUE(staticFromRuntime(s, Value::floating(1.5)).name.empty());
  // A function value carrying a builtin's name regains that builtin's signature through callable.
  auto fn = value::make<FunctionValue>();
  fn->name = "length";
  staticValue builtin = staticFromRuntime(s, Value::object(fn));
  ASSERT_TRUE(builtin.callable);
  EXPECT_EQ(builtin.callable->name, "length");
}

// One call frame per nesting level could overflow the stack at this depth, both in the conversion
// and when v is destroyed at the end of the test. Only the outermost kind is asserted, since
// reaching that line is the main point.
TEST(StaticValue, DeepConstantsDoNotExhaustTheStack) {
  Session s;
  value::Value v = value::makeList({value::Value::integer(1)});
  for (int i = 0; i < 100000; ++i) v = value::makeList({v});
  staticValue deep = staticFromRuntime(s, v);
  EXPECT_TRUE(deep.is(staticVector));
}

// Each name in a vector pattern is bound, but as unknown: the Int element of the matched Vector is
// not carried over to a and b.
TEST(StaticValue, PatternsBindNames) {
  Session s;
  StaticEnv env;
  Term a, b, pattern;
  a.text = "a";
  b.text = "b";
  pattern.kind = TermKind::Vector;
  pattern.items.push_back(std::move(a));
  pattern.items.push_back(std::move(b));
  bindPattern(env, pattern, vectorOf(k(staticInt)));
  ASSERT_TRUE(env.find("a") && env.find("b"));
  EXPECT_TRUE(env.find("a")->unknown());
  Term hygienic;
  hygienic.text = "x";
  // A term with a binding number is stored under a name derived from that number. Looking up the
  // written text "x" must miss, or a name introduced by an expansion could capture one in the
  // surrounding code.
  hygienic.details().binding = 7;
  bindPattern(env, hygienic, k(staticInt));
  EXPECT_TRUE(env.find(hygienicBindingName(7)));
  EXPECT_FALSE(env.find("x"));
}

// A copy starts with what the original held and then goes its own way: z set on outer does not
// reach inner, and y set on inner does not reach outer. The module name set by forModule travels
// with the copy and wins over the argument passed to module().
TEST(StaticValue, EnvironmentCopiesDoNotSeeLaterBindings) {
  StaticEnv outer = StaticEnv::forModule("m.tvn");
  outer.set("x", k(staticInt));
  StaticEnv inner = outer;
  inner.set("y", k(staticString));
  outer.set("z", k(staticBool));
  EXPECT_TRUE(inner.find("x"));
  EXPECT_FALSE(inner.find("z"));
  EXPECT_FALSE(outer.find("y"));
  EXPECT_EQ(inner.module("main.tvn"), "m.tvn");
  // Many nested scopes still see every binding once.
  StaticEnv deep = outer;
  // Each round copies the scope, adds one binding and replaces deep, which stacks a hundred copies
  // on one another.
  for (int i = 0; i < 100; ++i) {
    StaticEnv next = deep;
    next.set("v" + std::to_string(i), k(staticInt));
    deep = next;
  }
  // Counts visits, not distinct names, so a binding reached through two layers would push the
  // total above 103. The y set on inner is not part of it.
  int count = 0;
  deep.forEach([&](const std::string&, const staticValue&) { ++count; });
  EXPECT_EQ(count, 103);  // the module entry, x, z and v0 to v99
}

}  // namespace
}  // namespace tavrine::phase0
