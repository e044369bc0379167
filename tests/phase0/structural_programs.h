// Programs whose shape, not their size in source, makes the work: a few
// lines each that double, nest or chain with every level. The tests use
// them at sizes that must end in one diagnostic within a memory ceiling,
// the benchmarks at the sizes they measure, and the structural fuzz target
// at sizes its input picks.
#pragma once

#include <map>
#include <string>

namespace tavrine::phase0::structural {

// `levels` rule macros, each splicing its arguments twice into the next.
inline std::string ruleDoubling(int levels) {
  std::string text;
  for (int k = 1; k <= levels; ++k)
    text += "macro d" + std::to_string(k) + "\n  rules\n    rule [x ...]\n      syntax\n        d" +
            std::to_string(k - 1) + " (splice-syntax x) (splice-syntax x)\n";
  text += "macro d0\n  rules\n    rule [x ...]\n      syntax\n        [(splice-syntax x)]\n";
  return text + "def main []\n  d" + std::to_string(levels) + " 1\n";
}

// `levels` template macros, each passing a vector of its argument twice to
// the next.
inline std::string templateDoubling(int levels) {
  std::string text = "macro d0 [x]\n  syntax\n    [x]\n";
  for (int k = 1; k <= levels; ++k)
    text += "macro d" + std::to_string(k) + " [x]\n  syntax\n    d" + std::to_string(k - 1) + " [x x]\n";
  return text + "def main []\n  d" + std::to_string(levels) + " 1\n";
}

// d0 wraps its argument in a vector; each dK wraps the result of d(K-1)
// in one more (`twice`: applies d(K-1) to its own result, so the type
// doubles at every level).
inline std::string functionChain(int n, bool twice) {
  std::string text = twice ? "def d0 [x]\n  [x x]\n" : "def d0 [x]\n  [x]\n";
  for (int k = 1; k <= n; ++k) {
    const std::string previous = "d" + std::to_string(k - 1);
    text += "def d" + std::to_string(k) + " [x]\n  " +
            (twice ? previous + " (" + previous + " x)" : "[(" + previous + " x)]") + "\n";
  }
  return text + "def main []\n  d" + std::to_string(n) + " 1\n";
}

// The vector chain with names zero-padded to three digits (d000 returns its
// argument, d001 wraps it once, ...), so that functions checked by name are
// checked in call order: each one's inferred type is known to the next.
inline std::string paddedFunctionChain(int n) {
  auto name = [](int k) {
    std::string digits = std::to_string(k);
    return "d" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
  };
  std::string text = "def d000 [x]\n  x\n";
  for (int k = 1; k < n; ++k) text += "def " + name(k) + " [x]\n  [(" + name(k - 1) + " x)]\n";
  return text + "def main []\n  " + name(n - 1) + " 1\n";
}

// e0 returns its argument; each eK calls e(K-1) twice, once with its
// argument in a vector and once in an Ok, so the distinct calls double at
// every level while types nest only `n` deep.
inline std::string wideningChain(int n) {
  auto name = [](int k) { return "e" + std::string(k < 10 ? "0" : "") + std::to_string(k); };
  std::string text = "def e00 [x]\n  x\n";
  for (int k = 1; k <= n; ++k)
    text += "def " + name(k) + " [x]\n  [(" + name(k - 1) + " [x]) (" + name(k - 1) + " (Ok x))]\n";
  return text + "def main []\n  " + name(n) + " 1\n";
}

// Functions without a type written: each rK adds one to r(K+1) of its
// argument, and the last returns its argument; main calls r0 with an Int,
// so every body is walked again with that Int, each inside the last.
// `twice`: each rK calls r(K+1) twice, so the calls double at every level
// while only `n` of them are distinct.
inline std::string unannotatedChain(int n, bool twice) {
  std::string text;
  for (int k = 0; k + 1 < n; ++k) {
    const std::string next = "(r" + std::to_string(k + 1) + " x)";
    text += "def r" + std::to_string(k) + " [x]\n  + " + next + " " + (twice ? next : "1") + "\n";
  }
  text += "def r" + std::to_string(n - 1) + " [x]\n  x\n";
  return text + "def main []\n  r0 1\n";
}

// `n` functions without a type written, each calling the next and the last
// calling the first.
inline std::string unannotatedRing(int n) {
  std::string text;
  for (int k = 0; k < n; ++k)
    text += "def r" + std::to_string(k) + " [x]\n  if (< x 1)\n    0\n    + (r" + std::to_string((k + 1) % n) +
            " (- x 1)) 1\n";
  return text + "def main []\n  r0 10\n";
}

// `n` functions without a type written in a binary tree: tK adds the
// results of t(2K+1) and t(2K+2), and the leaves return their argument.
inline std::string unannotatedTree(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) {
    text += "def t" + std::to_string(k) + " [x]\n  ";
    if (2 * k + 2 < n)
      text += "+ (t" + std::to_string(2 * k + 1) + " x) (t" + std::to_string(2 * k + 2) + " x)\n";
    else
      text += "x\n";
  }
  return text + "def main []\n  t0 1\n";
}

// `n` functions, each naming a function of its own that no one declares:
// fK calls gK. Every name is misspelt, and each search for a suggestion
// meets all the module's names.
inline std::string unknownNames(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += "def f" + std::to_string(k) + " [x]\n  + x (g" + std::to_string(k) + " x)\n";
  return text;
}

// A constant whose evaluation calls `go` through a closure `calls` deep,
// each call inside `nesting` nested additions; the match keeps it on the
// walk, off the session's bytecode.
inline std::string closureRecursion(int nesting, int calls) {
  std::string expression = "(self self (- n 1) g)";
  for (int i = 0; i < nesting; ++i) expression = "(+ 0 " + expression + ")";
  return "variant Go\n  More\ndef go [self n g]\n  match g\n    More\n      if (= n 0)\n        0\n        + 1 " +
         expression + "\ndef start []\n  let f\n    fn [s k g]\n      go s k g\n  go f " + std::to_string(calls) +
         " More\nconst deep (start)\ndef main []\n  deep\n";
}

// m0.tvn imports m1.tvn, which imports m2.tvn, ... m`n`.tvn.
inline std::map<std::string, std::string> useChain(int n) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < n; ++i) files["m" + std::to_string(i) + ".tvn"] = "use \"m" + std::to_string(i + 1) + "\"\n";
  files["m" + std::to_string(n) + ".tvn"] = "def f [x]\n  x\n";
  return files;
}

}  // namespace tavrine::phase0::structural
