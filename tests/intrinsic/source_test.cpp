/*
 * Runs the source natives through ExecuteSource, which gets the embedded files as an extra
 * argument beside the name and the call's arguments. Results that are plain values or errors go
 * through one table, while the token list is checked by hand because it comes back in an object
 * kind of its own.
 */
#include "native_cases.h"
#include "sourcelex/source_values.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

TEST(SourceNatives, PathsReadTokens) {
  // Listed out of order on purpose, since the paths must come back sorted by byte: "B.tvn",
  // "lib/a.tvn", "main.tvn".
  const EmbeddedSources sources{{"main.tvn", "let x = 1\n"}, {"lib/a.tvn", "a"}, {"B.tvn", "b"}};
  const struct {
    std::string name;
    std::vector<Value> args;
    Value want;
    std::string error;
  } cases[] = {
      {"source.paths", {}, V({S("B.tvn"), S("lib/a.tvn"), S("main.tvn")}), ""},
      {"paths", {}, V({S("B.tvn"), S("lib/a.tvn"), S("main.tvn")}), ""},
      {"source.read", {S("main.tvn")}, S("let x = 1\n"), ""},
      {"source.read", {S("none.tvn")}, Value(), "source file is not available: none.tvn"},
      {"source.read", {I(1)}, Value(), "source.read expects a String path"},
      {"source.read", {}, Value(), "unknown or incorrectly called intrinsic source.read"},
      {"source.paths", {I(1)}, Value(), "unknown or incorrectly called intrinsic source.paths"},
      {"source.write", {S("x")}, Value(), "unknown or incorrectly called intrinsic source.write"},
      {"source.tokens", {S("x"), I(3), I(2)}, Value(),
       "source.tokens expects a String and valid non-negative bounds"},
  };
  for (const auto& c : cases) {
    auto r = ExecuteSource(c.name, c.args, sources);
    expectCase({c.name, c.args, c.want, c.error}, r);
  }
  // With no embedded files the result is an empty list, not an error.
  auto none = ExecuteSource("source.paths", {}, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(deepEqual(*none, V({})));

  // The end bound 9 lies past the five characters of "let x" and is accepted, unlike the 3..2 pair
  // in the table.
  std::vector<Value> args{S("let x"), I(0), I(9)};
  auto tokens = ExecuteSource("source.tokens", args, sources);
  ASSERT_TRUE(tokens);
  ASSERT_TRUE(tokens->is(value::ObjectKind::SourceTokenList));
  // The blank yields no token, and columns count from zero, so "x" is at 4.
  Value plain = sourcelex::materializeSourceValue(*tokens);
  EXPECT_TRUE(deepEqual(plain, V({D({{"column", I(0)}, {"kind", S("keyword")}, {"text", S("let")}}),
                                  D({{"column", I(4)}, {"kind", S("plain")}, {"text", S("x")}})})));
  // Token values compare as the plain values they stand for.
  EXPECT_TRUE(deepEqual(*tokens, plain));
}

}  // namespace
}  // namespace tavrine::intrinsic
