/*
 * Builds the diagnostic table at compile time by including one .def list twice: first for a
 * message array per code, then for rows whose spans point at those arrays. wellFormed() walks the
 * finished table inside a static_assert, so a malformed or repeated code stops the build. At run
 * time FindCode() searches the rows, and Message() hands the found row's template to Fill().
 */
#include "support/diagnostic_codes.h"

#include <array>

#include "support/quote.h"

namespace tavrine::diag {

namespace {

namespace messages {
#define TAVRINE_DIAGNOSTIC_CODE(Name, Text, Family, Shown, Summary, Template, Explanation, ...) \
  constexpr std::string_view Name[] = {__VA_ARGS__};
#include "support/diagnostic_codes.def"
#undef TAVRINE_DIAGNOSTIC_CODE
}  // namespace messages

constexpr std::array kCodes = {
#define TAVRINE_DIAGNOSTIC_CODE(Name, Text, Family, Shown, Summary, Template, Explanation, ...) \
  Code{#Name, Text, Family, Shown, Summary, Template, Explanation, messages::Name},
#include "support/diagnostic_codes.def"
#undef TAVRINE_DIAGNOSTIC_CODE
};

// The phases that report codes, as the corpus names them.
constexpr std::string_view kFamilies[] = {"parser", "semantic", "module", "compiler", "runtime", "selfhost"};

// A code is one capital letter and four digits, given out once, of a known
// family and with its texts.
constexpr bool wellFormed() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    const std::string_view c = kCodes[i].code;
    // The length is tested first, so c[0] and the four characters after it exist.
    if (c.size() != 5 || c[0] < 'A' || c[0] > 'Z') return false;
    bool known = false;
    for (std::string_view f : kFamilies) known = known || f == kCodes[i].family;
    if (!known) return false;
    for (char d : c.substr(1))
      if (d < '0' || d > '9') return false;
    if (kCodes[i].summary.empty() || kCodes[i].explanation.empty() || kCodes[i].messages.empty()) return false;
    // Comparing each row only with the earlier ones covers every pair once.
    for (size_t j = 0; j < i; ++j)
      if (kCodes[j].code == c) return false;
  }
  return true;
}
static_assert(wellFormed(), "every diagnostic code is a capital and four digits, listed once, of a known family, with its texts");

}  // namespace

std::span<const Code> codes() { return kCodes; }

const Code* FindCode(std::string_view code) {
  for (const Code& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

std::string Fill(std::string_view messageTemplate, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  for (size_t i = 0; i < messageTemplate.size(); ++i) {
    const char c = messageTemplate[i];
    // A % at the very end gets NUL here and is copied as text, as is an unknown pair such as %d.
    const char hole = i + 1 < messageTemplate.size() ? messageTemplate[i + 1] : '\0';
    if (c != '%' || (hole != 'v' && hole != 'q' && hole != '%')) {
      out += c;
      continue;
    }
    // Steps over the character after the %, which would otherwise be copied too: "50%% of %v" with
    // "x" gives "50% of x".
    ++i;
    if (hole == '%') {
      out += '%';
      continue;
    }
    if (next == values.end()) continue;
    if (hole == 'q') appendQuoted(out, *next++);
    else out.append(*next++);
  }
  return out;
}

std::string Message(std::string_view code, std::initializer_list<std::string_view> values) {
  const Code* row = FindCode(code);
  return row ? Fill(row->messageTemplate, values) : std::string();
}

}  // namespace tavrine::diag
