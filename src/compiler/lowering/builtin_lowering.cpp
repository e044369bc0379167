#include "compiler/lowering/builtin_lowering.h"

#include <array>

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::BuiltinId;
using phase0::Form;

struct Lowering {
  BuiltinId id;
  builtinLowering lower;
};

constexpr Lowering kLowerings[] = {
    {BuiltinId::Add, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::ADD_INT, Opcode::ADD_NUMBER, valueKind::Number, false);
     }},
    {BuiltinId::Subtract, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::SUBTRACT_INT, Opcode::SUBTRACT_NUMBER, valueKind::Number, false);
     }},
    {BuiltinId::Multiply, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::MULTIPLY_INT, Opcode::MULTIPLY_NUMBER, valueKind::Number, false);
     }},
    {BuiltinId::Divide, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::DIVIDE_INT, Opcode::DIVIDE_NUMBER, valueKind::Number, false);
     }},
    {BuiltinId::Less, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::LESS_INT, Opcode::LESS_NUMBER, valueKind::Bool, false);
     }},
    {BuiltinId::LessEqual, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::LESS_EQUAL_INT, Opcode::LESS_EQUAL_NUMBER, valueKind::Bool, false);
     }},
    // `>` and `>=` are `<` and `<=` with the operands swapped.
    {BuiltinId::Greater, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::LESS_INT, Opcode::LESS_NUMBER, valueKind::Bool, true);
     }},
    {BuiltinId::GreaterEqual, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNumericBinary(f, a, Opcode::LESS_EQUAL_INT, Opcode::LESS_EQUAL_NUMBER, valueKind::Bool, true);
     }},
    {BuiltinId::Remainder, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileIntegerBinaryOrdered(f, a, Opcode::REMAINDER_INT, valueKind::Int, false);
     }},
    {BuiltinId::Equal, [](functionBuilder& b, const Form& f, expressions a) { return b.compileEquality(f, a); }},
    {BuiltinId::NotEqual, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileNegatedEquality(f, a);
     }},
    {BuiltinId::Not, [](functionBuilder& b, const Form& f, expressions a) { return b.compileNot(f, a); }},
    {BuiltinId::And, [](functionBuilder& b, const Form& f, expressions a) { return b.compileLogical(f, a); }},
    {BuiltinId::Or, [](functionBuilder& b, const Form& f, expressions a) { return b.compileLogical(f, a); }},
    {BuiltinId::Vector, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorExpressions(f.span, a);
     }},
    {BuiltinId::Map, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileCollectionTransform(f, a, Opcode::MAP);
     }},
    {BuiltinId::Filter, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileCollectionTransform(f, a, Opcode::FILTER);
     }},
    {BuiltinId::Reduce, [](functionBuilder& b, const Form& f, expressions a) { return b.compileReduce(f, a); }},
    {BuiltinId::Length, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileCollectionQuery(f, a, Opcode::LENGTH, valueKind::Int);
     }},
    {BuiltinId::Empty, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileCollectionQuery(f, a, Opcode::EMPTY, valueKind::Bool);
     }},
    {BuiltinId::First, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorUnary(f, a, Opcode::VECTOR_FIRST, valueKind::Untyped);
     }},
    {BuiltinId::Rest, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorUnary(f, a, Opcode::VECTOR_REST, valueKind::Vector);
     }},
    {BuiltinId::Append, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorBinary(f, a, Opcode::VECTOR_APPEND);
     }},
    {BuiltinId::VectorConcat, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorConcat(f, a);
     }},
    {BuiltinId::VectorReplace, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileVectorReplace(f, a);
     }},
    {BuiltinId::Str, [](functionBuilder& b, const Form& f, expressions a) { return b.compileStringify(f, a); }},
    {BuiltinId::String, [](functionBuilder& b, const Form& f, expressions a) { return b.compileStringify(f, a); }},
    {BuiltinId::Concat, [](functionBuilder& b, const Form& f, expressions a) { return b.compileConcat(f, a); }},
    {BuiltinId::Trim, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringUnary(f, a, Opcode::STRING_TRIM);
     }},
    {BuiltinId::Upper, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringUnary(f, a, Opcode::STRING_UPPER);
     }},
    {BuiltinId::Lower, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringUnary(f, a, Opcode::STRING_LOWER);
     }},
    {BuiltinId::Join, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringBinary(f, a, Opcode::STRING_JOIN, valueKind::Vector, valueKind::String, valueKind::String);
     }},
    {BuiltinId::Split, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringBinary(f, a, Opcode::STRING_SPLIT, valueKind::String, valueKind::String, valueKind::Vector);
     }},
    {BuiltinId::Contains, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringBinary(f, a, Opcode::STRING_CONTAINS, valueKind::String, valueKind::String,
                                    valueKind::Bool);
     }},
    {BuiltinId::Replace, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileStringReplace(f, a);
     }},
    {BuiltinId::Int, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileConversion(f, a, Opcode::CONVERT_INT, valueKind::Int);
     }},
    {BuiltinId::Float, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileConversion(f, a, Opcode::CONVERT_FLOAT, valueKind::Float);
     }},
    {BuiltinId::IntTry, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileTryConversion(f, a, Opcode::TRY_CONVERT_INT);
     }},
    {BuiltinId::FloatTry, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileTryConversion(f, a, Opcode::TRY_CONVERT_FLOAT);
     }},
    {BuiltinId::Range, [](functionBuilder& b, const Form& f, expressions a) { return b.compileRange(f, a); }},
    {BuiltinId::Slice, [](functionBuilder& b, const Form& f, expressions a) { return b.compileSlice(f, a); }},
    {BuiltinId::IsNil, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileValuePredicate(f, a, Opcode::IS_NIL);
     }},
    {BuiltinId::JsonParse, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileJSON(f, a, Opcode::JSON_PARSE);
     }},
    {BuiltinId::JsonStringify, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileJSON(f, a, Opcode::JSON_STRINGIFY);
     }},
    {BuiltinId::Get, [](functionBuilder& b, const Form& f, expressions a) { return b.compileCollectionGet(f, a); }},
    {BuiltinId::Assoc, [](functionBuilder& b, const Form& f, expressions a) { return b.compileDictAssoc(f, a); }},
    {BuiltinId::DictMerge, [](functionBuilder& b, const Form& f, expressions a) {
       return b.compileDictMerge(f, a);
     }},
    {BuiltinId::Text, [](functionBuilder& b, const Form& f, expressions) { return b.compileTerminalDrawing(f); }},
    {BuiltinId::Glyph, [](functionBuilder& b, const Form& f, expressions) { return b.compileTerminalDrawing(f); }},
    {BuiltinId::Cursor, [](functionBuilder& b, const Form& f, expressions) { return b.compileTerminalCursor(f); }},
};

// Rows indexed by id, so a lookup is one step; a builtin lowered twice
// fails the build.
constexpr std::array<builtinLowering, phase0::kBuiltinCount> indexById() {
  std::array<builtinLowering, phase0::kBuiltinCount> byId{};
  for (const Lowering& row : kLowerings) byId[static_cast<size_t>(row.id)] = row.lower;
  return byId;
}
constexpr std::array<builtinLowering, phase0::kBuiltinCount> kById = indexById();

constexpr bool everyRowOnce() {
  std::array<int, phase0::kBuiltinCount> seen{};
  for (const Lowering& row : kLowerings) {
    if (!row.lower || ++seen[static_cast<size_t>(row.id)] != 1) return false;
  }
  return true;
}
static_assert(everyRowOnce(), "a builtin has two lowerings, or a row none");

}  // namespace

builtinLowering loweringOf(BuiltinId id) { return kById[static_cast<size_t>(id)]; }

}  // namespace tavrine::compiler
