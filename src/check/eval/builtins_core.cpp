// The builtin entry point and the core builtins: arithmetic, equality and
// order, logic, Vectors and Dicts. Each checks its argument count first,
// then the kinds in order; the first failed check is its S0003 failure at
// the call. Results that grow with their arguments are held to the
// machine's own size limits, so a short tail loop of doublings ends in one
// diagnostic instead of exhausting memory.
#include <cmath>
#include <string>
#include <vector>

#include "check/appmodel/app_model.h"
#include "check/eval/builtin_families.h"
#include "check/eval/values.h"
#include "phase0/syntax/type_reference.h"
#include "support/checked_math.h"
#include "support/diagnostic_codes.h"
#include "support/utf8.h"
#include "value/limits.h"
#include "value/numbers.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;

// The gate for arithmetic, order and top-level equality. `asDouble` and `isZero` rely on it having
// passed, because they take whatever is not an Int to be a Float.
bool isNumber(const Value& v) { return v.isInt() || v.isFloat(); }
// Needs `isNumber(v)`. An Int past 2^53 may be rounded here, so comparisons of an Int with a Float
// go through `value::compareIntFloat` in `compareNumbers` instead.
double asDouble(const Value& v) { return v.isInt() ? static_cast<double>(v.asInt()) : v.asFloat(); }
// Negative zero compares equal to 0.0, so both Float zeros count; a NaN does not.
bool isZero(const Value& v) { return v.isInt() ? v.asInt() == 0 : v.asFloat() == 0.0; }

const value::List* listOf(const Value& v) { return value::asList(v); }
Value listValue(std::vector<Value> items) { return value::makeList(std::move(items)); }

// Two Ints stay in checked integer arithmetic and give an Int. One Float operand is enough to move
// both to double, so 1 + 0.5 gives the Float 1.5.
BuiltinOutcome arithmetic(BuiltinId id, std::string_view name, BuiltinArgs args, const Span& span) {
  if (args.size() != 2 || !isNumber(args[0]) || !isNumber(args[1]))
    return builtinFails(named(name, " expects two Number values"), span);
  const Value& a = args[0];
  const Value& b = args[1];
  // Tested before the Int and Float paths part, so 0, 0.0 and -0.0 give one message. Without it,
  // 1.0 / 0.0 would become infinity and fail further down as a result that is not finite.
  if (id == BuiltinId::Divide && isZero(b)) return builtinFails("cannot divide by zero", span);
  if (a.isInt() && b.isInt()) {
    int64_t out = 0;
    // Any id other than the three named lands on Divide, here and in the Float expression below. A
    // new arithmetic id needs its own arm in both places.
    checked::IntOperation op = id == BuiltinId::Add        ? checked::IntOperation::Add
                               : id == BuiltinId::Subtract ? checked::IntOperation::Subtract
                               : id == BuiltinId::Multiply ? checked::IntOperation::Multiply
                                                           : checked::IntOperation::Divide;
    // `out` holds the result only when no fault came back, so the fault is looked at first. An
    // overflow thus ends as a failure at the call and not as a wrapped Int.
    checked::IntFault fault = checked::apply(op, a.asInt(), b.asInt(), out);
    if (fault != checked::IntFault::None) return builtinFails(std::string(checked::faultMessage(fault)), span);
    return builtinGives(Value::integer(out));
  }
  double x = asDouble(a), y = asDouble(b);
  double r = id == BuiltinId::Add ? x + y : id == BuiltinId::Subtract ? x - y : id == BuiltinId::Multiply ? x * y : x / y;
  // Catches an overflow such as 1e308 * 10.0, and a NaN or infinite operand that carried through.
  // No arithmetic builtin hands on a Float that is not finite.
  if (!std::isfinite(r)) return builtinFails("numeric result is not finite", span);
  return builtinGives(Value::floating(r));
}

