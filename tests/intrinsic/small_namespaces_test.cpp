// dicts, strings, server and llm natives.
#include "native_cases.h"
#include "support/sha256.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

// Keys come back in byte order, whatever order they were inserted in: "B" (0x42) sorts before "a"
// (0x61), and "z" (0x7A) before the two-byte é (0xC3 0xA9). Removing a key that is absent is no
// error: "A" does not match "a", so the result equals the input.
TEST(DictsNatives, KeysAndRemove) {
  const Value dict = D({{"b", I(1)}, {"a", I(2)}, {"B", I(3)}});
  runCases({
      ok("dicts.keys", {dict}, V({S("B"), S("a"), S("b")})),
      ok("dicts.keys", {D({})}, V({})),
      ok("dicts.keys", {D({{"\xC3\xA9", I(1)}, {"z", I(2)}})}, V({S("z"), S("\xC3\xA9")})),
      err("dicts.keys", {Ints({})}, "dicts.keys expects a Dict"),
      ok("dicts.remove", {dict, S("a")}, D({{"b", I(1)}, {"B", I(3)}})),
      ok("dicts.remove", {dict, S("A")}, dict),
      err("dicts.remove", {S("x"), S("a")}, "dicts.remove expects a Dict"),
      err("dicts.remove", {dict, I(1)}, "dicts.remove expects a Dict and String key"),
  });
  // The argument itself is not changed.
  std::vector<Value> args{dict, S("a")};
  // A failed call would also leave dict with three entries, so success is asserted before the size
  // is looked at.
  ASSERT_TRUE(Execute("dicts.remove", args));
  EXPECT_EQ(value::asMap(dict)->entries.size(), 3u);
}

TEST(StringsNatives, Splice) {
  const std::string bounds = "strings.splice bounds must be non-negative Int values with end after start";
  runCases({
      ok("strings.splice", {S("abc"), I(1), I(1), S("")}, S("abc")),
      ok("strings.splice", {S("abc"), I(1), I(2), S("XY")}, S("aXYc")),
      ok("strings.splice", {S("abc"), I(5), I(9), S("!")}, S("abc!")),
      ok("strings.splice", {S("abc"), I(0), I(3), S("")}, S("")),
      ok("strings.splice", {S("\xC3\xA9\xC3\xA8\xC3\xAA"), I(1), I(2), S("-")}, S("\xC3\xA9-\xC3\xAA")),
      // An invalid byte counts as one code point.
      ok("strings.splice", {S("a\xff" "b"), I(1), I(2), S("")}, S("ab")),
      err("strings.splice", {S("abc"), I(2), I(1), S("")}, bounds),
      err("strings.splice", {S("abc"), I(-1), I(1), S("")}, bounds),
      err("strings.splice", {S("abc"), F(1), I(1), S("")},
          "strings.splice expects a String, two Int bounds, and a String"),
  });
}

// Twice 8,388,608 bytes is 16,777,216, exactly the limit, and still passes; the extra "y" puts the
// result one byte over.
TEST(StringsNatives, SpliceStaysWithinTheStringLimit) {
  const std::string half(8'388'608, 'x');
  runCases({
      ok("strings.splice", {S(half), I(0), I(0), S(half)}, S(half + half)),
      err("strings.splice", {S(half + "y"), I(0), I(0), S(half)}, "strings.splice result exceeds VM string limit"),
  });
}

// A path that is just "*" stays as it is, while a "*" inside a longer path becomes %2A. Escaping
// works byte by byte with uppercase hex, so é turns into %C3%A9.
TEST(ServerNatives, EncodePath) {
  runCases({
      ok("server.encode-path", {S("/a b?c")}, S("/a%20b%3Fc")),
      ok("server.encode-path", {S("*")}, S("*")),
      ok("server.encode-path", {S("/x*")}, S("/x%2A")),
      ok("server.encode-path", {S("-_.~$&+,/:;=@azAZ09")}, S("-_.~$&+,/:;=@azAZ09")),
      ok("server.encode-path", {S("#%!'()\x01\xC3\xA9")}, S("%23%25%21%27%28%29%01%C3%A9")),
      err("server.encode-path", {I(1)}, "server.encode-path expects one String"),
  });
  // Each escaped byte takes three: a third of the limit fits, one more does not.
  const std::string spaces(5'592'405, ' ');
  auto fits = Execute("server.encode-path", std::vector<Value>{S(spaces)});
  ASSERT_TRUE(fits);
  EXPECT_EQ(value::asString(*fits)->text().size(), 16'777'215u);
  // The two added spaces make 5,592,407 × 3 = 16,777,221 bytes, past the limit of 16,777,216.
  runCases({err("server.encode-path", {S(spaces + "  ")}, "server.encode-path result exceeds VM string limit")});
}

// The digest is SHA-256 as 64 lowercase hex digits. A wrong type and a missing argument give the
// same message here, and a name that is not known falls through to the general one.
TEST(LlmNatives, Digest) {
  runCases({
      ok("llm.digest", {S("")}, S("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")),
      ok("llm.digest", {S("abc")}, S("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")),
      err("llm.digest", {I(1)}, "llm.digest expects one String"),
      err("llm.digest", {}, "llm.digest expects one String"),
      err("llm.apply-json", {S("{}"), I(1)}, "llm.apply-json expects request and completion Strings"),
      err("llm.nothing", {}, "unknown or incorrectly called intrinsic llm.nothing"),
  });
}

}  // namespace
}  // namespace tavrine::intrinsic
