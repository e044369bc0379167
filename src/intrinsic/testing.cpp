// The assertions of test functions: true when the expectation holds, an
// "expectation failed: " message otherwise.
#include <array>
#include <cmath>

#include "intrinsic/native.h"
#include "intrinsic/testing_value.h"

namespace tavrine::intrinsic {

namespace {

constexpr std::string_view kFailed = "expectation failed: ";

NativeResult equal(Args a) {
  if (testingEqual(a[0], a[1])) return Value::boolean(true);
  return failWith({kFailed, "expected ", testingValue(a[1]), ", received ", testingValue(a[0])});
}

NativeResult notEqual(Args a) {
  if (!testingEqual(a[0], a[1])) return Value::boolean(true);
  return failWith({kFailed, "did not expect ", testingValue(a[0])});
}

std::string_view boolText(bool b) { return b ? "true" : "false"; }

template <bool Expected>
NativeResult isBool(Args a) {
  if (!a[0].isBool()) return failWith({"testing.", Expected ? "is-true" : "is-false", " expects a Bool"});
  if (a[0].asBool() == Expected) return Value::boolean(true);
  return failWith({kFailed, "expected ", boolText(Expected), ", received ", boolText(a[0].asBool())});
}

NativeResult check(Args a) {
  auto message = stringArg(a[1]);
  if (!a[0].isBool() || !message) return fail("testing.check expects a Bool condition and String message");
  if (a[0].asBool()) return Value::boolean(true);
  return failWith({kFailed, *message});
}

NativeResult approx(Args a) {
  if (!isFiniteNumber(a[0]) || !isFiniteNumber(a[1]) || !isFiniteNumber(a[2]) || numberAsFloat(a[2]) < 0)
    return fail("testing.approx expects finite Numbers and a non-negative tolerance");
  if (std::fabs(numberAsFloat(a[0]) - numberAsFloat(a[1])) <= numberAsFloat(a[2])) return Value::boolean(true);
  return failWith({kFailed, "expected ", testingValue(a[1]), " within ", testingValue(a[2]), ", received ",
                   testingValue(a[0])});
}

NativeResult failNow(Args a) {
  auto message = stringArg(a[0]);
  if (!message) return fail("testing.fail expects a String");
  return failWith({kFailed, *message});
}

const std::array<NativeFunction, 7> kTesting{{
    {"equal", equal},
    {"not-equal", notEqual},
    {"is-true", isBool<true>},
    {"is-false", isBool<false>},
    {"check", check},
    {"approx", approx},
    {"fail", failNow},
}};

}  // namespace

std::span<const NativeFunction> testingFunctions() { return kTesting; }

}  // namespace tavrine::intrinsic