BuiltinOutcome remainder(BuiltinArgs args, const Span& span) {
  if (args.size() != 2 || !args[0].isInt() || !args[1].isInt())
    return builtinFails("% expects two Int values", span);
  // `checked::remainder` returns a bare number with no fault beside it, so a zero divisor has to
  // be reported here.
  if (args[1].asInt() == 0) return builtinFails("cannot divide by zero", span);
  return builtinGives(Value::integer(checked::remainder(args[0].asInt(), args[1].asInt())));
}

// -1, 0 or 1, or nullopt for an unordered pair (a NaN on either side).
std::optional<int> compareNumbers(const Value& a, const Value& b) {
  // Two comparisons instead of a subtraction, whose result could overflow for Ints far apart.
  if (a.isInt() && b.isInt()) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt() ? 1 : 0;
  if (a.isFloat() && b.isFloat()) {
    double x = a.asFloat(), y = b.asFloat();
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.isInt()) {
    // Converting the Int to double would lose exactness: 2^53 + 1 rounds to 2^53 and would then
    // equal the Float 9007199254740992.0.
    value::Order o = value::compareIntFloat(a.asInt(), b.asFloat());
    if (o.unordered) return std::nullopt;
    return o.order;
  }
  // The helper takes the Int first, so the operands are swapped and the sign is turned back on
  // return. For a = 2.5 and b = 3 it finds 3 greater than 2.5, and the answer is -1.
  value::Order o = value::compareIntFloat(b.asInt(), a.asFloat());
  if (o.unordered) return std::nullopt;
  return -o.order;
}

BuiltinOutcome order(BuiltinId id, std::string_view name, BuiltinArgs args, const Span& span) {
  if (args.size() != 2 || !isNumber(args[0]) || !isNumber(args[1]))
    return builtinFails(named(name, " expects two Number values"), span);
  std::optional<int> c = compareNumbers(args[0], args[1]);
  // An unordered pair is neither less, greater, nor "not greater".
  bool r = false;
  if (c) {
    switch (id) {
      case BuiltinId::Less: r = *c < 0; break;
      case BuiltinId::Greater: r = *c > 0; break;
      case BuiltinId::LessEqual: r = *c <= 0; break;
      // Takes the remaining order id, greater or equal. `performBuiltin` answers Equal and
      // NotEqual itself, so they do not arrive here.
      default: r = *c >= 0; break;
    }
  }
  return builtinGives(Value::boolean(r));
}

// What a miss means depends on the collection: a Vector index out of range and an unknown Record
// field are failures, while an absent Dict key gives nil. A nil from a Dict therefore does not
// tell an absent key from a key that holds nil.
BuiltinOutcome get(Session&, BuiltinArgs args, const Span& span) {
  if (args.size() != 2) return builtinFails("get expects a collection and a key", span);
  const Value& c = args[0];
  const Value& key = args[1];
  if (const value::List* list = listOf(c)) {
    // The kind is tested before `asInt`, and the sign before the cast to unsigned. A key that is
    // no Int shares the out-of-range message, and an empty Vector refuses every index.
    if (!key.isInt() || key.asInt() < 0 || static_cast<uint64_t>(key.asInt()) >= list->items.size())
      return builtinFails("Vector index is out of range", span);
    return builtinGives(list->items[key.asInt()]);
  }
  if (const value::Map* map = value::asMap(c)) {
    const value::String* k = value::asString(key);
    if (!k) return builtinFails("Dict keys are String values", span);
    const Value* found = map->find(k->text());
    return builtinGives(found ? *found : Value());
  }
  if (const value::Record* record = value::asRecord(c)) {
    const value::String* k = value::asString(key);
    if (!k) return builtinFails("Record keys are String values", span);
    const Value* found = record->get(k->text());
    if (!found) return builtinFails(named("unknown record field ", k->text()), span);
    return builtinGives(*found);
  }
  return builtinFails("get expects a Vector or Dict", span);
}

