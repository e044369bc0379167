/*
 * Checks the text handling behind the serve command: durations read and printed, the command line
 * turned into settings, and header and trailer text put in shape. The parsers return either a
 * value or an error, and two small helpers flatten both into one string, with "! " before an error
 * message. One table can thus hold accepted and refused input side by side. The command line
 * checks print their timeouts through FormatDuration, so a fault there shows up in those tests as
 * well.
 */
#include <gtest/gtest.h>

#include <limits>

#include "tavrine/serve/durations.h"
#include "tavrine/serve/http_server.h"
#include "tavrine/serve/serve_options.h"

namespace tavrine::cmd::serve {
namespace {

// Gives the duration as a plain count of nanoseconds, so rounding cannot hide in the printed form.
std::string parsed(std::string_view text) {
  auto d = ParseDuration(text);
  return d ? std::to_string(*d) : "! " + d.error().message;
}

// Units add up: 2m30s is 150 seconds, or 150000000000 ns. Only zero may go without a unit. The
// result must fit a signed 64-bit count, whose lowest value is accepted too. In 2562047h48m each
// part fits alone, but the sum, 9223372080 s, passes the limit of about 9223372036.85 s, so the
// sum has to be checked as well as each part.
TEST(ParseDuration, ReadsNumbersWithUnits) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0"},
      {"+0", "0"},
      {"250ms", "250000000"},
      {"1.5h", "5400000000000"},
      {"2m30s", "150000000000"},
      {"-1s", "-1000000000"},
      {"1ns", "1"},
      {"3us", "3000"},
      {"3\xC2\xB5s", "3000"},
      {".5s", "500000000"},
      {"1.s", "1000000000"},
      {"9223372036854775807ns", "9223372036854775807"},
      {"-9223372036854775808ns", "-9223372036854775808"},
      {"", "! invalid duration \"\""},
      {"1", "! missing unit in duration \"1\""},
      {"1d", "! unknown unit \"d\" in duration \"1d\""},
      {"s", "! invalid duration \"s\""},
      {".s", "! invalid duration \".s\""},
      {"1s2", "! missing unit in duration \"1s2\""},
      {"9223372036854775808ns", "! invalid duration \"9223372036854775808ns\""},
      {"2562048h", "! invalid duration \"2562048h\""},
      {"99999999999999999999s", "! invalid duration \"99999999999999999999s\""},
      {"2562047h48m", "! invalid duration \"2562047h48m\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text), expected) << text;
}

// From one second up, leading zero units are dropped and later ones kept, as in 5m0s; below a
// second the unit itself shrinks to ms, µs or ns. The lowest 64-bit value has no positive
// counterpart in that type, so it cannot be printed by simply negating it first.
TEST(FormatDuration, PrintsHoursMinutesAndSeconds) {
  const std::vector<std::pair<Nanoseconds, std::string>> cases = {
      {0, "0s"},
      {1'500 * kMillisecond, "1.5s"},
      {5 * kMinute, "5m0s"},
      {kHour, "1h0m0s"},
      {24 * kHour, "24h0m0s"},
      {15 * kSecond, "15s"},
      {250 * kMillisecond, "250ms"},
      {1'500, "1.5\xC2\xB5s"},
      {7, "7ns"},
      {-90 * kSecond, "-1m30s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, expected] : cases) EXPECT_EQ(FormatDuration(d), expected);
}

// The printed order is path, listen address, then the read-header, read, write, idle and shutdown
// timeouts, then the header byte limit. The row with only a path therefore shows every default.
std::string commandLine(std::vector<std::string> words) {
  auto c = parseServeCommand(words);
  if (!c) return "! " + c.error().message;
  const ServerSettings& s = c->settings;
  return c->path + " " + s.listen + " " + FormatDuration(s.readHeaderTimeout) + " " + FormatDuration(s.readTimeout) +
         " " + FormatDuration(s.writeTimeout) + " " + FormatDuration(s.idleTimeout) + " " +
         FormatDuration(s.shutdownTimeout) + " " + std::to_string(s.maxHeaderBytes);
}

// The first word is the path, and the rest are read in pairs. A missing value is reported before
// the name is looked at, so a lone --nope "requires a value" and only --nope 1 is unknown. When an
// option is repeated the last one wins. Upper limits are inclusive: an idle timeout of 24h passes
// and 25h does not.
TEST(ParseServeCommand, ReadsOptionPairsAndChecksRanges) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "! serve requires a source file, artifact, or release directory"},
      {{"/a.tvn"}, "/a.tvn 127.0.0.1:8080 5s 30s 30s 1m0s 15s 1048576"},
      {{"/a.tvn", "--listen"}, "! serve option --listen requires a value"},
      {{"/a.tvn", "--nope"}, "! serve option --nope requires a value"},
      {{"/a.tvn", "--nope", "1"}, "! unknown serve option \"--nope\""},
      {{"/a.tvn", "--listen", ":1", "--listen", "0.0.0.0:9", "--read-timeout", "1.5s", "--idle-timeout", "24h"},
       "/a.tvn 0.0.0.0:9 5s 1.5s 30s 24h0m0s 15s 1048576"},
      {{"/a.tvn", "--listen", " \t"}, "! serve listen address must be nonempty"},
      {{"/a.tvn", "--read-timeout", "0"}, "! serve read timeout must be greater than zero and at most 1h0m0s"},
      {{"/a.tvn", "--read-header-timeout", "-1s"},
       "! serve read-header timeout must be greater than zero and at most 5m0s"},
      {{"/a.tvn", "--idle-timeout", "25h"}, "! serve idle timeout must be greater than zero and at most 24h0m0s"},
      {{"/a.tvn", "--shutdown-timeout", "5m1s"},
       "! serve shutdown timeout must be greater than zero and at most 5m0s"},
      {{"/a.tvn", "--write-timeout", "soon"},
       "! invalid --write-timeout value \"soon\": invalid duration \"soon\""},
      {{"/a.tvn", "--write-timeout", "99999999999h"},
       "! invalid --write-timeout value \"99999999999h\": invalid duration \"99999999999h\""},
      {{"/a.tvn", "--max-header-bytes", "512"}, "! serve max header bytes must be between 1024 and 1048576"},
      {{"/a.tvn", "--max-header-bytes", "1048577"}, "! serve max header bytes must be between 1024 and 1048576"},
      {{"/a.tvn", "--max-header-bytes", "1024"}, "/a.tvn 127.0.0.1:8080 5s 30s 30s 1m0s 15s 1024"},
      {{"/a.tvn", "--max-header-bytes", "4k"}, "! invalid --max-header-bytes value \"4k\": invalid syntax"},
      // The path is never taken for an option.
      {{"/--listen", "--listen", "x:1"}, "/--listen x:1 5s 30s 30s 1m0s 15s 1048576"},
  };
  for (const auto& [words, expected] : cases) EXPECT_EQ(commandLine(words), expected) << expected;
}

// Ranges are checked after all pairs are read, in a fixed order: address, durations, header bytes.
// The order of the words does not matter, so the address error wins here although the bad timeout
// is written first.
TEST(ParseServeCommand, ChecksTheAddressBeforeTheDurations) {
  EXPECT_EQ(commandLine({"/a.tvn", "--read-timeout", "0", "--listen", ""}), "! serve listen address must be nonempty");
  EXPECT_EQ(commandLine({"/a.tvn", "--max-header-bytes", "1", "--idle-timeout", "0"}),
            "! serve idle timeout must be greater than zero and at most 24h0m0s");
}

TEST(SanitizeTrailerValue, KeepsOneShortLine) {
  // Each control byte becomes one space, so CR LF leaves two. The literal is split before "d"
  // because the hex escape would otherwise take that letter as another digit.
  EXPECT_EQ(sanitizeTrailerValue("a\r\nb\tc\x01\x7f" "d"), "a  b c  d");
  EXPECT_EQ(sanitizeTrailerValue(std::string(2000, 'x')), std::string(1024, 'x'));
  // "é" is two bytes: one that the limit would split goes whole.
  std::string text = std::string(1023, 'x') + "\xC3\xA9" + "tail";
  // The limit counts bytes: 1023 + 2 is 1025, so a cut at 1024 would leave half a character.
  EXPECT_EQ(sanitizeTrailerValue(text), std::string(1023, 'x'));
  // Here 1022 + 2 is exactly 1024, so the character stays and only the tail goes.
  std::string fits = std::string(1022, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(sanitizeTrailerValue(fits), std::string(1022, 'x') + "\xC3\xA9");
}

// Letters after the first of each word are lowered, which is why ID becomes Id and etag becomes
// Etag, not ETag.
TEST(CanonicalHeaderName, CapitalisesEachWord) {
  EXPECT_EQ(canonicalHeaderName("content-type"), "Content-Type");
  EXPECT_EQ(canonicalHeaderName("X-REQUEST-ID"), "X-Request-Id");
  EXPECT_EQ(canonicalHeaderName("etag"), "Etag");
}

}  // namespace
}  // namespace tavrine::cmd::serve
