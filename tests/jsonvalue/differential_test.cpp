// The strict and the lazy parser against each other on generated texts and
// on mutations of them: the same verdicts, the same messages (the lazy
// range faults aside), and Materialize(ParseLazy(t)) equal to Parse(t).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "jsonvalue/describe_value.h"
#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"

namespace tavrine::jsonvalue {
namespace {

using testing::describe;

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string document() {
    std::string out;
    blanks(out);
    value(out, 0);
    blanks(out);
    return out;
  }

  std::string mutate(std::string text) {
    static constexpr std::string_view kBytes = "[]{},:\"\\-+.eE0123456789 ntfu\x01\x80\xc3\xff";
    const int edits = 1 + pick(3);
    for (int k = 0; k < edits && !text.empty(); ++k) {
      const size_t at = pick(text.size());
      switch (pick(4)) {
        case 0: text.erase(at, 1); break;
        case 1: text.insert(at, 1, kBytes[pick(kBytes.size())]); break;
        case 2: text[at] = kBytes[pick(kBytes.size())]; break;
        default: text.resize(at); break;
      }
    }
    return text;
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void blanks(std::string& out) {
    static constexpr std::string_view kBlanks[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    out += kBlanks[pick(std::size(kBlanks))];
  }

  void scalar(std::string& out) {
    static constexpr std::string_view kScalars[] = {
        "0", "-0", "7", "-12", "9223372036854775807", "-9223372036854775808",
        "9223372036854775808", "123456789012345678901", "1.5", "-0.0", "1e3", "2E-2",
        "1e309", "1e-400", "0.1", "3.141592653589793", "true", "false", "null",
        "\"\"", "\"plain\"", "\"a\\nb\"", "\"\\u00e9\\uD83D\\uDE00\"", "\"\\uDE00x\"",
        "\"\\uD83D\\u0041\"", "\"\xc3\x28\"", "\"caf\xc3\xa9\"", "\"\\\"\\\\\\/\"",
        "\"\xe2\x82\"", "\"long enough to take the eight-byte path\""};
    out += kScalars[pick(std::size(kScalars))];
  }

  void value(std::string& out, int depth) {
    const size_t choice = depth >= 4 ? 0 : pick(6);
    if (choice <= 2) return scalar(out);
    if (choice == 3) {  // an Int array, which the lazy parser may pack
      out += '[';
      const size_t n = pick(5);
      for (size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        blanks(out);
        out += std::to_string(static_cast<int64_t>(pick(2000)) - 1000);
        blanks(out);
      }
      out += ']';
      return;
    }
    const bool object = choice == 5;
    out += object ? '{' : '[';
    const size_t n = pick(object ? 22 : 6);
    for (size_t i = 0; i < n; ++i) {
      if (i) out += ',';
      blanks(out);
      if (object) {
        // Few distinct keys, so repeats are common, also past the size at
        // which objects get an index.
        static constexpr std::string_view kKeys[] = {"\"a\"", "\"b\"", "\"\\u0061\"", "\"A\"", "\"k\xff\"", "\"\""};
        if (pick(3) == 0) {
          out += kKeys[pick(std::size(kKeys))];
        } else {
          out += "\"m" + std::to_string(pick(30)) + "\"";
        }
        blanks(out);
        out += ':';
        blanks(out);
      }
      value(out, depth + 1);
      blanks(out);
    }
    out += object ? '}' : ']';
  }

  std::mt19937 rng_;
};

// The lazy parser's form of a strict range fault has a position instead
// of the text; anything else must match exactly.
bool sameFault(const std::string& strict, const std::string& lazy) {
  if (strict == lazy) return true;
  for (std::string_view reason : {"JSON Int is out of range", "JSON Float is out of range"}) {
    if (strict.starts_with(std::string(reason) + ": ") && lazy.starts_with("invalid JSON at byte ") &&
        lazy.ends_with(std::string(": ") + std::string(reason)))
      return true;
  }
  return false;
}

void expectAgreement(const std::string& text, int& accepted, int& refused) {
  auto strict = Parse(text);
  auto lazy = ParseLazy(text);
  ASSERT_EQ(strict.has_value(), lazy.has_value())
      << "text: " << text << "\nstrict: " << (strict ? "ok" : strict.error().text())
      << "\nlazy: " << (lazy ? "ok" : lazy.error().text());
  if (strict) {
    ++accepted;
    ASSERT_EQ(describe(Materialize(*lazy)), describe(*strict)) << text;
  } else {
    ++refused;
    ASSERT_TRUE(sameFault(strict.error().text(), lazy.error().text()))
        << "text: " << text << "\nstrict: " << strict.error().text() << "\nlazy: " << lazy.error().text();
  }
}

TEST(DifferentialTest, GeneratedAndMutatedTexts) {
  Generator gen(20261215);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = gen.document();
    expectAgreement(text, accepted, refused);
    for (int m = 0; m < 3; ++m) expectAgreement(gen.mutate(text), accepted, refused);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Both sides of the grammar were exercised.
  EXPECT_GT(accepted, 2000);
  EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace tavrine::jsonvalue