// Gives a changed copy and leaves the argument as it was. A Dict takes any String key and any
// value; a Record takes a field its type declares, with a value that matches the declared type.
BuiltinOutcome assoc(Session& session, BuiltinArgs args, const Span& span) {
  if (args.size() != 3) return builtinFails("assoc expects a Dict, key, and value", span);
  const value::String* key = value::asString(args[1]);
  if (!key) return builtinFails("assoc expects a String key", span);
  if (const value::Record* record = value::asRecord(args[0])) {
    // The record carries its full type name, while the session keeps record types by the nominal
    // name alone, so the name is taken apart before the lookup.
    NominalType nominal = nominalTypeParts(record->typeName());
    auto type = session.records.find(nominal.name);
    const recordField* field = nullptr;
    if (type != session.records.end())
      for (const recordField& f : type->second.fields)
        if (f.name == key->text()) {
          field = &f;
          break;
        }
    // Also the answer when the session does not know the record's type. Past this line `type` may
    // be dereferenced, since a field can have been found only through it.
    if (!field) return builtinFails(named("unknown record field ", key->text()), span);
    // The declared type may mention the record's type parameters. If a field is declared T and the
    // record's type name gives Int for T, the value is checked against Int. When no substitution
    // can be made, the type stays as declared.
    TypeRef declared = field->typeName;
    if (!type->second.typeParams.empty())
      if (std::optional<TypeSubstitution> map = typeSubstitutions(type->second.typeParams, record->typeName()))
        declared = instantiatedTypeName(declared, *map);
    if (!valueMatchesType(session, args[2], declared))
      return builtinFails(std::string(key->text()) + " must be " + joinTypeNameParts(declared), span);
    // Copied only after the name and the value have passed, and `put` touches the copy alone, so
    // other holders of the record do not see the change.
    value::Ref<value::Record> copy = record->clone();
    copy->put(key->text(), args[2]);
    return builtinGives(Value::object(std::move(copy)));
  }
  if (const value::Map* map = value::asMap(args[0])) {
    value::Map::Entries entries = map->entries;
    // An existing key gets the new value in the copy, so a key is not entered twice.
    entries.insert_or_assign(std::string(key->text()), args[2]);
    return builtinGives(value::makeMap(std::move(entries)));
  }
  return builtinFails("assoc expects a Dict or Record", span);
}

// The end is left out and the direction follows the arguments: 0 and 3 give 0, 1, 2; 3 and 0 give
// 3, 2, 1; equal bounds give an empty Vector.
BuiltinOutcome range(BuiltinArgs args, const Span& span) {
  if (args.size() != 2 || !args[0].isInt() || !args[1].isInt())
    return builtinFails("range expects start and end Int values", span);
  int64_t start = args[0].asInt(), end = args[1].asInt();
  // The distance in unsigned arithmetic: range 0 (2^63 - 1) must not wrap.
  uint64_t count = start <= end ? static_cast<uint64_t>(end) - static_cast<uint64_t>(start)
                                : static_cast<uint64_t>(start) - static_cast<uint64_t>(end);
  // Must come before `reserve`, or a call with distant bounds would first ask for memory for all
  // of its items.
  if (count > static_cast<uint64_t>(value::kCollectionLimit))
    return builtinFails("range result exceeds VM collection limit", span);
  std::vector<Value> items;
  items.reserve(count);
  int64_t step = start <= end ? 1 : -1;
  // `i` stays below the distance, so each item lies between `start` and `end` and the sum cannot
  // overflow, even with bounds near the ends of the Int range.
  for (uint64_t i = 0; i < count; ++i) items.push_back(Value::integer(start + step * static_cast<int64_t>(i)));
  return builtinGives(listValue(std::move(items)));
}

