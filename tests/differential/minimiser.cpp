/*
 * Greedy reduction of a program text under a test that the caller supplies. The shrink loop
 * deletes indented blocks from the bottom up, then tries smaller versions of each remaining line,
 * then collapses runs of blank lines, and repeats until a pass gains nothing or the budget is
 * spent. The two entry points differ only in their test: one reruns the engines, the other the
 * roads, and both store the comparison of each text they accept. Candidates come from text
 * scanning alone, so many do not compile; the test is what rejects them.
 */
#include "differential/minimiser.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

namespace tavrine::differential {

namespace {

using Lines = std::vector<std::string>;

// The line ends are dropped here and joinLines puts one after every line, so a candidate ends in a
// newline even if the input did not.
Lines splitLines(const std::string& text) {
  Lines lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string joinLines(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

size_t indentOf(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

// An empty line counts too: its indent and its size are both 0.
bool blank(const std::string& line) { return indentOf(line) == line.size(); }

// The end (exclusive) of the block that starts at line `at`.
size_t blockEnd(const Lines& lines, size_t at) {
  // Blank lines never end a block, so those after it go with it. For "def f", "  1", "", "def g"
  // the block at 0 ends at 3.
  size_t indent = indentOf(lines[at]);
  size_t end = at + 1;
  while (end < lines.size() && (blank(lines[end]) || indentOf(lines[end]) > indent)) ++end;
  return end;
}

// The top-level terms of a line from `from` to `to`: [start, end) spans.
// Strings, parentheses and brackets are read as one term each.
std::vector<std::pair<size_t, size_t>> termsIn(const std::string& s, size_t from, size_t to) {
  std::vector<std::pair<size_t, size_t>> terms;
  size_t i = from;
  while (i < to) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    size_t start = i;
    int depth = 0;
    bool inString = false;
    for (; i < to; ++i) {
      char c = s[i];
      if (inString) {
        if (c == '\\') ++i;
        else if (c == '"') {
          // A closing quote ends the term only outside brackets; within a group the scan goes on
          // to the matching bracket.
          inString = false;
          if (depth == 0) {
            ++i;
            break;
          }
        }
        continue;
      }
      if (c == '"') inString = true;
      else if (c == '(' || c == '[') ++depth;
      else if (c == ')' || c == ']') {
        // A stray closing bracket takes the depth below 0 and ends a term as well, so the scan
        // moves on with each term.
        if (--depth <= 0) {
          ++i;
          break;
        }
      } else if (c == ' ' && depth == 0) break;
    }
    terms.emplace_back(start, i);
  }
  return terms;
}

// Every edit of one line that makes it smaller: a group replaced by one of
// its inner terms, a vector element dropped, a literal shrunk.
std::vector<std::string> lineEdits(const std::string& line) {
  std::vector<std::string> edits;
  bool inString = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      size_t end = i + 1;
      while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
      // Only a closed, non-empty literal is emptied; emptying "" again would offer the same line
      // for ever.
      if (end > i + 1 && end < line.size()) edits.push_back(line.substr(0, i) + "\"\"" + line.substr(end + 1));
      // The main loop now walks through the literal's text, so brackets and digits inside it give
      // no edits.
      inString = true;
      continue;
    }
    if (c == '(' || c == '[') {
      auto whole = termsIn(line, i, line.size());
      if (whole.empty()) continue;
      size_t close = whole.front().second;  // one past the closing bracket
      // A bracket that is the line's last character has nothing inside it.
      if (close < i + 2) continue;
      auto inner = termsIn(line, i + 1, close - 1);
      // In a call, term 0 is the function's name and is no replacement: (+ a 2) gives a and 2. A
      // vector has no head, so its elements count from 0.
      for (size_t t = c == '(' ? 1 : 0; t < inner.size(); ++t) {
        auto [s, e] = inner[t];
        if (c == '(') edits.push_back(line.substr(0, i) + line.substr(s, e - s) + line.substr(close));
        else {
          // Cutting up to the next element takes the separating space along: [1 2 3] without 2 is
          // [1 3].
          size_t cut = t + 1 < inner.size() ? inner[t + 1].first : e;
          edits.push_back(line.substr(0, s) + line.substr(cut));
        }
      }
      // Only the bracket itself is passed, so groups nested in this one get edits of their own.
      continue;
    }
    // The character before must be a space or an opening bracket, or the line's start, so the
    // digit in a name such as p0-f is left alone.
    bool startsNumber = (std::isdigit(static_cast<unsigned char>(c)) ||
                         (c == '-' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))) &&
                        (i == 0 || line[i - 1] == ' ' || line[i - 1] == '(' || line[i - 1] == '[');
    if (startsNumber) {
      size_t end = i + 1;
      while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '.')) ++end;
      std::string number = line.substr(i, end - i);
      bool floating = number.find_first_of(".e") != std::string::npos;
      std::vector<std::string> smaller = floating ? std::vector<std::string>{"0.0", "1.5"}
                                                  : std::vector<std::string>{"0", "1", "2"};
      // The leading half of the digits brings a long Int down in steps: 1024 gives 10.
      if (!floating && number.size() > 2) smaller.push_back(number.substr(0, number.size() / 2));
      // Only a shorter literal, or one of equal length that sorts lower, is offered: 7 gives 0, 1
      // and 2, while 0 gives nothing. This strict order is what lets the caller's repeat loop end.
      for (const std::string& n : smaller)
        if (n.size() < number.size() || (n.size() == number.size() && n < number))
          edits.push_back(line.substr(0, i) + n + line.substr(end));
      i = end - 1;
    }
  }
  return edits;
}

