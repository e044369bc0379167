/*
 * Maps a builtin's id to the code that compiles a call of it, and lists the one generic
 * instruction that many builtins also have. Both answers come from a single constant table, whose
 * rows pair a small forwarding function with an optional generic description. At build time the
 * rows are spread into an array indexed by id, which loweringOf reads, while genericLowerings
 * walks the rows themselves and so keeps their order. The forwarding functions hold no logic: they
 * pick a functionBuilder method and hand it the opcodes and kinds that tell one builtin from
 * another. Nothing here changes at run time, so lookups need no set-up.
 */
#include "compiler/lowering/builtin_lowering.h"

#include <array>
#include <utility>
#include <vector>

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::BuiltinId;
using phase0::Form;

// A builtin's lowering: how this compiler lowers a call of it (choosing
// instructions by the operands' kinds), and the one generic instruction the
// self-hosted compiler emits for it, where it has one (written into the
// firmware's `machine` module as its builtin table).
struct Lowering {
  // Serves as the index into kById, so its numeric value must stay below phase0::kBuiltinCount.
  BuiltinId id;
  // A plain function pointer: the lambdas in the rows capture nothing, so they convert to it, and
  // whatever a lowering needs has to arrive through its three parameters.
  builtinLowering lower;
  // A row that leaves this out gets shape None from the defaults, and genericLowerings then skips
  // it. The opcode is meaningless in that case, so test the shape before reading it.
  GenericLowering generic{};
};