BuiltinOutcome slice(BuiltinArgs args, const Span& span) {
  if (args.size() != 3) return builtinFails("slice expects a String or Vector, start, and end", span);
  // Checks the bounds against each other but not against the length. Equal bounds pass and ask for
  // an empty slice.
  if (!args[1].isInt() || !args[2].isInt() || args[1].asInt() < 0 || args[1].asInt() > args[2].asInt())
    return builtinFails("slice bounds must be non-negative Int values with end after start", span);
  int64_t start = args[1].asInt(), end = args[2].asInt();
  if (const value::String* s = value::asString(args[0]))
    return builtinGives(value::makeString(value::copiedRuneSlice(s->text(), start, end)));
  if (const value::List* list = listOf(args[0])) {
    value::Bounds b = value::clampedBounds(start, end, list->items.size());
    // Keeps the iterator range below well formed: building a vector from a reversed range is
    // undefined, so a reversed pair becomes an empty slice.
    if (b.end < b.start) b.end = b.start;
    return builtinGives(listValue(std::vector<Value>(list->items.begin() + b.start, list->items.begin() + b.end)));
  }
  return builtinFails("slice expects a String or Vector", span);
}

BuiltinOutcome collection(Session& session, BuiltinId id, BuiltinArgs args, const Span& span) {
  switch (id) {
    case BuiltinId::Vector:
      return builtinGives(listValue(std::vector<Value>(args.begin(), args.end())));
    case BuiltinId::First: {
      if (args.size() != 1) return builtinFails("first expects one Vector", span);
      const value::List* list = listOf(args[0]);
      // An empty Vector fails here, while `rest` of an empty Vector gives an empty one. A loop
      // that peels off items has to test for the end before it calls `first`.
      if (!list || list->items.empty()) return builtinFails("first expects a non-empty Vector", span);
      return builtinGives(list->items.front());
    }
    case BuiltinId::Rest: {
      // A wrong count and a wrong kind both leave `list` null and share one message. The count is
      // tested first, so `args[0]` is not read when there is no argument.
      const value::List* list = args.size() == 1 ? listOf(args[0]) : nullptr;
      if (!list) return builtinFails("rest expects one Vector", span);
      // Returns before `begin() + 1`, which does not exist for an empty vector.
      if (list->items.empty()) return builtinGives(listValue({}));
      return builtinGives(listValue(std::vector<Value>(list->items.begin() + 1, list->items.end())));
    }
    case BuiltinId::Append: {
      const value::List* list = args.size() == 2 ? listOf(args[0]) : nullptr;
      if (!list) return builtinFails("append expects a Vector and a value", span);
      if (list->items.size() + 1 > static_cast<size_t>(value::kCollectionLimit))
        return builtinFails("append result exceeds VM collection limit", span);
      std::vector<Value> items;
      // Asks for the extra slot before the copy, so that the push need not grow the storage again.
      // Every append copies the whole Vector, so building n items one by one costs on the order of
      // n * n copies.
      items.reserve(list->items.size() + 1);
      items = list->items;
      items.push_back(args[1]);
      return builtinGives(listValue(std::move(items)));
    }
    case BuiltinId::Get:
      return get(session, args, span);
    case BuiltinId::Assoc:
      return assoc(session, args, span);
    case BuiltinId::Length:
    case BuiltinId::Empty: {
      bool length = id == BuiltinId::Length;
      if (args.size() != 1)
        return builtinFails(length ? "length expects one collection" : "empty? expects one collection", span);
      size_t n = 0;
      bool empty = false;
      if (const value::String* s = value::asString(args[0])) {
        // Emptiness is read from the byte size, with no walk over the text. `n` stays 0 for a
        // String under `empty?`, so it must not be used to decide emptiness here.
        empty = s->size() == 0;
        // Length counts runes, not bytes: a two-byte letter such as é counts as 1.
        if (length) n = utf8::countRunes(s->text());
      } else if (const value::List* list = listOf(args[0])) {
        n = list->items.size();
        empty = n == 0;
      } else if (const value::Map* map = value::asMap(args[0])) {
        n = map->entries.size();
        empty = n == 0;
      } else {
        return builtinFails(length ? "length expects a String, Vector, or Dict"
                                   : "empty? expects a String, Vector, or Dict",
                            span);
      }
      return builtinGives(length ? Value::integer(static_cast<int64_t>(n)) : Value::boolean(empty));
    }
    case BuiltinId::Range:
      return range(args, span);
    case BuiltinId::Slice:
      return slice(args, span);
    case BuiltinId::VectorConcat: {
      const value::List* a = args.size() == 2 ? listOf(args[0]) : nullptr;
      const value::List* b = args.size() == 2 ? listOf(args[1]) : nullptr;
      if (!a || !b) return builtinFails("vector.concat expects two Vectors", span);
      // Tested on the sum of the sizes before anything is reserved. A result of exactly the limit
      // is allowed.
      if (a->items.size() + b->items.size() > static_cast<size_t>(value::kCollectionLimit))
        return builtinFails("vector.concat result exceeds VM collection limit", span);
      std::vector<Value> items;
      items.reserve(a->items.size() + b->items.size());
      items.insert(items.end(), a->items.begin(), a->items.end());
      items.insert(items.end(), b->items.begin(), b->items.end());
      return builtinGives(listValue(std::move(items)));
    }
    case BuiltinId::VectorReplace: {
      if (args.size() != 3) return builtinFails("vector.replace expects a Vector, index, and replacement", span);
      const value::List* list = listOf(args[0]);
      // The index must name an existing item: a Vector of three takes 0 to 2, and 3 is refused, so
      // this cannot append. A first argument that is no Vector shares the same message.
      if (!list || !args[1].isInt() || args[1].asInt() < 0 ||
          static_cast<uint64_t>(args[1].asInt()) >= list->items.size())
        return builtinFails("Vector index is out of range", span);
      std::vector<Value> items = list->items;
      items[args[1].asInt()] = args[2];
      return builtinGives(listValue(std::move(items)));
    }
    case BuiltinId::DictMerge: {
      const value::Map* a = args.size() == 2 ? value::asMap(args[0]) : nullptr;
      const value::Map* b = args.size() == 2 ? value::asMap(args[1]) : nullptr;
      if (!a || !b) return builtinFails("dict.merge expects two Dict values", span);
      value::Map::Entries entries = a->entries;
      // The second Dict wins on shared keys: {a: 1, b: 2} merged with {b: 3, c: 4} gives {a: 1, b:
      // 3, c: 4}.
      for (const auto& [k, v] : b->entries) entries.insert_or_assign(k, v);
      return builtinGives(value::makeMap(std::move(entries)));
    }
    default:
      // An outcome with `handled` false, which reads as "no such builtin". A new id of the
      // collection family needs a case above.
      return {};
  }
}

