// formatHTMLFloat against the JavaScript engine's own Number to String,
// over generated doubles (node is on the machine; the test skips without it).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "appvm/html.h"

namespace tavrine::appvm::testing {
namespace {

// Compares two number formatters over the same doubles, matching them by position. Each value goes
// to node as the hexadecimal of its bits, so no decimal rounding comes between the two sides. Node
// answers with one line per value in the same order, and the loop reads those lines beside the
// vector.
std::vector<double> generatedDoubles() {
  std::vector<double> out = {0.1, 1e21, 1e-7, 1e-6, 9.999999999999999e-7, 1e21 * (1 - 1e-16), 123456789012345680000.0,
                             5e-324, 1.7976931348623157e308, 2.5, 100, 1e-300, 0.000001234, 4.35, 0.3};
  std::mt19937_64 rng(20240601);
  while (out.size() < 4000) {
    uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x) && x != 0) out.push_back(x);
    // Decimal-looking values around the notation boundaries.
    double y = std::ldexp(static_cast<double>(rng() % 1'000'000), static_cast<int>(rng() % 160) - 80);
    // y is a whole number under 1,000,000 times a power of two from 2^-80 to 2^79, so its size
    // crosses both points where JavaScript changes to exponents, 1e-6 and 1e21.
    out.push_back(rng() % 2 ? y : -y);
    out.push_back(static_cast<double>(rng() % 100'000) / std::pow(10.0, static_cast<double>(rng() % 30)));
  }
  return out;
}

TEST(HTMLFloat, MatchesJavaScript) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  std::vector<double> values = generatedDoubles();
  auto dir = std::filesystem::temp_directory_path();
  auto input = dir / ("tavrine-floats-" + std::to_string(getpid()) + ".txt");
  {
    // The inner block closes and flushes the stream before node opens the file.
    std::ofstream f(input);
    for (double x : values) {
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      f << std::hex << bits << "\n";
    }
  }
  // The script sits inside double quotes on the shell line, so it uses only single quotes itself.
  // DataView reads and writes big-endian by default, so the bits come back as the same double.
  std::string script =
      "const lines=require('fs').readFileSync(process.argv[1],'utf8').trim().split('\\n');"
      "const b=new DataView(new ArrayBuffer(8));"
      "process.stdout.write(lines.map(h=>{b.setBigUint64(0,BigInt('0x'+h));return String(b.getFloat64(0));}).join('\\n'));";
  std::string command = "node -e \"" + script + "\" " + input.string();
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[65536];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::filesystem::remove(input);
  std::istringstream lines(out);
  std::string expected;
  size_t i = 0, mismatches = 0;
  for (; std::getline(lines, expected) && i < values.size(); ++i)
    if (formatHTMLFloat(values[i]) != expected && ++mismatches <= 5)
      ADD_FAILURE() << values[i] << ": " << formatHTMLFloat(values[i]) << " vs " << expected;
  // The loop stops at the shorter side, so this catches node writing too few lines.
  EXPECT_EQ(i, values.size());
  EXPECT_EQ(mismatches, 0u);
  // JavaScript writes -0 as "0"; the writer keeps the sign.
  EXPECT_EQ(formatHTMLFloat(-0.0), "-0");
}

}  // namespace
}  // namespace tavrine::appvm::testing
