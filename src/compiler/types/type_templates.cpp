// Type templates: type strings that also name argument types ("$N", and
// "^N" with one caret per enclosing function) and element types
// ("Element<T>"). Each rewrite is one left-to-right pass.
#include <charconv>
#include <limits>

#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// Rewrites the parameter references in type templates as they move between a function, the
// functions it returns and a call. One scanner finds the references and hands them to callbacks,
// which put in an argument type, change the number of carets or keep the text. Argument types
// replace "$N" at a call, and "^N" when an enclosing function's arguments become known. Once no
// marker is left, resolveTypeTemplate works out the Element parts. Unknown arguments leave their
// reference in place for a later pass.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits that start at `at` and their value; a number too large for
// any argument list reads as the largest size.
size_t digitsEnd(std::string_view text, size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

size_t referenceNumber(std::string_view digits) {
  size_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The largest size fails the range test in usableArgument, so an oversized reference stays
  // unreplaced.
  if (ec != std::errc()) return std::numeric_limits<size_t>::max();
  return value;
}

bool usableArgument(const std::vector<std::string>& arguments, size_t n) {
  // Any counts as unknown: putting it in would erase the reference and lose a type that might
  // still be found.
  return n < arguments.size() && !arguments[n].empty() && arguments[n] != "Any";
}

// Calls `onDollar(number, digits)` for each "$N" and `onCarets(count,
// number, digits)` for each caret run followed by digits; every other byte
// is copied.
template <class Dollar, class Carets>
std::string rewriteReferences(std::string_view text, Dollar onDollar, Carets onCarets) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '$') {
      size_t end = digitsEnd(text, i + 1);
      // A "$" without digits is no reference and falls through to the plain copy below.
      if (end > i + 1) {
        std::string_view digits = text.substr(i + 1, end - i - 1);
        onDollar(out, referenceNumber(digits), digits);
        i = end;
        continue;
      }
    } else if (c == '^') {
      // The length of the run tells how many functions outward the reference points: "^^3" calls
      // onCarets with count 2 and number 3.
      size_t run = i;
      while (run < text.size() && text[run] == '^') ++run;
      size_t end = digitsEnd(text, run);
      if (end > run) {
        std::string_view digits = text.substr(run, end - run);
        onCarets(out, run - i, referenceNumber(digits), digits);
        i = end;
        continue;
      }
      // Carets without digits after them are copied as a whole run, and the scan goes on behind
      // them.
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

void appendCarets(std::string& out, size_t count, std::string_view digits) {
  out.append(count, '^');
  out.append(digits);
}

void keepDollar(std::string& out, size_t, std::string_view digits) {
  // Writes the original digits rather than the parsed number, so leading zeros and oversized
  // numbers survive a rewrite unchanged. The unnamed number is there to fit the callback's shape.
  out += '$';
  out.append(digits);
}

void keepCarets(std::string& out, size_t count, size_t, std::string_view digits) { appendCarets(out, count, digits); }

// Nested returned callables are as deep as the anonymous functions that
// made them; the walk stops well past any real program.
constexpr int kMaxReturnedCallableDepth = 512;

callableSignature specializeReturned(const std::vector<std::string>& argumentTypes, int depth,
                                     const callableSignature& sig, int nesting) {
  callableSignature out = sig;
  // Works on a copy, so the signature passed in keeps its templates and can be specialized again
  // with other arguments.
  out.symbol.resultTemplate = specializeOuterTypeTemplateAtDepth(sig.symbol.resultTemplate, argumentTypes, depth);
  for (auto& c : out.symbol.typeConstraints) {
    // Constraints refer to the same parameters as the result, so both sides are rewritten at the
    // same depth.
    c.expected = specializeOuterTypeTemplateAtDepth(c.expected, argumentTypes, depth);
    c.actual = specializeOuterTypeTemplateAtDepth(c.actual, argumentTypes, depth);
  }
  // At the nesting limit the copied pointer stays, and deeper callables are shared without being
  // specialized.
  if (sig.symbol.resultCallable && nesting < kMaxReturnedCallableDepth) {
    out.symbol.resultCallable = std::make_shared<const callableSignature>(
        specializeReturned(argumentTypes, depth + 1, *sig.symbol.resultCallable, nesting + 1));
  }
  return out;
}

}  // namespace

std::string substituteTypeTemplate(const std::string& templ, const std::vector<std::string>& argumentTypes) {
  // With argument types {"Int"}, "Vector<$0>" becomes "Vector<Int>"; with {"Any"} or an empty list
  // it stays as it is. Inserted text is not scanned again, so markers inside an argument type are
  // kept.
  if (templ.find('$') == std::string::npos) return templ;
  return rewriteReferences(
      templ,
      [&](std::string& out, size_t n, std::string_view digits) {
        if (usableArgument(argumentTypes, n)) out += argumentTypes[n];
        else keepDollar(out, n, digits);
      },
      keepCarets);
}

