// Random well-formed programs for property tests and benchmarks: every
// construct the reader accepts without a diagnostic, with comments, blank
// lines, chains, triple-quote blocks and any indentation step.
#pragma once

#include <random>
#include <string>

namespace tavrine::phase0::testing {

// Builds random source text by recursive descent, drawing each choice from one seeded engine.
// program() appends top-level blocks; a block is a plain line with optional children, an if chain
// or a triple-quote string, and lines are filled from terms that may nest. Depth limits in block,
// term, type and stringTerm end the recursion. The text depends on the seed and on the calls made
// before, so a second program() call continues the sequence.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(uint32_t seed) : rng_(seed) {}

  std::string program(int topForms) {
    std::string out;
    // Drawn once per program, so its blocks all indent by the same step.
    step_ = pick(2) ? 2 : 4;
    for (int i = 0; i < topForms; ++i) block(out, 0, 0);
    return out;
  }

 private:
  // Gives 0 to n - 1; n must be above zero. Callers that index a table pass its length, so the two
  // must change together.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  std::string word() {
    static const char* words[] = {"f", "value", "empty?", "on-input", "set!", "x_1", "Vector", "dicts.get", "a.b.c"};
    return words[pick(9)];
  }

  std::string type(int depth) {
    static const char* names[] = {"Int", "String", "m.Item", "Bool"};
    // Past depth 2 only plain names are left, so brackets nest at most three deep.
    if (depth > 2 || pick(3)) return names[pick(4)];
    std::string t = pick(2) ? "Vector[" : "Result[";
    t += type(depth + 1);
    if (pick(2)) t += ", " + type(depth + 1);
    return t + "]";
  }

  std::string stringTerm(int depth) {
    static const char* fragments[] = {"text", " ", "\\n", "\\\"", "\\\\", "\\{", "{{", "}}", "#", "é€"};
    std::string s = "\"";
    for (int i = pick(4); i > 0; --i) {
      if (depth < 2 && !pick(4)) s += "{" + word() + (pick(2) ? " 1" : "") + "}";
      else s += fragments[pick(10)];
    }
    return s + "\"";
  }

  std::string term(int depth) {
    // Past depth 3 only cases 0 to 5 can be drawn, which leaves out the groups and vectors that
    // recurse.
    switch (depth > 3 ? pick(6) : pick(11)) {
      case 0: return word();
      case 1: return ":" + std::string(pick(2) ? "key" : "on-click");
      case 2: {
        static const char* numbers[] = {"0", "-12", "3.5", ".5", "1e10", "-2.5E-3", "7."};
        return numbers[pick(7)];
      }
      case 3: return pick(2) ? "nil" : "true";
      case 4: return stringTerm(depth);
      case 5: return "x: " + type(0);
      case 6: return "-> " + type(0);
      // A group gets at least one term, while a vector may be empty.
      case 7: return "(" + terms(depth + 1, 1 + pick(3)) + ")";
      case 8: return "[" + terms(depth + 1, pick(4)) + "]";
      case 9: return "+";
      default: return "...";
    }
  }

  std::string terms(int depth, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? std::string(pick(3) ? " " : "   ") : "") + term(depth);
    return out;
  }

  void line(std::string& out, int indent, const std::string& text) {
    out += std::string(static_cast<size_t>(indent), ' ') + text;
    if (!pick(6)) out += "   # note \"quoted\"";
    out += pick(8) ? "\n" : "\r\n";
    if (!pick(8)) out += "\n";
    if (!pick(12)) out += std::string(static_cast<size_t>(indent), ' ') + "# comment line\n";
  }

  void block(std::string& out, int indent, int depth) {
    // Past depth 3 the kind is 0 or 1, a plain line; chains and strings need 4 or 5.
    int kind = depth > 3 ? pick(2) : pick(6);
    if (kind == 4) {  // a chain
      // Each condition is a single term, and depth 2 keeps interpolation out of a string used
      // there.
      line(out, indent, "if " + term(2));
      block(out, indent + step_, depth + 1);
      for (int i = pick(3); i > 0; --i) {
        line(out, indent, "elif " + term(2));
        block(out, indent + step_, depth + 1);
      }
      line(out, indent, "else");
      block(out, indent + step_, depth + 1);
      return;
    }
    if (kind == 5) {  // a triple-quote block
      std::string pad(static_cast<size_t>(indent), ' ');
      // The empty line is written without the pad, and "deeper" stands two blanks further in than
      // the quotes.
      out += pad + "\"\"\"\n" + pad + "raw # \"text\" {x}\n\n" + pad + "  deeper\n" + pad + "\"\"\"\n";
      return;
    }
    line(out, indent, word() + (pick(4) ? " " + terms(0, pick(5)) : ""));
    if (depth < 4 && !pick(3))
      for (int i = 1 + pick(3); i > 0; --i) block(out, indent + step_, depth + 1);
  }

  std::mt19937 rng_;
  int step_ = 2;
};

}  // namespace tavrine::phase0::testing