// Whether the line calls the function it is in. Its terms are left as they
// are: shrinking a recursive call's arguments makes loops that never end,
// which the machine's bound stops at once and the evaluator's only much
// later, when the machine has failed earlier for another reason.
bool selfCall(const Lines& lines, size_t at) {
  // Walks up from the line itself to the nearest def at column 0.
  for (size_t d = at + 1; d-- > 0;) {
    if (lines[d].rfind("def ", 0) != 0) continue;
    if (d == at) return false;
    std::string name = lines[d].substr(4, lines[d].find(' ', 4) - 4);
    const std::string& line = lines[at];
    // Only whole words count: the name p0-f is not found in a call of p0-fold.
    for (size_t p = line.find(name); p != std::string::npos; p = line.find(name, p + 1)) {
      bool before = p == 0 || line[p - 1] == ' ' || line[p - 1] == '(';
      size_t end = p + name.size();
      bool after = end == line.size() || line[end] == ' ' || line[end] == ')';
      if (before && after) return true;
    }
    return false;
  }
  return false;
}

}  // namespace

Shrunk shrink(const std::string& program, const std::function<bool(const std::string&)>& keeps, int maxAttempts,
             double maxSeconds) {
  Shrunk best{program, 0};
  const auto started = std::chrono::steady_clock::now();
  // Read between candidates only; a test already running is not interrupted, so the limit can be
  // overrun by one run.
  auto outOfTime = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > maxSeconds;
  };
  auto attempt = [&](const Lines& candidate) {
    // The budget is checked before the count goes up, so attempts equals the number of times the
    // test ran.
    if (best.attempts >= maxAttempts || outOfTime()) return false;
    ++best.attempts;
    std::string text = joinLines(candidate);
    if (!keeps(text)) return false;
    best.program = std::move(text);
    return true;
  };

  // A further pass is worthwhile because one removal can make another possible, such as a function
  // whose last caller has gone.
  bool progress = true;
  while (progress && best.attempts < maxAttempts && !outOfTime()) {
    progress = false;
    // Whole blocks, from the last line up so that main's lets go before
    // the functions they call.
    Lines lines = splitLines(best.program);
    // Removing a block leaves the lines above it where they were, so the index stays valid while
    // it counts down.
    for (size_t at = lines.size(); at-- > 0;) {
      if (blank(lines[at])) continue;
      size_t end = blockEnd(lines, at);
      Lines candidate(lines.begin(), lines.begin() + static_cast<long>(at));
      candidate.insert(candidate.end(), lines.begin() + static_cast<long>(end), lines.end());
      // A dropped result goes from main's printed line too.
      const std::string& dropped = lines[at];
      size_t indent = indentOf(dropped);
      if (dropped.compare(indent, 4, "let ") == 0) {
        std::string name = dropped.substr(indent + 4, dropped.find(' ', indent + 4) - indent - 4);
        for (std::string& l : candidate) {
          // Two patterns, since the first item has no space before it: dropping r0 from [(str r0)
          // (str r1)] needs the second, dropping r1 the first.
          std::string use = " (str " + name + ")";
          for (size_t p; (p = l.find(use)) != std::string::npos;) l.erase(p, use.size());
          use = "(str " + name + ") ";
          for (size_t p; (p = l.find(use)) != std::string::npos;) l.erase(p, use.size());
        }
      }
      if (attempt(candidate)) {
        lines = splitLines(best.program);
        progress = true;
        if (at > lines.size()) at = lines.size();
      }
    }
    // Terms and literals, line by line.
    lines = splitLines(best.program);
    for (size_t at = 0; at < lines.size() && best.attempts < maxAttempts && !outOfTime(); ++at) {
      if (selfCall(lines, at)) continue;
      bool changed = true;
      while (changed) {
        changed = false;
        for (const std::string& edit : lineEdits(lines[at])) {
          Lines candidate = lines;
          candidate[at] = edit;
          if (attempt(candidate)) {
            lines = std::move(candidate);
            changed = progress = true;
            // The remaining edits were made from the old line, so they are computed afresh from
            // the new one.
            break;
          }
        }
      }
    }
    // Blank lines the deletions left.
    Lines compact;
    // Keeps the first blank line of each run.
    for (const std::string& l : splitLines(best.program))
      if (!(blank(l) && !compact.empty() && blank(compact.back()))) compact.push_back(l);
    if (joinLines(compact) != best.program) attempt(compact);
  }
  return best;
}

