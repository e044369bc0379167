#include "support/diagnostic_codes.h"

#include <array>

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

// A code is one capital letter and four digits, given out once.
constexpr bool wellFormed() {
  for (size_t i = 0; i < kCodes.size(); ++i) {
    const std::string_view c = kCodes[i].code;
    if (c.size() != 5 || c[0] < 'A' || c[0] > 'Z') return false;
    for (char d : c.substr(1))
      if (d < '0' || d > '9') return false;
    if (kCodes[i].summary.empty() || kCodes[i].explanation.empty() || kCodes[i].messages.empty()) return false;
    for (size_t j = 0; j < i; ++j)
      if (kCodes[j].code == c) return false;
  }
  return true;
}
static_assert(wellFormed(), "every diagnostic code is a capital and four digits, listed once, with its texts");

}  // namespace

std::span<const Code> codes() { return kCodes; }

const Code* FindCode(std::string_view code) {
  for (const Code& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace tavrine::diag
