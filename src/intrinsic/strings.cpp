// "strings.splice": replace code points [start, end) of a String.
#include <array>

#include "intrinsic/native.h"
#include "support/utf8.h"
#include "value/strings.h"

namespace tavrine::intrinsic {

namespace {

NativeResult splice(Args a) {
  auto text = stringArg(a[0]);
  auto insertion = stringArg(a[3]);
  if (!text || !insertion || !a[1].isInt() || !a[2].isInt())
    return fail("strings.splice expects a String, two Int bounds, and a String");
  const int64_t start = a[1].asInt(), end = a[2].asInt();
  if (start < 0 || end < start)
    return fail("strings.splice bounds must be non-negative Int values with end after start");
  const size_t from = utf8::byteOffsetOfRune(*text, static_cast<size_t>(start));
  const size_t to = utf8::byteOffsetOfRune(*text, static_cast<size_t>(end));
  if (from == to && insertion->empty()) return a[0].is(value::ObjectKind::String) ? a[0] : value::makeString(std::string(*text));
  if (!value::checkedStringLength(static_cast<int64_t>(from + (text->size() - to)),
                                  static_cast<int64_t>(insertion->size())))
    return fail("strings.splice result exceeds VM string limit");
  std::string out;
  out.reserve(from + insertion->size() + (text->size() - to));
  out.append(text->substr(0, from));
  out.append(*insertion);
  out.append(text->substr(to));
  return value::makeString(std::move(out));
}

const std::array<NativeFunction, 1> kStrings{{{"splice", splice}}};

}  // namespace

std::span<const NativeFunction> stringsFunctions() { return kStrings; }

}  // namespace tavrine::intrinsic