Minimised minimise(const std::string& program, const Comparison& divergence, int maxAttempts, double maxSeconds) {
  Minimised best{program, divergence, 0};
  Shrunk shrunk = shrink(
      program,
      [&](const std::string& text) {
        Comparison c = compareEngines(text);
        if (c.kind != divergence.kind || c.divergence != divergence.divergence) return false;
        // Stored only on acceptance, and shrink takes every accepted text as its best, so the
        // comparison describes the program returned. If nothing is accepted, both stay as the
        // caller gave them.
        best.comparison = std::move(c);
        return true;
      },
      maxAttempts, maxSeconds);
  best.program = std::move(shrunk.program);
  best.attempts = shrunk.attempts;
  return best;
}

std::string roadSignature(const RoadComparison& c) {
  std::string signature = c.kind + " " + c.divergence;
  for (const RoadAnswer& a : c.answers) {
    signature += " | " + a.road + ": ";
    if (a.accepted) {
      signature += "accepted";
      continue;
    }
    // The message without its place: the place moves as lines go.
    size_t message = a.first.find(": ");
    signature += message == std::string::npos ? a.first : a.first.substr(message + 2);
  }
  return signature;
}

MinimisedRoads minimiseRoads(const std::string& program, const RoadComparison& divergence, bool faulty,
                             int maxAttempts, double maxSeconds) {
  MinimisedRoads best{program, divergence, 0};
  const std::string signature = roadSignature(divergence);
  Shrunk shrunk = shrink(
      program,
      [&](const std::string& text) {
        // The expectation stays that of the original program, since the verdict is judged against
        // it.
        RoadComparison c = compareRoads(text, faulty);
        if (roadSignature(c) != signature) return false;
        best.comparison = std::move(c);
        return true;
      },
      maxAttempts, maxSeconds);
  best.program = std::move(shrunk.program);
  best.attempts = shrunk.attempts;
  return best;
}

}  // namespace tavrine::differential