// Function values compare by what they are made of: a named one by its
// name, a closure by its parameters and body (the same source), its
// captured environment (the same one) and its async flag.
bool sameFunction(const FunctionValue& a, const FunctionValue& b) {
  // Parameters and body are compared by address and length, not by content, so two closures
  // spelled alike in different places are not equal.
  return a.name == b.name && a.params.data() == b.params.data() && a.params.size() == b.params.size() &&
         a.body.data() == b.body.data() && a.body.size() == b.body.size() && a.env == b.env &&
         a.async == b.async && a.paramTypes == b.paramTypes;
}

}  // namespace

// Walks both values with a list of pairs still to compare instead of recursion, so deeply nested
// values use heap and not call stack. The first mismatch returns false, and the values are equal
// once the list runs empty.
bool builtinValuesEqual(const Value& a, const Value& b) {
  // Numbers at the top compare exactly across Int and Float.
  if (isNumber(a) && isNumber(b)) {
    std::optional<int> c = compareNumbers(a, b);
    return c && *c == 0;
  }
  std::vector<std::pair<Value, Value>> pending;
  pending.emplace_back(a, b);
  while (!pending.empty()) {
    // Takes the pair out as its own values. References into `pending` would dangle after
    // `pop_back`, or once a later `emplace_back` moves the storage.
    auto [x, y] = std::move(pending.back());
    pending.pop_back();
    if (!x.isObject() || !y.isObject()) {
      if (x.isObject() != y.isObject()) return false;
      if (x.isNil() || y.isNil()) {
        if (x.isNil() != y.isNil()) return false;
      } else if (x.isFloat() && y.isFloat()) {
        // Compared with `==` and not by `identical`, so that 0.0 equals -0.0 and a NaN differs
        // from a NaN.
        if (!(x.asFloat() == y.asFloat())) return false;
      } else if (x.isBool() && y.isBool()) {
        if (x.asBool() != y.asBool()) return false;
      } else if (!x.identical(y)) {
        return false;  // an Int never equals a Float inside a composite
      }
      continue;
    }
    const value::Object* ox = x.object();
    const value::Object* oy = y.object();
    // One shared object needs no walk. This is also the one way session kinds other than functions
    // and tasks can be equal, since the default case refuses them.
    if (ox == oy) continue;
    if (ox->kind() != oy->kind()) return false;
    switch (ox->kind()) {
      case value::ObjectKind::String:
        if (value::asString(x)->text() != value::asString(y)->text()) return false;
        break;
      case value::ObjectKind::List: {
        const auto& lx = value::asList(x)->items;
        const auto& ly = value::asList(y)->items;
        if (lx.size() != ly.size()) return false;
        // Pushed from the back so that items are popped from first to last. The sizes must have
        // been found equal before, because `ly` is indexed by the length of `lx`.
        for (size_t i = lx.size(); i-- > 0;) pending.emplace_back(lx[i], ly[i]);
        break;
      }
      case value::ObjectKind::Map: {
        const auto& mx = value::asMap(x)->entries;
        const auto& my = value::asMap(y)->entries;
        if (mx.size() != my.size()) return false;
        // Walks both Dicts in step, which needs equal key sets to iterate in the same order. The
        // equal sizes keep `iy` from running past its end.
        for (auto ix = mx.begin(), iy = my.begin(); ix != mx.end(); ++ix, ++iy) {
          if (ix->first != iy->first) return false;
          pending.emplace_back(ix->second, iy->second);
        }
        break;
      }
      case value::ObjectKind::Record: {
        const value::Record* rx = value::asRecord(x);
        const value::Record* ry = value::asRecord(y);
        if (rx->typeName() != ry->typeName() || rx->fieldCount() != ry->fieldCount()) return false;
        bool missing = false;
        // Fields are matched by name and not by position. A return inside the lambda would leave
        // only the lambda, so a missing field is noted in a flag and acted on after the walk.
        rx->each([&](std::string_view name, const Value& v) {
          const Value* other = ry->get(name);
          if (!other) missing = true;
          else pending.emplace_back(v, *other);
        });
        if (missing) return false;
        break;
      }
      case value::ObjectKind::Variant: {
        const value::Variant* vx = value::asVariant(x);
        const value::Variant* vy = value::asVariant(y);
        // Case names are compared before payloads, so Ok and Error of the same value differ. The
        // payload is queued only when both sides have one.
        if (vx->typeName != vy->typeName || vx->caseName != vy->caseName || vx->hasPayload != vy->hasPayload)
          return false;
        if (vx->hasPayload) pending.emplace_back(vx->payload, vy->payload);
        break;
      }
      default: {
        auto* fx = dynamic_cast<const FunctionValue*>(ox);
        auto* fy = dynamic_cast<const FunctionValue*>(oy);
        if (fx && fy) {
          if (!sameFunction(*fx, *fy)) return false;
          break;
        }
        auto* tx = dynamic_cast<const TaskValue*>(ox);
        auto* ty = dynamic_cast<const TaskValue*>(oy);
        if (tx && ty) {
          // Tasks compare by the call they describe: kind, name, callable and arguments. The last
          // two are queued as ordinary pairs, so they follow the same rules as other nested
          // values.
          if (tx->kind != ty->kind || tx->name != ty->name || tx->args.size() != ty->args.size()) return false;
          pending.emplace_back(tx->callable, ty->callable);
          for (size_t i = tx->args.size(); i-- > 0;) pending.emplace_back(tx->args[i], ty->args[i]);
          break;
        }
        return false;  // other session kinds are equal only to themselves
      }
    }
  }
  return true;
}

