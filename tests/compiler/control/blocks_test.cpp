// Blocks, `let` lines and expressions, parameters and vector destructuring.
#include "control_fixture.h"

#include "compiler/lowering/lowering_support.h"
#include "phase0/syntax/reader.h"
#include "value/plain.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

Value list(std::vector<Value> items) { return value::makeList(std::move(items)); }

// Binding an existing register emits nothing: "let y x" only gives r0 a second name. A pattern
// needs two instructions per name, one to load the index and one to fetch the element. An Any
// parameter annotated as Int is unboxed into a new register, while a parameter without annotation
// is used as it is.
TEST(Blocks, BindingsNameTheRegisterThatHoldsTheValue) {
  expectCodes({
      {"let x 5\nx", {}, "LOAD_CONST r0, const[0]\nRETURN r0\n"},
      {"let y x\ny", {"x"}, "RETURN r0\n"},
      {"let [a b] v\nb", {"v:Vector"},
       "LOAD_CONST r1, const[0]\nVECTOR_GET r2, r0, r1\nLOAD_CONST r3, const[1]\nVECTOR_GET r4, r0, r3\nRETURN r4\n"},
      // A written concrete type unboxes a dynamic value; Number does not.
      {"let n:Int v\nn", {"v:Any"}, "UNBOX_DYNAMIC r1, r0, Int\nRETURN r1\n"},
      {"let n:Int v\nn", {"v"}, "RETURN r0\n"},
      {"let n:Number v\nn", {"v:Int"}, "RETURN r0\n"},
      {"let n:Number v\nn", {"v:Float"}, "RETURN r0\n"},
      {"fn [[a b] c]\n  b", {}, "MAKE_CLOSURE r0, fn[1], r0, 0\nRETURN r0\n"},
  });
}

// A type mismatch is reported at the value, not at the let. In "let x:Int 1.5" the let stands at
// column 3, the name at 7 and the value at 13. When the value is indented on its own line, the
// error moves there, to 3:5.
TEST(Blocks, ErrorsArePlacedAtTheOffendingTerm) {
  SKIP_WITHOUT_TYPES();
  expectCodes({
      {"", {}, "error: main.tvn:1:1: block must end with an expression"},
      {"let x 5", {}, "error: main.tvn:2:3: function body must end with a result expression after its bindings"},
      {"let x:Int 1.5\nx", {}, "error: main.tvn:2:13: let x must be Int, got Float"},
      {"let x:Int s\nx", {"s:String"}, "error: main.tvn:2:13: let x must be Int, got String"},
      {"let x:Int\n  s\nx", {"s:String"}, "error: main.tvn:3:5: let x must be Int, got String"},
      {"let [a] s\na", {"s:String"}, "error: main.tvn:2:7: vector destructuring requires a Vector value"},
      {"let [] v\n1", {"v:Vector"}, "error: main.tvn:2:7: destructuring pattern cannot be empty"},
      {"let [a [b]] v\na", {"v:Vector"}, "error: main.tvn:2:10: destructuring patterns must contain simple names"},
      {"let x 1 2\nx", {}, "error: main.tvn:2:3: let requires exactly one value expression"},
      {"let x 1\n  2\nx", {}, "error: main.tvn:2:3: let requires exactly one value expression"},
      {"let 5 1\n1", {}, "error: main.tvn:2:3: let requires a binding name or vector pattern and value"},
      {"if c\n  let y 1\n  2", {"c:Bool"}, "error: main.tvn:3:5: let expression requires one value and a body"},
      {"if c\n  let 5 1\n    2\n  2", {"c:Bool"}, "error: main.tvn:3:5: let requires a binding name or vector pattern"},
      // The expression form checks its annotation as a `let` line does.
      {"if c\n  let y:String 1\n    y\n  \"a\"", {"c:Bool"}, "error: main.tvn:3:18: let y must be String, got Int"},
  });
}