// The order of rows does not matter to loweringOf, which goes by id, but it is the order
// genericLowerings reports, so moving a row changes that list. The table must stay constexpr,
// because the index and the check for duplicates are computed from it at build time.
constexpr Lowering kLowerings[] = {
    {BuiltinId::Add, [](functionBuilder& b, const Form& f, expressions a) {
       // The integer opcode comes before the number opcode, then the result kind. The closing flag
       // asks for swapped operands and is true only in the rows for Greater and GreaterEqual.
       return b.compileNumericBinary(f, a, Opcode::ADD_INT, Opcode::ADD_NUMBER, valueKind::Number, false);
     },
     {Opcode::ADD_NUMBER, OperandShape::Binary, OperandKind::Number}},
    {BuiltinId::Subtract, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::SUBTRACT_INT, Opcode::SUBTRACT_NUMBER, valueKind::Number, false);
     },
     {Opcode::SUBTRACT_NUMBER, OperandShape::Binary, OperandKind::Number}},
    {BuiltinId::Multiply, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::MULTIPLY_INT, Opcode::MULTIPLY_NUMBER, valueKind::Number, false);
     },
     {Opcode::MULTIPLY_NUMBER, OperandShape::Binary, OperandKind::Number}},
    {BuiltinId::Divide, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::DIVIDE_INT, Opcode::DIVIDE_NUMBER, valueKind::Number, false);
     },
     {Opcode::DIVIDE_NUMBER, OperandShape::Binary, OperandKind::Number}},
    {BuiltinId::Less, [](functionBuilder& b, const Form& f, expressions a) {
       // A comparison passes Bool as its result kind, where the arithmetic rows pass Number,
       // because the answer's kind does not follow from the operands.
       return b.compileNumericBinary(f, a, Opcode::LESS_INT, Opcode::LESS_NUMBER, valueKind::Bool, false);
     },
     {Opcode::LESS_NUMBER, OperandShape::Binary, OperandKind::Number}},
    {BuiltinId::LessEqual, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::LESS_EQUAL_INT, Opcode::LESS_EQUAL_NUMBER, valueKind::Bool, false);
     },
     {Opcode::LESS_EQUAL_NUMBER, OperandShape::Binary, OperandKind::Number}},
    // `>` and `>=` are `<` and `<=` with the operands swapped.
    {BuiltinId::Greater, [](functionBuilder& b, const Form& f, expressions a) {
       // For 5 > 3 the test emitted is 3 < 5. Swapping is not the same as negating `<=`: with a
       // floating-point NaN operand the swapped test is false, as `>` should be, while the
       // negation would be true. The flag here and the Swapped shape below state the same fact and
       // must change together.
       return b.compileNumericBinary(f, a, Opcode::LESS_INT, Opcode::LESS_NUMBER, valueKind::Bool, true);
     },
     {Opcode::LESS_NUMBER, OperandShape::Swapped, OperandKind::Number}},
    {BuiltinId::GreaterEqual, [](functionBuilder& b, const Form& f, expressions a) {
       // 3 >= 3 becomes 3 <= 3, so equal operands still give true; using the LESS pair here would
       // lose that case.
       return b.compileNumericBinary(f, a, Opcode::LESS_EQUAL_INT, Opcode::LESS_EQUAL_NUMBER, valueKind::Bool, true);
     },
     {Opcode::LESS_EQUAL_NUMBER, OperandShape::Swapped, OperandKind::Number}},
    {BuiltinId::Remainder, [](functionBuilder& b, const Form& f, expressions a) {
       // Only an integer opcode is passed, so there is no number variant to choose from. The
       // generic half still asks for a Number literal, as the other arithmetic rows do.
       return b.compileIntegerBinaryOrdered(f, a, Opcode::REMAINDER_INT, valueKind::Int, false);
     },
     {Opcode::REMAINDER_INT, OperandShape::Binary, OperandKind::Number}},
    {BuiltinId::Equal, [](functionBuilder& b, const Form& f, expressions a) { return b.compileEquality(f, a); },
     {Opcode::EQUAL_VALUE, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::NotEqual, [](functionBuilder& b, const Form& f, expressions a) {
       // The generic half reuses EQUAL_VALUE, and the Negated shape adds the inversion: for 1 and
       // 2 the equality test gives false and the negation makes it true. Dropping the shape to
       // Binary would turn this builtin into Equal.
       return b.compileNegatedEquality(f, a);
     },
     {Opcode::EQUAL_VALUE, OperandShape::Negated, OperandKind::Any}},
    {BuiltinId::Not, [](functionBuilder& b, const Form& f, expressions a) { return b.compileNot(f, a); },
     {Opcode::NOT_BOOL, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::And, [](functionBuilder& b, const Form& f, expressions a) { return b.compileLogical(f, a); }},
    {BuiltinId::Or, [](functionBuilder& b, const Form& f, expressions a) { return b.compileLogical(f, a); }},
    {BuiltinId::Vector, [](functionBuilder& b, const Form& f, expressions a) {
       // Like And and Or above, this row has no generic half, so the builtin does not appear in
       // genericLowerings.
       return b.compileVectorExpressions(f.span, a);
     }},
    {BuiltinId::Map, [](functionBuilder& b, const Form& f, expressions a) {
       // Map and Filter share one method, and the opcode is all that separates them.
       return b.compileCollectionTransform(f, a, Opcode::MAP);
     },
     {Opcode::MAP, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::Filter, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileCollectionTransform(f, a, Opcode::FILTER);
     },
     {Opcode::FILTER, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::Reduce, [](functionBuilder& b, const Form& f, expressions a) { return b.compileReduce(f, a); },
     {Opcode::REDUCE, OperandShape::Register, OperandKind::Any}},
    {BuiltinId::Length, [](functionBuilder& b, const Form& f, expressions a) {
       // Length and Empty go through the same query method, so the result kind has to be passed
       // along: Int for the count, Bool for the test.
       return b.compileCollectionQuery(f, a, Opcode::LENGTH, valueKind::Int);
     },
     {Opcode::LENGTH, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Empty, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileCollectionQuery(f, a, Opcode::EMPTY, valueKind::Bool);
     },
     {Opcode::EMPTY, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::First, [](functionBuilder& b, const Form& f, expressions a) {
       // The kind of a vector's element is not known here, so the result is Untyped. When such a
       // register is later passed to a declared function, compileCall may give it the parameter's
       // kind. Rest below can promise Vector.
       return b.compileVectorUnary(f, a, Opcode::VECTOR_FIRST, valueKind::Untyped);
     },
     {Opcode::VECTOR_FIRST, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Rest, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorUnary(f, a, Opcode::VECTOR_REST, valueKind::Vector);
     },
     {Opcode::VECTOR_REST, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Append, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorBinary(f, a, Opcode::VECTOR_APPEND);
     },
     {Opcode::VECTOR_APPEND, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::VectorConcat, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorConcat(f, a);
     },
     {Opcode::VECTOR_CONCAT, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::VectorReplace, [](functionBuilder& b, const Form& f, expressions a) {
       // There are three operands, hence the Register shape, which puts the third one in the
       // immediate.
       return b.compileVectorReplace(f, a);
     },
     {Opcode::VECTOR_REPLACE, OperandShape::Register, OperandKind::Any}},
    {BuiltinId::Str, [](functionBuilder& b, const Form& f, expressions a) { return b.compileStringify(f, a); },
     {Opcode::STRINGIFY, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::String, [](functionBuilder& b, const Form& f, expressions a) { return b.compileStringify(f, a); },
     {Opcode::STRINGIFY, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Concat, [](functionBuilder& b, const Form& f, expressions a) { return b.compileConcat(f, a); }},
    {BuiltinId::Trim, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringUnary(f, a, Opcode::STRING_TRIM);
     },
     {Opcode::STRING_TRIM, OperandShape::Unary, OperandKind::String}},
    {BuiltinId::Upper, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringUnary(f, a, Opcode::STRING_UPPER);
     },
     {Opcode::STRING_UPPER, OperandShape::Unary, OperandKind::String}},
    {BuiltinId::Lower, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringUnary(f, a, Opcode::STRING_LOWER);
     },
     {Opcode::STRING_LOWER, OperandShape::Unary, OperandKind::String}},
    {BuiltinId::Join, [](functionBuilder& b, const Form& f, expressions a) {
       // The three kinds are those of the first operand, the second operand and the result. The
       // operands differ in kind, a Vector and a String, so the generic half cannot demand one
       // literal kind for both and uses Any.
       return b.compileStringBinary(f, a, Opcode::STRING_JOIN, valueKind::Vector, valueKind::String, valueKind::String);
     },
     {Opcode::STRING_JOIN, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::Split, [](functionBuilder& b, const Form& f, expressions a) {
       // The mirror of Join: two String operands and a Vector result. Both operands share a kind,
       // so the generic half can require String literals.
       return b.compileStringBinary(f, a, Opcode::STRING_SPLIT, valueKind::String, valueKind::String, valueKind::Vector);
     },
     {Opcode::STRING_SPLIT, OperandShape::Binary, OperandKind::String}},
    {BuiltinId::Contains, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringBinary(f, a, Opcode::STRING_CONTAINS, valueKind::String, valueKind::String,
                                    valueKind::Bool);
     },
     {Opcode::STRING_CONTAINS, OperandShape::Binary, OperandKind::String}},
    {BuiltinId::Replace, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringReplace(f, a);
     },
     {Opcode::STRING_REPLACE, OperandShape::Register, OperandKind::String}},
    {BuiltinId::Int, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileConversion(f, a, Opcode::CONVERT_INT, valueKind::Int);
     },
     {Opcode::CONVERT_INT, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Float, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileConversion(f, a, Opcode::CONVERT_FLOAT, valueKind::Float);
     },
     {Opcode::CONVERT_FLOAT, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::IntTry, [](functionBuilder& b, const Form& f, expressions a) {
       // Unlike the Int and Float rows, no result kind is passed, so compileTryConversion has to
       // settle the result's kind itself.
       return b.compileTryConversion(f, a, Opcode::TRY_CONVERT_INT);
     },
     {Opcode::TRY_CONVERT_INT, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::FloatTry, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileTryConversion(f, a, Opcode::TRY_CONVERT_FLOAT);
     },
     {Opcode::TRY_CONVERT_FLOAT, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Range, [](functionBuilder& b, const Form& f, expressions a) { return b.compileRange(f, a); },
     {Opcode::RANGE, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::Slice, [](functionBuilder& b, const Form& f, expressions a) { return b.compileSlice(f, a); },
     {Opcode::SLICE, OperandShape::Register, OperandKind::Any}},
    {BuiltinId::IsNil, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileValuePredicate(f, a, Opcode::IS_NIL);
     },
     {Opcode::IS_NIL, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::JsonParse, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileJSON(f, a, Opcode::JSON_PARSE);
     },
     {Opcode::JSON_PARSE, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::JsonStringify, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileJSON(f, a, Opcode::JSON_STRINGIFY);
     },
     {Opcode::JSON_STRINGIFY, OperandShape::Unary, OperandKind::Any}},
    {BuiltinId::Get, [](functionBuilder& b, const Form& f, expressions a) { return b.compileCollectionGet(f, a); },
     {Opcode::COLLECTION_GET, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::Assoc, [](functionBuilder& b, const Form& f, expressions a) { return b.compileDictAssoc(f, a); },
     {Opcode::DICT_ASSOC, OperandShape::Register, OperandKind::Any}},
    {BuiltinId::DictMerge, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileDictMerge(f, a);
     },
     {Opcode::DICT_MERGE, OperandShape::Binary, OperandKind::Any}},
    {BuiltinId::Text, [](functionBuilder& b, const Form& f, expressions) { return b.compileTerminalDrawing(f); }},
    {BuiltinId::Glyph, [](functionBuilder& b, const Form& f, expressions) { return b.compileTerminalDrawing(f); }},
    {BuiltinId::Cursor, [](functionBuilder& b, const Form& f, expressions) { return b.compileTerminalCursor(f); }},
};

// Rows indexed by id, so a lookup is one step; a builtin lowered twice
// fails the build.
constexpr std::array<builtinLowering, phase0::kBuiltinCount> indexById() {
  // The braces start each entry as a null pointer, so an id without a row stays null, which is how
  // an ordinary call is recognised.
  std::array<builtinLowering, phase0::kBuiltinCount> byId{};
  // A second row with the same id would silently replace the first here, which is why everyRowOnce
  // counts the rows instead of looking at this array.
  for (const Lowering& row : kLowerings) byId[static_cast<size_t>(row.id)] = row.lower;
  return byId;
}
constexpr std::array<builtinLowering, phase0::kBuiltinCount> kById = indexById();

// Rejects a null function and a repeated id. It does not ask for a row per id, since builtins
// without a lowering are allowed.
constexpr bool everyRowOnce() {
  std::array<int, phase0::kBuiltinCount> seen{};
  for (const Lowering& row : kLowerings) {
    // The increment gives 1 for an id's first row and 2 for a second, so two rows for Add would
    // end the check with false at the later one.
    if (!row.lower || ++seen[static_cast<size_t>(row.id)] != 1) return false;
  }
  return true;
}
static_assert(everyRowOnce(), "a builtin has two lowerings, or a row none");

}  // namespace

// The id is used as an index with no range check, so it must be below kBuiltinCount. Callers have
// to test the result for null before calling it.
builtinLowering loweringOf(BuiltinId id) { return kById[static_cast<size_t>(id)]; }

// Builds a new vector on each call. An opcode does not identify a builtin in it: Equal and
// NotEqual both carry EQUAL_VALUE, and Less and Greater both carry LESS_NUMBER, so key on the id
// and read the shape as well.
std::vector<std::pair<BuiltinId, GenericLowering>> genericLowerings() {
  std::vector<std::pair<BuiltinId, GenericLowering>> out;
  for (const Lowering& row : kLowerings)
    if (row.generic.shape != OperandShape::None) out.emplace_back(row.id, row.generic);
  return out;
}

}  // namespace tavrine::compiler