bool typeTemplateReferencesParameter(const std::string& templ, size_t position) {
  for (size_t at = templ.find('$'); at != std::string::npos; at = templ.find('$', at + 1)) {
    size_t end = digitsEnd(templ, at + 1);
    // The digits are read to their end, so position 1 is not found in "$12".
    if (end > at + 1 && referenceNumber(std::string_view(templ).substr(at + 1, end - at - 1)) == position) return true;
  }
  return false;
}

std::optional<std::string> instantiateTypeTemplate(const std::string& templ,
                                                   const std::vector<std::string>& argumentTypes) {
  std::string text = substituteTypeTemplate(templ, argumentTypes);
  // A marker that is left means that some argument type was unknown, so there is no finished type
  // to return.
  if (text.empty() || holdsTemplateMarker(text)) return std::nullopt;
  return resolveTypeTemplate(text);
}

std::optional<std::string> resolveTypeTemplate(const std::string& templ) {
  if (templ.empty() || holdsTemplateMarker(templ)) return std::nullopt;
  // Without an Element part the text is returned unchanged and is not checked for being well
  // formed.
  if (templ.find("Element<") == std::string::npos) return templ;
  compilerTypeReference ref = splitTypeReference(templ);
  if (!ref.ok) return std::nullopt;
  // Arguments are resolved first, so nested parts collapse from the inside: in
  // "Element<Element<Vector<Vector<Int>>>>" the inner part gives Vector<Int> and the outer one
  // Int.
  for (auto& argument : ref.arguments) {
    auto resolved = resolveTypeTemplate(argument);
    if (!resolved) return std::nullopt;
    argument = std::move(*resolved);
  }
  if (ref.base == "Element") {
    if (ref.arguments.size() != 1) return std::nullopt;
    // An argument that is not a Vector with one element type has no element, and the whole
    // template is then unresolved.
    return vectorElementTypeName(ref.arguments[0]);
  }
  if (ref.arguments.empty()) return ref.base;
  std::string out = ref.base + "<";
  for (size_t i = 0; i < ref.arguments.size(); ++i) {
    if (i) out += ',';
    out += ref.arguments[i];
  }
  out += '>';
  return out;
}

std::string shiftTypeTemplateOutward(const std::string& templ) {
  if (!holdsTemplateMarker(templ)) return templ;
  return rewriteReferences(
      templ, [](std::string& out, size_t, std::string_view digits) { appendCarets(out, 1, digits); },
      [](std::string& out, size_t count, size_t, std::string_view digits) { appendCarets(out, count + 1, digits); });
}

std::string rebaseCapturedTypeTemplate(const std::string& templ) {
  if (templ.find('^') == std::string::npos) return templ;
  return rewriteReferences(templ, keepDollar, [](std::string& out, size_t count, size_t, std::string_view digits) {
    // Takes one caret off, and a single caret turns into "$": "^0" becomes "$0" and "^^1" becomes
    // "^1". This undoes shiftTypeTemplateOutward. A "$0" already in the text is kept, so it can no
    // longer be told apart from a former "^0".
    if (count == 1) keepDollar(out, 0, digits);
    else appendCarets(out, count - 1, digits);
  });
}

std::string specializeOuterTypeTemplateAtDepth(const std::string& templ, const std::vector<std::string>& argumentTypes,
                                               int depth) {
  if (templ.find('^') == std::string::npos) return templ;
  return rewriteReferences(templ, keepDollar, [&](std::string& out, size_t count, size_t n, std::string_view digits) {
    // At depth 1 with {"Int"}, "^0" becomes Int, and "^^0" becomes "^0" because one enclosing
    // level is now settled. References with fewer carets than depth belong to functions further in
    // and stay as they are, as does a matching one whose argument is unknown.
    if (static_cast<int64_t>(count) == depth && usableArgument(argumentTypes, n)) out += argumentTypes[n];
    else if (depth < static_cast<int64_t>(count)) appendCarets(out, count - 1, digits);
    else appendCarets(out, count, digits);
  });
}

callableSignature specializeReturnedCallableAtDepth(const std::vector<std::string>& argumentTypes, int depth,
                                                    const callableSignature& sig) {
  // Starts the nesting count at zero; it limits the recursion separately from depth, which callers
  // may start at another value.
  return specializeReturned(argumentTypes, depth, sig, 0);
}

}  // namespace tavrine::compiler
