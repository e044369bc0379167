// The collection builtins beyond their signatures: the element types that
// flow through them, the argument kinds they refuse, and the callbacks of
// map, filter and reduce checked with the element values.
#include "check/checker/semantic_checker.h"

#include "phase0/builtin_names.h"
#include "support/diagnostic_codes.h"

namespace tavrine::phase0 {
namespace {

using enum staticKind;

// An element of a vector of mixed values is one boxed value of unknown
// type: every rule that reads it checks it when the program runs.
staticValue elementOf(const staticValue& v) {
  // Anything but a vector with an element type of its own gives the unknown value, not a failure,
  // so callers may ask before they have tested the kind.
  staticValue r = resolvedStatic(v);
  if (r.is(staticVector) && r.inner && !resolvedStatic(*r.inner).is(staticMixed)) return *r.inner;
  return {};
}

bool known(const staticValue& v) { return !resolvedStatic(v).unknown(); }

}  // namespace

// An empty optional means that nothing is decided here: the builtin has no case, or the argument
// count or kinds do not fit it. A StaticResult is an answer, either a diagnostic or a type, and
// that type may itself be unknown. `args` is changed in place where a rule narrows an argument.
std::optional<StaticResult> semanticChecker::collectionInvocation(BuiltinId id, std::vector<staticValue>& args,
                                                                  std::span<const Span> argSpans, const Span& call) const {
  // Counts arguments from 1, as the messages do, while `constrainTo` counts from 0. With two
  // spans, spanOf(2) is argSpans[1], and spanOf(3) falls back to the span of the whole call.
  auto spanOf = [&](size_t n) { return n >= 1 && n <= argSpans.size() ? argSpans[n - 1] : call; };
  // The narrowed value is written back to `args`, so an argument of unknown type keeps what this
  // call requires of it. Callers must still compare the kind returned: an argument already of
  // another kind is refused by them, not here.
  auto constrainTo = [&](size_t i, staticKind kind) {
    args[i] = constrainStaticInference(args[i], staticValue(kind));
    return resolvedStatic(args[i]);
  };
  auto fail = [&](std::string message, const Span& at) { return StaticResult::fail(makeDiagnostic(diag::kWrongKind, std::move(message), at)); };
  auto value = [](staticValue v) { return StaticResult{std::move(v), std::nullopt}; };
  // A callback's body is always walked again with the element values.
  auto callback = [&](const staticValue& fnValue, std::vector<staticValue> callArgs) {
    staticValue callee = resolvedStatic(fnValue);
    // The callable is held by a shared pointer, so the flag is set on a copy; setting it in place
    // would change every other value that holds the same callable. One without a body, or already
    // marked, goes to `invoke` as it is.
    if (callee.callable && callee.callable->hasBody && !callee.callable->evaluateBody) {
      auto copy = std::make_shared<staticCallable>(*callee.callable);
      copy->evaluateBody = true;
      callee.callable = std::move(copy);
    }
    return invoke(callArgs, call, callee, {});
  };

  // The callee's name is the builtin's own: it was found by that name.
  const std::string_view name = builtinInfo(id).name;
  switch (id) {
    case BuiltinId::Get: {
      if (args.size() != 2) break;
      staticValue collection = resolvedStatic(args[0]);
      staticValue key = resolvedStatic(args[1]);
      // Only an Int key settles what an unknown collection is. A String key would fit a Dict as
      // well as a Record, so the collection then stays undecided and the case ends without an
      // answer.
      if (collection.unknown() && key.is(staticInt)) collection = constrainTo(0, staticVector);
      if (collection.is(staticVector)) {
        key = constrainTo(1, staticInt);
        if (!key.unknown() && !key.is(staticInt))
          return fail("Vector get index must be Int, got " + staticSourceTypeName(key), spanOf(2));
        return value(elementOf(collection));
      }
      if (collection.is(staticDict) || collection.is(staticRecord)) {
        key = constrainTo(1, staticString);
        if (!key.unknown() && !key.is(staticString))
          return fail("get key must be String, got " + staticSourceTypeName(key), spanOf(2));
        // The element of a Dict with known entries is only their join: the key
        // may name an entry of another type, or none, so it tells nothing.
        if (collection.is(staticDict) && collection.inner && !collection.fields) return value(*collection.inner);
        // Records end here too, as does a Dict without an element type: the call is accepted and
        // its value is unknown, which differs from the empty optional below.
        return value({});
      }
      return std::nullopt;
    }
    case BuiltinId::Rest:
      if (args.size() == 1) return value(args[0]);
      break;
    case BuiltinId::First:
      if (!args.empty() && args[0].is(staticVector)) return value(elementOf(args[0]));
      break;
    case BuiltinId::Slice: {
      if (args.size() != 3) break;
      staticValue collection = resolvedStatic(args[0]);
      // An unknown collection passes, and is not narrowed, since either a String or a Vector would
      // do. The result keeps the collection's type: a slice of a Vector[Int] is a Vector[Int].
      if (!collection.unknown() && !collection.is(staticString) && !collection.is(staticVector))
        return fail("slice collection must be String or Vector, got " + staticSourceTypeName(collection), spanOf(1));
      return value(collection.unknown() ? staticValue() : collection);
    }
    case BuiltinId::Split:
      if (args.size() == 2) return value(withInner(staticVector, staticValue(staticString)));
      break;
    case BuiltinId::Range:
      if (args.size() == 2) return value(withInner(staticVector, staticValue(staticInt)));
      break;
    case BuiltinId::Assoc: {
      if (args.size() != 3) break;
      staticValue dict = resolvedStatic(args[0]);
      if (!dict.is(staticDict)) return std::nullopt;
      // A Dict with no value type yet accepts any value, and the result does not learn one from
      // it: the type returned is that of the Dict as it came in.
      if (dict.inner && !staticCompatible(args[2], *dict.inner))
        return fail("assoc value must be " + staticSourceTypeName(*dict.inner) + ", got " + staticSourceTypeName(args[2]),
                    spanOf(3));
      return value(dict);
    }
    case BuiltinId::Map:
    case BuiltinId::Filter: {
      if (!(args.size() == 2 && args[0].is(staticFunction) && args[1].is(staticVector))) break;
      staticValue fnValue = resolvedStatic(args[0]);
      // Arity is settled before the callback is invoked with exactly one element. A function value
      // that carries no callable is refused by the same test, which also guards the reads of
      // `callable` that follow.
      if (!fnValue.callable || fnValue.callable->arity != 1)
        return fail(std::string(name) + " function must accept one argument", call);
      if (fnValue.callable->async) return fail(std::string(name) + " function must be synchronous", call);
      StaticResult r = callback(fnValue, {elementOf(args[1])});
      if (!r.ok()) return r;
      // Map takes its element type from the callback, filter only asks it for a Bool. Over a
      // Vector[Int], a callback returning String makes map a Vector[String], while filter stays a
      // Vector[Int]. A filter callback of unknown result is let through.
      if (id == BuiltinId::Map) return value(withInner(staticVector, std::move(r.value)));
      staticValue produced = resolvedStatic(r.value);
      if (!produced.unknown() && !produced.is(staticBool))
        return fail("filter function must return Bool, got " + staticName(produced), call);
      return value(args[1]);
    }
    case BuiltinId::Reduce: {
      if (!(args.size() == 3 && args[0].is(staticFunction) && args[2].is(staticVector))) break;
      staticValue fnValue = resolvedStatic(args[0]);
      if (!fnValue.callable || fnValue.callable->arity != 2)
        return fail("reduce function must accept accumulator and element arguments", call);
      if (fnValue.callable->async) return fail("reduce function must be synchronous", call);
      // The body is walked once, with the initial value standing for the accumulator.
      StaticResult r = callback(fnValue, {args[1], elementOf(args[2])});
      if (!r.ok()) return r;
      // What the callback returns is the accumulator of the next step, so it must fit the initial
      // value's type. Starting from an Int, a callback that returns a String is refused; an
      // initial value of unknown type sets no such bound.
      if (known(args[1]) && !staticCompatible(r.value, args[1]))
        return fail("reduce function must return " + staticName(args[1]) + ", got " + staticName(r.value), call);
      return value(std::move(r.value));
    }
    case BuiltinId::Vector: {
      if (args.empty()) break;
      staticValue element = args[0];
      // Each argument is compared with the first, and one mismatch is enough to make the element
      // unknown: for 1, "a", 2 the loop stops at "a". The call itself is not refused.
      for (size_t i = 1; i < args.size(); ++i)
        if (!sameStaticElementType(args[0], args[i])) {
          element = staticValue();
          break;
        }
      return value(withInner(staticVector, std::move(element)));
    }
    case BuiltinId::Append: {
      if (!(args.size() == 2 && args[0].is(staticVector))) break;
      staticValue element = elementOf(args[0]);
      // A known element type binds the value appended and is kept for the result. An empty literal
      // has none, so appending 1 to `[]` gives a Vector[Int].
      if (known(element)) {
        if (!staticCompatible(args[1], element))
          return fail("append value must be " + staticSourceTypeName(element) + ", got " + staticSourceTypeName(args[1]),
                      spanOf(2));
        return value(withInner(staticVector, std::move(element)));
      }
      return value(withInner(staticVector, args[1]));
    }
    case BuiltinId::Concat: {
      // Each argument of unknown type is narrowed to String on the way. No arguments at all still
      // make a String.
      for (size_t i = 0; i < args.size(); ++i) {
        staticValue v = constrainTo(i, staticString);
        if (!v.unknown() && !v.is(staticString))
          return fail("argument " + std::to_string(i + 1) + " to concat must be String, got " + staticSourceTypeName(v),
                      spanOf(i + 1));
      }
      return value(staticValue(staticString));
    }
    case BuiltinId::Length:
    case BuiltinId::Empty: {
      if (args.size() != 1) break;
      staticValue v = resolvedStatic(args[0]);
      // This case only refuses. For a kind that is accepted, or not known, it leaves the result
      // type undecided instead of answering one.
      if (v.unknown() || v.is(staticString) || v.is(staticVector) || v.is(staticDict)) return std::nullopt;
      return fail(std::string(name) + " value must be String, Vector, or Dict, got " + staticSourceTypeName(v), spanOf(1));
    }
    case BuiltinId::DictMerge: {
      if (args.size() != 2) break;
      staticValue left = resolvedStatic(args[0]);
      staticValue right = resolvedStatic(args[1]);
      // `staticCompatible` takes a value and the type it must fit, so one direction does not imply
      // the other; both must hold here. If either side has no value type there is nothing to
      // compare.
      if (left.inner && right.inner &&
          (!staticCompatible(*left.inner, *right.inner) || !staticCompatible(*right.inner, *left.inner)))
        return fail("dict.merge operands must have compatible value types", spanOf(2));
      return value(left.inner ? left : right);
    }
    case BuiltinId::VectorConcat: {
      if (args.size() != 2) break;
      staticValue left = elementOf(args[0]);
      staticValue right = elementOf(args[1]);
      // As with dict.merge, compatibility must hold both ways. For `[]` and `[1]` the left element
      // is unknown, so nothing is compared and the result takes its element from the right.
      if (known(left) && known(right) && (!staticCompatible(left, right) || !staticCompatible(right, left)))
        return fail("vector.concat operands must have compatible element types", spanOf(2));
      return value(withInner(staticVector, known(left) ? left : right));
    }
    case BuiltinId::VectorReplace: {
      if (args.size() != 3) break;
      staticValue element = elementOf(args[0]);
      // Only the new value, argument 3, is tested; the second argument is not looked at here. The
      // result keeps the first argument's type.
      if (known(element) && !staticCompatible(args[2], element))
        return fail("vector.replace argument 3 must be " + staticSourceTypeName(element) + ", got " +
                        staticSourceTypeName(args[2]),
                    spanOf(3));
      return value(resolvedStatic(args[0]));
    }
    default:
      break;
  }
  return std::nullopt;
}

}  // namespace tavrine::phase0
