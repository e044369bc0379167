#include "check/checker/builtin_signatures.h"

#include <array>

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using enum staticKind;

// The static values the signatures are written in.
enum class Shape : uint8_t {
  Any, Number, Bool, Int, Float, String, Syntax, Vector, Dict, Function,
  Result,          // Result without arguments
  ResultOfInt,     // Result(Int, String)
  ResultOfFloat,   // Result(Float, String)
  ResultOfAny,     // Result(Any named "Any", String)
  ResultOfString,  // Result(String, String)
  Drawing,         // one terminal drawing
  Task,            // a Task whose result is a Result
};

struct Signature {
  BuiltinId id;
  Shape result;
  uint8_t count;
  std::array<Shape, 4> params;
};

template <class... P>
constexpr Signature row(BuiltinId id, Shape result, P... params) {
  return Signature{id, result, static_cast<uint8_t>(sizeof...(P)), {params...}};
}

constexpr Signature kSignatures[] = {
#define TAVRINE_SIGNATURE(id, result, ...) \
  row(BuiltinId::id, Shape::result __VA_OPT__(, MAP_SHAPES(__VA_ARGS__))),
#define MAP_SHAPES(...) MAP_SHAPES_N(__VA_ARGS__, 4, 3, 2, 1)(__VA_ARGS__)
#define MAP_SHAPES_N(a, b, c, d, n, ...) MAP_SHAPES_##n
#define MAP_SHAPES_1(a) Shape::a
#define MAP_SHAPES_2(a, b) Shape::a, Shape::b
#define MAP_SHAPES_3(a, b, c) Shape::a, Shape::b, Shape::c
#define MAP_SHAPES_4(a, b, c, d) Shape::a, Shape::b, Shape::c, Shape::d
#include "check/checker/builtin_signatures.def"
#undef TAVRINE_SIGNATURE
#undef MAP_SHAPES
#undef MAP_SHAPES_N
#undef MAP_SHAPES_1
#undef MAP_SHAPES_2
#undef MAP_SHAPES_3
#undef MAP_SHAPES_4
};

// Every builtin of the one list has exactly one signature, and each
// signature takes as many parameters as the builtin's arity (a variadic
// builtin, none).
constexpr bool everyBuiltinSignedOnce() {
  std::array<int, kBuiltinCount> seen{};
  for (const Signature& s : kSignatures) {
    size_t i = static_cast<size_t>(s.id);
    if (i >= kBuiltinCount) return false;
    ++seen[i];
    int arity = kBuiltinTable[i].arity;
    if (arity < 0 ? s.count != 0 : s.count != arity) return false;
  }
  for (int n : seen)
    if (n != 1) return false;
  return true;
}
static_assert(std::size(kSignatures) == kBuiltinCount);
static_assert(everyBuiltinSignedOnce());

// Rows indexed by id, so a lookup is one step.
constexpr std::array<const Signature*, kBuiltinCount> indexById() {
  std::array<const Signature*, kBuiltinCount> byId{};
  for (const Signature& s : kSignatures) byId[static_cast<size_t>(s.id)] = &s;
  return byId;
}
constexpr std::array<const Signature*, kBuiltinCount> kById = indexById();

staticValue shapeValue(Shape shape) {
  switch (shape) {
    case Shape::Any: return {};
    case Shape::Number: return numberStatic();
    case Shape::Bool: return staticValue(staticBool);
    case Shape::Int: return staticValue(staticInt);
    case Shape::Float: return staticValue(staticFloat);
    case Shape::String: return staticValue(staticString);
    case Shape::Syntax: return staticValue(staticSyntax);
    case Shape::Vector: return staticValue(staticVector);
    case Shape::Dict: return staticValue(staticDict);
    case Shape::Function: return staticValue(staticFunction);
    case Shape::Result: return staticValue(staticResult, "Result");
    case Shape::ResultOfInt: return resultStatic(staticValue(staticInt), staticValue(staticString));
    case Shape::ResultOfFloat: return resultStatic(staticValue(staticFloat), staticValue(staticString));
    case Shape::ResultOfAny: return resultStatic(staticValue(staticUnknown, "Any"), staticValue(staticString));
    case Shape::ResultOfString: return resultStatic(staticValue(staticString), staticValue(staticString));
    case Shape::Drawing: return staticValue(staticTerminalDrawing);
    case Shape::Task: return withInner(staticTask, staticValue(staticResult, "Result"));
  }
  return {};
}

staticValue builtinValue(BuiltinId id) {
  const Signature& s = *kById[static_cast<size_t>(id)];
  const BuiltinInfo& info = builtinInfo(id);
  staticCallable c;
  c.name = std::string(info.name);
  c.variadic = info.arity < 0;
  c.arity = c.variadic ? 0 : info.arity;
  for (uint8_t i = 0; i < s.count; ++i) c.params.push_back(shapeValue(s.params[i]));
  c.constraints.assign(s.count, std::string());
  c.result = shapeValue(s.result);
  return functionStatic(std::move(c));
}

}  // namespace

// Built once: every check shares one signature per builtin, which nothing
// writes (a call reads through cells only of parameters that have them).
staticValue staticBuiltin(BuiltinId id) {
  static const std::array<staticValue, kBuiltinCount> values = [] {
    std::array<staticValue, kBuiltinCount> out;
    for (size_t i = 0; i < kBuiltinCount; ++i) out[i] = builtinValue(static_cast<BuiltinId>(i));
    return out;
  }();
  return values[static_cast<size_t>(id)];
}

std::optional<staticValue> staticBuiltin(std::string_view name) {
  auto id = findBuiltin(name);
  if (!id) return std::nullopt;
  return staticBuiltin(*id);
}

}  // namespace tavrine::check