// The inner name hides the outer one only in the body of the let expression. Its value is still
// computed with the outer name: with y bound to 7, "+ y 1" gives 8 for the new y. Too short a
// vector is reported at the name without an element, so c in [a b c] fails at column 12.
TEST(Blocks, ALetExpressionBindsOnlyInsideItsBody) {
  expectRuns({
      {"let y 7\nlet z\n  let y 1\n    y\ny", {}, {}, "= 7"},
      {"let y 7\nlet z\n  let y 1\n    y\nz", {}, {}, "= 1"},
      {"let y 7\nif c\n  let y\n    + y 1\n    y\n  y", {"c:Bool"}, {Value::boolean(true)}, "= 8"},
      {"let [a b] v\nb", {"v"}, {list({Int(1), Int(2)})}, "= 2"},
      {"let z\n  let [a b] v\n    a\nz", {"v"}, {list({Int(4), Int(5)})}, "= 4"},
      {"let [a b c] v\nc", {"v"}, {list({Int(1), Int(2)})}, "! main.tvn:2:12: Vector index is out of range"},
      {"let n:Int v\nn", {"v:Any"}, {value::makeString("x")}, "! main.tvn:2:7: dynamic value is not Int"},
  });
}

TEST(Blocks, ParametersTakeTheirWrittenKindAndTemplate) {
  SKIP_WITHOUT_TYPES();
  auto parsed = phase0::Parse("fn [a x:Any n:Number v:Vector<T> [p q]]\n  a\n");
  ASSERT_TRUE(parsed.module);
  // This refers into the parsed module, so parsed has to outlive it.
  const auto& params = parsed.module->forms.front().terms[1].items;
  programCompiler program;
  functionBuilder* b = program.transientBuilder();
  for (size_t i = 0; i < params.size(); ++i) {
    // The builder is fresh, so parameter i lands in register i, which the checks below rely on.
    // The pattern comes last, so registers taken for its names cannot shift the others.
    auto r = b->allocateRegister(params[i].span);
    ASSERT_TRUE(r);
    ASSERT_TRUE(b->bindParameter(*r, params[i]));
  }
  EXPECT_EQ(b->kindOf(0), valueKind::Untyped);
  EXPECT_EQ(b->kindOf(1), valueKind::Any);
  EXPECT_TRUE(b->registerDynamic.has(1));
  // Number counts as dynamic, like Any, because it can hold either an Int or a Float.
  EXPECT_EQ(b->kindOf(2), valueKind::Number);
  EXPECT_TRUE(b->registerDynamic.has(2));
  EXPECT_EQ(b->typeOf(3), "Vector<T>");
  EXPECT_EQ(b->kindOf(4), valueKind::Vector);
  EXPECT_TRUE(b->bindings.contains("p"));
  // A parameter without annotation gets a placeholder made of its index, and an annotated one gets
  // its written type.
  EXPECT_EQ(parameterTypeTemplate(0, params[0]), "$0");
  EXPECT_EQ(parameterTypeTemplate(1, params[1]), "Any");
  EXPECT_EQ(parameterTypeTemplate(3, params[3]), "Vector<T>");
  // With T in scope as a type parameter, the annotation Vector<T> is no longer a fixed type, and
  // the placeholder $3 replaces it.
  EXPECT_EQ(parameterTypeTemplateInScope(3, {"T"}, params[3]), "$3");
  EXPECT_EQ(parameterTypeTemplate(4, params[4]), "");
  program.releaseTransientBuilder(b);
}

TEST(Blocks, ConcreteTypeReferencesAreKnownBases) {
  SKIP_WITHOUT_TYPES();
  programCompiler program;
  // The qualified record name is accepted below only because it is declared here.
  declareRecord(program, "main.tvn::Point", {{"x", "Int"}});
  // The base name decides: Vector<T> counts as concrete although T alone does not. An unclosed
  // argument list is refused even after a known base.
  EXPECT_TRUE(program.concreteTypeReference("Vector<T>"));
  EXPECT_TRUE(program.concreteTypeReference("Result<Int,String>"));
  EXPECT_TRUE(program.concreteTypeReference("main.tvn::Point"));
  EXPECT_TRUE(program.concreteTypeReference("Any"));
  EXPECT_FALSE(program.concreteTypeReference("Nil"));
  EXPECT_FALSE(program.concreteTypeReference("Task"));
  EXPECT_FALSE(program.concreteTypeReference("T"));
  EXPECT_FALSE(program.concreteTypeReference("Vector<"));
}

}  // namespace
}  // namespace tavrine::compiler::testing