Diagnostic builtinFailure(std::string message, const Span& span) {
  Diagnostic d;
  d.code = diag::kWrongKind;
  d.message = std::move(message);
  d.primary = span;
  return d;
}

// The fallback of `resultOk` and `resultError` when no interned case exists. It has to use the
// same type and case names as they do, because equality compares both.
value::Value resultOfNamedCase(std::string_view caseName, value::Value payload) {
  return Value::object(value::make<value::Variant>("Result", caseName, std::move(payload)));
}

BuiltinOutcome builtin(Session& session, std::string_view name, BuiltinArgs args, const Span& span, const Env*) {
  // A namespaced name that is claimed ends here, also when its outcome is a failure. Only an empty
  // optional lets the lookup in the list go on.
  if (std::optional<BuiltinOutcome> namespaced = namespacedBuiltin(session, name, args, span))
    return std::move(*namespaced);
  std::optional<BuiltinId> id = findBuiltin(name);
  // Not an error: `handled` stays false, and the caller can tell an unknown name from a builtin
  // that gave nil.
  if (!id) return {};
  return performBuiltin(session, *id, args, span);
}

// Chooses the part by the family in the builtin table. The name used in messages comes from that
// table too, so a caller that holds only an id gets the same texts.
BuiltinOutcome performBuiltin(Session& session, BuiltinId builtinId, BuiltinArgs args, const Span& span) {
  const std::optional<BuiltinId> id = builtinId;
  const std::string_view name = builtinInfo(builtinId).name;
  switch (builtinInfo(*id).family) {
    case BuiltinFamily::Arithmetic:
      // Split off first, because `arithmetic` would take this id for Divide.
      if (*id == BuiltinId::Remainder) return remainder(args, span);
      return arithmetic(*id, name, args, span);
    case BuiltinFamily::Order:
      if (*id == BuiltinId::Equal || *id == BuiltinId::NotEqual) {
        if (args.size() != 2) return builtinFails(named(name, " expects two values"), span);
        bool equal = builtinValuesEqual(args[0], args[1]);
        // NotEqual is the plain negation, so a NaN is not equal to itself and gives true here,
        // while the order builtins give false for a NaN.
        return builtinGives(Value::boolean(*id == BuiltinId::Equal ? equal : !equal));
      }
      return order(*id, name, args, span);
    case BuiltinFamily::Logic:
      if (*id == BuiltinId::Not) {
        if (args.size() != 1 || !args[0].isBool()) return builtinFails("not expects one Bool value", span);
        return builtinGives(Value::boolean(!args[0].asBool()));
      }
      // Both operands arrive evaluated and both are checked, so nothing is cut short: false and 3
      // fails instead of giving false.
      if (args.size() != 2 || !args[0].isBool() || !args[1].isBool())
        return builtinFails(named(name, " expects two Bool values"), span);
      return builtinGives(Value::boolean(*id == BuiltinId::And ? args[0].asBool() && args[1].asBool()
                                                               : args[0].asBool() || args[1].asBool()));
    case BuiltinFamily::Collection:
      return collection(session, *id, args, span);
    case BuiltinFamily::HigherOrder:
      return builtinFrom(collectionCall(session, name, args, span));
    case BuiltinFamily::Terminal:
      return builtinFrom(terminalDrawing(name, args, span));
    case BuiltinFamily::HostTask:
      return hostTaskBuiltin(session, name, args, span);
    case BuiltinFamily::Syntax:
      // Reached only when the expander did not claim the name.
      return {};
    case BuiltinFamily::Strings:
    case BuiltinFamily::Conversion:
    case BuiltinFamily::Json:
    case BuiltinFamily::Result:
      return textBuiltin(*id, name, args, span);
  }
  // A family without a case above ends here as not handled, so a new family must be added to the
  // switch.
  return {};
}

}  // namespace tavrine::check
