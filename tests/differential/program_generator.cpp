#include "differential/program_generator.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "phase0/builtin_names.h"
#include "sourcelex/word_kind.h"
#include "support/view_tags.h"

namespace tavrine::differential {

namespace {

enum class T { Int, Float, Str, Bool };

struct Var {
  std::string name;
  T type;
};

// One feature of a program: its top-level declarations and the expression
// main prints for it.
struct Piece {
  std::string name;
  std::string declarations;
  std::string result;  // one line: a term whose `str` is printed
};

constexpr std::array<std::string_view, 14> kEdgeInts = {
    "0", "1", "-1", "2", "-7", "1024", "4294967296", "-65536", "9223372036854775807", "-9223372036854775807",
    "4611686018427387904", "255", "-3", "1073741824"};
constexpr std::array<std::string_view, 14> kFloats = {"0.0", "1.5", "-0.25", "2.5", "1e10", "0.1",   "-3.75",
                                                      "100.0", "0.5", "1e-3", "7.0", "-2.0", "1e308", "-1e-300"};
// Texts with their length in code points (for slices that stay in range).
struct Text {
  std::string_view literal;  // as written between the quotes
  int length;
};
constexpr std::array<Text, 12> kTexts = {{{"héllo", 5},
                                          {"日本語", 3},
                                          {"a,b,c", 5},
                                          {"", 0},
                                          {" pad ", 5},
                                          {"ünï,cødé", 8},
                                          {"x{{y}}", 4},
                                          {"tab\\tend", 7},
                                          {"q\\\"q", 3},
                                          {"😀,ok", 4},
                                          {"Zebra", 5},
                                          {"apple,Pear,fig", 14}}};
constexpr std::array<std::string_view, 8> kWords = {"pear", "Fig", "apple", "ünï", "日本", "", "zeta", "a b"};

// Words the generator's scalar functions and main write themselves: a
// parameter or local of one of these names would change what the body
// means, not test how the name is read.
constexpr std::array<std::string_view, 25> kOwnVocabulary = {
    "if",  "elif",  "else",   "let",   "fn",    "def",   "true",   "false", "length",
    "int", "float", "concat", "str",   "upper", "lower", "slice",  "join",  "split",
    "replace", "trim", "and", "or", "not", "contains?", "match"};

struct FixedWords {
  std::vector<std::string> tags;      // view tags
  std::vector<std::string> builtins;  // the builtin list's names
  std::vector<std::string> aliases;   // standard modules' aliases
};

bool plainWord(std::string_view w) {
  if (w.empty() || w[0] < 'a' || w[0] > 'z') return false;
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '?' || c == '!')) return false;
  return std::find(kOwnVocabulary.begin(), kOwnVocabulary.end(), w) == kOwnVocabulary.end();
}

// Read from the lists the language itself keeps, so that a word added to
// one is generated too.
const FixedWords& fixedWords() {
  static const FixedWords words = [] {
    FixedWords out;
    auto add = [&](std::vector<std::string>& list, std::string_view w) {
      if (plainWord(w) && std::find(list.begin(), list.end(), w) == list.end()) list.emplace_back(w);
    };
    // A word of two lists ("input": a tag and an alias) is a tag: each
    // kind keeps to its own list's reading.
    for (std::string_view tag : viewtags::kEditorViewTags) add(out.tags, tag);
    for (const phase0::BuiltinInfo& b : phase0::builtinTable())
      if (!viewtags::isEditorViewTag(b.name)) add(out.builtins, b.name);
    for (const sourcelex::WordRow& row : sourcelex::WordTable())
      if ((row.kind & sourcelex::kNamespaceBit) && (row.kind & 0x7f) != 1 && !viewtags::isEditorViewTag(row.word))
        add(out.aliases, row.word);
    return out;
  }();
  return words;
}

class Generator {
 public:
  Generator(uint64_t seed, const GeneratorOptions& options) : rng_(static_cast<uint32_t>(seed ^ (seed >> 32))),
                                                              options_(options) {
    rng_.discard(static_cast<unsigned long long>(seed % 7));
  }

  // The fault mode: the same cli program with one more piece holding the
  // fault (or, for names, two more functions), drawn from a stream of its
  // own so that the pieces around it are the seed's valid program's.
  Generator(uint64_t seed, FaultKind kind, const GeneratorOptions& options) : Generator(seed, options) {
    options_.sessionShare = sessionKind(kind) ? 100 : 0;
    fault_ = kind;
    faultRng_.seed(static_cast<uint32_t>((seed * 2654435761u) ^ (static_cast<uint32_t>(kind) * 40503u) ^ 0x5bd1e995u));
  }

  GeneratedProgram program() {
    if (chance(options_.sessionShare)) return session();
    GeneratedProgram out;
    std::vector<Piece> pieces;
    int count = 2 + pick(4);
    for (int k = 0; k < count; ++k) pieces.push_back(piece(k));
    if (fault_) {
      // The fault's piece among the others, its expressions from its own
      // stream; for names, two more functions of named parameters and
      // locals, which the seed's pieces may hold none of.
      std::swap(rng_, faultRng_);
      size_t at = static_cast<size_t>(pick(static_cast<int>(pieces.size()) + 1));
      if (faulty(*fault_)) {
        pieces.insert(pieces.begin() + static_cast<long>(at), faultPiece(*fault_));
      } else {
        pieces.insert(pieces.begin() + static_cast<long>(at), scalarFunction("q0-"));
        pieces.insert(pieces.begin() + static_cast<long>(at), recursion("q1-"));
      }
      std::swap(rng_, faultRng_);
    }
    std::string text = "use \"std/cli.tvn\"\nuse \"std/sort.tvn\"\n";
    if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.name == "math-natives"; }))
      text += "use \"std/math.tvn\"\n";
    text += "\napp generated\n  cli\n    main main\n";
    for (const Piece& p : pieces) {
      text += "\n" + p.declarations;
      out.pieces.push_back(p.name);
    }
    text += "\ndef main [args: Vector[String]] -> cli.Response\n";
    std::string printed;
    std::vector<std::string> results;
    for (size_t k = 0; k < pieces.size(); ++k) {
      // main's lets named like view tags: main's own terms are builtins
      // and the pieces' functions, never a tag.
      std::string r = "r" + std::to_string(k);
      if (naming() && pickName(3) == 0) r = freshName(results, /*tagsOnly=*/true, r);
      results.push_back(r);
      text += "  let " + r + " " + pieces[k].result + "\n";
      printed += (k ? " (str " : "(str ") + r + ")";
    }
    text += "  cli.response (join [" + printed + "] \"\\n\") \"\" 0\n";
    out.text = std::move(text);
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <class A>
  auto oneOf(const A& items) -> decltype(items[0]) {
    return items[static_cast<size_t>(pick(static_cast<int>(items.size())))];
  }

  std::string smallInt() { return std::to_string(pick(21) - 6); }
  std::string intLiteral() { return chance(25) ? std::string(oneOf(kEdgeInts)) : smallInt(); }
  std::string nonZero() {
    static constexpr std::array<std::string_view, 8> divisors = {"2", "-2", "3", "-7", "16", "1", "-1", "1024"};
    return std::string(oneOf(divisors));
  }
  // Inside an interpolation the reader decodes escapes before it reads the
  // terms, so a literal there holds no backslash and no brace.
  std::string textLiteral() {
    for (;;) {
      std::string_view t = oneOf(kTexts).literal;
      if (interpolating_ && t.find_first_of("\\{}") != std::string_view::npos) continue;
      if (options_.avoidBracesInNestedText && t.find_first_of("{}") != std::string_view::npos) continue;
      return "\"" + std::string(t) + "\"";
    }
  }
  std::string interpolated(const std::function<std::string()>& inside) {
    bool outer = interpolating_;
    interpolating_ = true;
    std::string text = inside();
    interpolating_ = outer;
    return text;
  }

  std::vector<Var> varsOf(const std::vector<Var>& vars, T t) {
    std::vector<Var> out;
    for (const Var& v : vars)
      if (v.type == t) out.push_back(v);
    return out;
  }
  std::string varOr(const std::vector<Var>& vars, T t, const std::function<std::string()>& otherwise) {
    auto of = varsOf(vars, t);
    if (of.empty() || chance(30)) return otherwise();
    return oneOf(of).name;
  }

  // Scalar expressions over the names in scope.
  std::string intExpr(const std::vector<Var>& vars, int depth) {
    if (depth <= 0) return varOr(vars, T::Int, [&] { return intLiteral(); });
    switch (pick(10)) {
      case 0: return "(+ " + intExpr(vars, depth - 1) + " " + intExpr(vars, depth - 1) + ")";
      case 1: return "(- " + intExpr(vars, depth - 1) + " " + intExpr(vars, depth - 1) + ")";
      case 2: return "(* " + intExpr(vars, depth - 1) + " " + smallInt() + ")";
      case 3: return "(% " + intExpr(vars, depth - 1) + " " + nonZero() + ")";
      case 4: return "(/ " + intExpr(vars, depth - 1) + " " + nonZero() + ")";
      case 5: return "(length " + strExpr(vars, depth - 1) + ")";
      case 6: return "(if " + boolExpr(vars, depth - 1) + " " + intExpr(vars, depth - 1) + " " +
                     intExpr(vars, depth - 1) + ")";
      case 7: return "(int " + floatExpr(vars, 0) + ")";
      default: return intExpr(vars, 0);
    }
  }
  std::string floatExpr(const std::vector<Var>& vars, int depth) {
    if (depth <= 0) return varOr(vars, T::Float, [&] { return std::string(oneOf(kFloats)); });
    switch (pick(7)) {
      case 0: return "(+ " + floatExpr(vars, depth - 1) + " " + floatExpr(vars, depth - 1) + ")";
      case 1: return "(- " + floatExpr(vars, depth - 1) + " " + floatExpr(vars, depth - 1) + ")";
      case 2: return "(* " + floatExpr(vars, depth - 1) + " " + floatExpr(vars, depth - 1) + ")";
      case 3: return "(/ " + floatExpr(vars, depth - 1) + " 4.0)";
      case 4: return "(float " + intExpr(vars, depth - 1) + ")";
      default: return floatExpr(vars, 0);
    }
  }
  std::string strExpr(const std::vector<Var>& vars, int depth) {
    if (depth <= 0) return varOr(vars, T::Str, [&] { return textLiteral(); });
    switch (pick(11)) {
      case 0: return "(concat " + strExpr(vars, depth - 1) + " " + strExpr(vars, depth - 1) + ")";
      case 1: return "(str " + intExpr(vars, depth - 1) + ")";
      case 2:
        if (interpolating_) return strExpr(vars, 0);
        return interpolated([&] { return "\"<{" + intExpr(vars, depth - 1) + "}|{" + strExpr(vars, 0) + "}>\""; });
      case 3: return "(upper " + strExpr(vars, depth - 1) + ")";
      case 4: return "(lower " + strExpr(vars, depth - 1) + ")";
      case 5: {
        Text t = oneOf(kTexts);
        while ((interpolating_ && t.literal.find_first_of("\\{}") != std::string_view::npos) ||
               (options_.avoidBracesInNestedText && t.literal.find_first_of("{}") != std::string_view::npos))
          t = oneOf(kTexts);
        int from = pick(t.length + 1);
        int to = from + pick(t.length - from + 1);
        return "(slice \"" + std::string(t.literal) + "\" " + std::to_string(from) + " " + std::to_string(to) + ")";
      }
      case 6: return "(join (split " + strExpr(vars, depth - 1) + " \",\") \"-\")";
      case 7: return "(replace " + strExpr(vars, depth - 1) + " \"l\" \"L\")";
      case 8: return "(trim " + strExpr(vars, depth - 1) + ")";
      case 9: return "(str " + floatExpr(vars, depth - 1) + ")";
      default: return strExpr(vars, 0);
    }
  }
  std::string boolExpr(const std::vector<Var>& vars, int depth) {
    if (depth <= 0) return varOr(vars, T::Bool, [&] { return std::string(chance(50) ? "true" : "false"); });
    switch (pick(8)) {
      case 0: return "(< " + intExpr(vars, depth - 1) + " " + intExpr(vars, depth - 1) + ")";
      case 1: return "(= " + strExpr(vars, depth - 1) + " " + strExpr(vars, depth - 1) + ")";
      case 2: return "(and " + boolExpr(vars, depth - 1) + " " + boolExpr(vars, depth - 1) + ")";
      case 3: return "(or " + boolExpr(vars, depth - 1) + " " + boolExpr(vars, depth - 1) + ")";
      case 4: return "(not " + boolExpr(vars, depth - 1) + ")";
      case 5: return "(contains? " + strExpr(vars, depth - 1) + " \"a\")";
      case 6: return "(>= " + floatExpr(vars, depth - 1) + " " + floatExpr(vars, depth - 1) + ")";
      default: return boolExpr(vars, 0);
    }
  }
  std::string exprOf(T t, const std::vector<Var>& vars, int depth) {
    switch (t) {
      case T::Int: return intExpr(vars, depth);
      case T::Float: return floatExpr(vars, depth);
      case T::Str: return strExpr(vars, depth);
      case T::Bool: return boolExpr(vars, depth);
    }
    return "0";
  }
  static std::string typeName(T t) {
    switch (t) {
      case T::Int: return "Int";
      case T::Float: return "Float";
      case T::Str: return "String";
      case T::Bool: return "Bool";
    }
    return "Int";
  }
  T scalarType() {
    static constexpr std::array<T, 6> types = {T::Int, T::Int, T::Str, T::Float, T::Bool, T::Int};
    return oneOf(types);
  }
  std::string intVector(int most) {
    std::string v = "[";
    for (int i = pick(most + 1); i > 0; --i) v += (v.size() > 1 ? " " : "") + intLiteral();
    return v + "]";
  }
  std::string textVector(int most) {
    std::string v = "[";
    for (int i = pick(most + 1); i > 0; --i) v += (v.size() > 1 ? " \"" : "\"") + std::string(oneOf(kWords)) + "\"";
    return v + "]";
  }
  std::string floatVector(int most) {
    std::string v = "[";
    for (int i = pick(most + 1); i > 0; --i) v += (v.size() > 1 ? " " : "") + std::string(oneOf(kFloats));
    return v + "]";
  }

  // --- names from the language's fixed word lists ---

  bool naming() const {
    return fault_ && (*fault_ == FaultKind::TagNames || *fault_ == FaultKind::BuiltinNames ||
                      *fault_ == FaultKind::AliasNames);
  }
  int pickName(int n) { return static_cast<int>(faultRng_() % static_cast<uint32_t>(n)); }
  static std::vector<std::string> namesOf(const std::vector<Var>& vars) {
    std::vector<std::string> out;
    for (const Var& v : vars) out.push_back(v.name);
    return out;
  }
  // A word of the kind's list not in `taken` (tags only when `tagsOnly`:
  // nothing else is named so), or `otherwise` one time in four so that
  // plain names stay beside them.
  std::string freshName(const std::vector<std::string>& taken, bool tagsOnly, const std::string& otherwise) {
    const FixedWords& fixed = fixedWords();
    const std::vector<std::string>& words = *fault_ == FaultKind::BuiltinNames ? fixed.builtins
                                            : *fault_ == FaultKind::AliasNames ? fixed.aliases
                                                                               : fixed.tags;
    if (pickName(4) == 0 || (tagsOnly && *fault_ != FaultKind::TagNames)) return otherwise;
    for (int tries = 0; tries < 8; ++tries) {
      const std::string& w = words[static_cast<size_t>(pickName(static_cast<int>(words.size())))];
      if (std::find(taken.begin(), taken.end(), w) == taken.end()) return w;
    }
    return otherwise;
  }

  // --- the fault mode's pieces ---

  // Two scalar types whose values never convert into each other.
  std::pair<T, T> unrelatedTypes() {
    static constexpr std::array<std::pair<T, T>, 10> pairs = {{{T::Int, T::Str},
                                                               {T::Int, T::Bool},
                                                               {T::Str, T::Int},
                                                               {T::Str, T::Bool},
                                                               {T::Str, T::Float},
                                                               {T::Bool, T::Int},
                                                               {T::Bool, T::Str},
                                                               {T::Float, T::Str},
                                                               {T::Float, T::Bool},
                                                               {T::Float, T::Int}}};
    return oneOf(pairs);
  }
  // Typed parameters a0.. of random types: "[a0: Int a1: String]".
  std::string typedParams(std::vector<Var>& params, int count) {
    std::string head = "[";
    for (int i = 0; i < count; ++i) {
      T t = scalarType();
      params.push_back({"a" + std::to_string(i), t});
      head += (i ? " " : "") + params.back().name + ": " + typeName(t);
    }
    return head + "]";
  }
  std::string callOf(const std::string& name, const std::vector<Var>& params) {
    std::string call = "(" + name;
    for (const Var& v : params) call += " " + exprOf(v.type, {}, 1);
    return call + ")";
  }
  // A term of type `t` that holds `name` (a term of type `t` too) itself.
  std::string holding(T t, const std::string& name, const std::vector<Var>& scope) {
    switch (t) {
      case T::Int: return "+ " + name + " " + intExpr(scope, 1);
      case T::Float: return "* " + name + " " + floatExpr(scope, 1);
      case T::Str: return "concat " + name + " " + strExpr(scope, 1);
      case T::Bool: return "and " + name + " " + boolExpr(scope, 1);
    }
    return name;
  }
  // One letter off: dropped, doubled or two exchanged.
  std::string misspelt(const std::string& word) {
    std::string w = word;
    size_t at = static_cast<size_t>(pick(static_cast<int>(w.size())));
    switch (pick(3)) {
      case 0:
        if (w.size() > 2) {
          w.erase(at, 1);
          break;
        }
        [[fallthrough]];
      case 1: w.insert(at, 1, w[at]); break;
      default:
        if (at + 1 < w.size() && w[at] != w[at + 1]) std::swap(w[at], w[at + 1]);
        else w += "x";
    }
    return w;
  }
  static constexpr std::array<std::string_view, 8> kParamWords = {"count", "total", "label", "amount",
                                                                   "width", "height", "title", "offset"};

  Piece faultPiece(FaultKind kind) {
    const std::string p = "q-";
    const std::string rec = "Entry", variant = "Figure";
    const std::string recordDecl = "record " + rec + "\n  title: String\n  amount: Int\n  ready: Bool\n\n";
    const std::string maker = "def q-make [t: String n: Int] -> " + rec + "\n  " + rec +
                              "\n    :title t\n    :amount n\n    :ready (> n 0)\n\n";
    auto make = [&] { return "(q-make " + textLiteral() + " " + smallInt() + ")"; };
    switch (kind) {
      case FaultKind::ArgumentType: {
        // One parameter declared `want`, its argument of the `given` type.
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(3));
        size_t wrong = static_cast<size_t>(pick(static_cast<int>(params.size())));
        auto [want, given] = unrelatedTypes();
        const std::string declared = params[wrong].name + ": " + typeName(params[wrong].type);
        head.replace(head.find(declared), declared.size(), params[wrong].name + ": " + typeName(want));
        params[wrong].type = want;
        std::string d = head + "\n  " + exprOf(scalarType(), params, 2) + "\n";
        std::vector<Var> args = params;
        args[wrong].type = given;
        if (chance(50)) return {"fault:argument-type", d, callOf("q-f", args)};
        // Passed on from a caller's own parameter of the other type.
        d += "\ndef q-g [s: " + typeName(given) + "] -> String\n  str (q-f";
        for (size_t i = 0; i < args.size(); ++i) d += " " + (i == wrong ? std::string("s") : exprOf(args[i].type, {}, 1));
        d += ")\n";
        return {"fault:argument-type", d, "(q-g " + exprOf(given, {}, 1) + ")"};
      }
      case FaultKind::ReturnType: {
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(2));
        auto [declared, body] = unrelatedTypes();
        std::string d = head + " -> " + typeName(declared) + "\n";
        if (chance(50)) d += "  let v " + exprOf(scalarType(), params, 2) + "\n";
        d += "  " + exprOf(body, params, 3) + "\n";
        return {"fault:return-type", d, callOf("q-f", params)};
      }
      case FaultKind::LetType: {
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(2)) + " -> String\n";
        auto [declared, value] = unrelatedTypes();
        std::string d = head + "  let v: " + typeName(declared) + " " + exprOf(value, params, 2) + "\n  str v\n";
        return {"fault:let-type", d, callOf("q-f", params)};
      }
      case FaultKind::UnknownName: {
        std::vector<Var> params;
        std::string head = "def q-f [";
        for (int i = 1 + pick(2); i > 0; --i) {
          std::string w(oneOf(kParamWords));
          if (std::any_of(params.begin(), params.end(), [&](const Var& v) { return v.name == w; })) continue;
          T t = scalarType();
          params.push_back({w, t});
          head += (params.size() > 1 ? " " : "") + w + ": " + typeName(t);
        }
        const Var& target = oneOf(params);
        std::string d = head + "] -> " + typeName(target.type) + "\n";
        if (chance(25)) {
          // A function's name one letter off.
          d += "  " + holding(target.type, "(q-helper " + target.name + ")", params) + "\n\ndef q-helpr [x] -> " +
               typeName(target.type) + "\n  x\n";
        } else {
          d += "  " + holding(target.type, misspelt(target.name), params) + "\n";
        }
        return {"fault:unknown-name", d, callOf("q-f", params)};
      }
      case FaultKind::UnknownField: {
        std::string d = recordDecl + maker;
        switch (pick(3)) {
          case 0: d += "def q-f [e: " + rec + "] -> Int\n  + e." + misspelt("amount") + " 1\n"; break;
          case 1:
            d += "def q-f [e: " + rec + "] -> String\n  let changed\n    with e\n      :" + misspelt("title") +
                 " \"x\"\n  str changed\n";
            break;
          default:
            d += "def q-f [e: " + rec + "] -> " + rec + "\n  " + rec + "\n    :title e.title\n    :amount 1\n"
                 "    :ready true\n    :" + misspelt("amount") + " 2\n";
        }
        return {"fault:unknown-field", d, "(q-f " + make() + ")"};
      }
      case FaultKind::MissingField: {
        static constexpr std::array<std::string_view, 3> fields = {"title", "amount", "ready"};
        std::string_view gone = oneOf(fields);
        std::string d = recordDecl + "def q-make [t: String n: Int] -> " + rec + "\n  " + rec + "\n";
        if (gone != "title") d += "    :title t\n";
        if (gone != "amount") d += "    :amount n\n";
        if (gone != "ready") d += "    :ready (> n 0)\n";
        return {"fault:missing-field", d, "(str " + make() + ")"};
      }
      case FaultKind::FieldTwoValues: {
        static constexpr std::array<std::string_view, 3> fields = {"title", "amount", "ready"};
        std::string_view twice = oneOf(fields);
        std::string d = recordDecl + "def q-make [t: String n: Int] -> " + rec + "\n  " + rec + "\n";
        d += std::string("    :title t") + (twice == "title" ? " " + textLiteral() : "") + "\n";
        d += std::string("    :amount n") + (twice == "amount" ? " " + smallInt() : "") + "\n";
        d += std::string("    :ready (> n 0)") + (twice == "ready" ? " true" : "") + "\n";
        return {"fault:field-two-values", d, "(str " + make() + ")"};
      }
      case FaultKind::Arity: {
        std::vector<Var> params;
        std::string d = "def q-f " + typedParams(params, 1 + pick(3)) + "\n  " + exprOf(scalarType(), params, 2) + "\n";
        std::vector<Var> args = params;
        if (chance(50)) args.pop_back();
        else args.push_back({"extra", scalarType()});
        if (chance(40)) {
          // From inside another function.
          d += "\ndef q-g [n: Int] -> String\n  str " + callOf("q-f", args) + "\n";
          return {"fault:arity", d, "(q-g " + smallInt() + ")"};
        }
        return {"fault:arity", d, callOf("q-f", args)};
      }
      case FaultKind::MissingMethod: {
        std::string d = "protocol Describe\n  q-name [x] -> String\n  q-size [x] -> Int\n\n" + recordDecl + maker;
        bool keepName = chance(50);
        d += "implement Describe " + rec + "\n";
        if (keepName) d += "  q-name [e]\n    e.title\n";
        else d += "  q-size [e]\n    e.amount\n";
        d += "\ndef q-f [e: " + rec + "] -> String\n  str " + (keepName ? "(q-name e)" : "(q-size e)") + "\n";
        return {"fault:missing-method", d, "(q-f " + make() + ")"};
      }
      case FaultKind::ArmWithoutPayload: {
        std::string d = "variant " + variant + "\n  QCircle radius: Float\n  QBox side: Int\n  QDot\n\n";
        bool circle = chance(50);
        d += "def q-f [shape: " + variant + "] -> String\n  match shape\n";
        d += circle ? "    QCircle\n      \"circle\"\n" : "    QCircle r\n      str r\n";
        d += circle ? "    QBox s\n      str s\n" : "    QBox\n      \"box\"\n";
        d += "    QDot\n      \"dot\"\n";
        return {"fault:arm-without-payload", d, "(q-f " + std::string(chance(50) ? "(QBox 3)" : "QDot") + ")"};
      }
      case FaultKind::ConditionType: {
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(2));
        T result = scalarType();
        T notBool = chance(50) ? T::Int : (chance(50) ? T::Str : T::Float);
        std::string cond = exprOf(notBool, params, 2);
        std::string d = head + " -> " + typeName(result) + "\n";
        if (chance(50)) d += "  if " + cond + " " + exprOf(result, params, 1) + " " + exprOf(result, params, 1) + "\n";
        else d += "  if " + cond + "\n    " + exprOf(result, params, 2) + "\n    " + exprOf(result, params, 2) + "\n";
        return {"fault:condition-type", d, callOf("q-f", params)};
      }
      case FaultKind::BranchTypes: {
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(2));
        auto [one, other] = unrelatedTypes();
        std::string branches = exprOf(one, params, 1) + " " + exprOf(other, params, 1);
        std::string d;
        if (chance(50)) d = head + "\n  let v (if " + boolExpr(params, 1) + " " + branches + ")\n  str v\n";
        else d = head + "\n  if " + boolExpr(params, 1) + "\n    " + exprOf(one, params, 1) + "\n    " +
                 exprOf(other, params, 1) + "\n";
        return {"fault:branch-types", d, callOf("q-f", params)};
      }
      case FaultKind::CallNonFunction: {
        std::vector<Var> params;
        std::string d = "def q-f [n: Int] -> Int\n";
        switch (pick(3)) {
          case 0: d += "  n " + smallInt() + "\n"; break;
          case 1: d += "  let m (* n " + smallInt() + ")\n  + 1 (m n)\n"; break;
          default: d += "  + n (" + smallInt() + " n)\n";
        }
        return {"fault:call-non-function", d, "(q-f " + smallInt() + ")"};
      }
      case FaultKind::ReservedCase: {
        static constexpr std::array<std::string_view, 2> reserved = {"Ok", "Error"};
        std::string_view name = oneOf(reserved);
        std::string d = "variant " + variant + "\n  " + std::string(name) + " value: Int\n  QOther\n\n";
        d += "def q-f [n: Int] -> String\n  str (if (> n 0) QOther QOther)\n";
        return {"fault:reserved-case", d, "(q-f " + smallInt() + ")"};
      }
      case FaultKind::FunctionShape: {
        std::string d;
        switch (pick(4)) {
          case 0:
            d = "def q-f [xs: Vector[Int]] -> Int\n" + closure("add", "x", "+ x 1") + "  reduce add 0 xs\n";
            break;
          case 1:
            d = "def q-step [x: Int] -> Int\n  * x 2\n\ndef q-f [xs: Vector[Int]] -> Int\n  reduce q-step 0 xs\n";
            break;
          case 2:
            d = "def q-f [xs: Vector[Int]] -> Vector[Int]\n" + closure("both", "a b", "+ a b") + "  map both xs\n";
            break;
          default:
            d = "def q-pair [a: Int b: Int] -> Bool\n  < a b\n\ndef q-f [xs: Vector[Int]] -> Vector[Int]\n"
                "  filter q-pair xs\n";
        }
        return {"fault:function-shape", d, "(q-f " + intVector(4) + ")"};
      }
      case FaultKind::QuestionNonResult: {
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(2)) + " -> Result[Int, String]\n";
        T t = scalarType();
        std::string d = head + "  let v (? " + (t == T::Bool ? "(not " + boolExpr(params, 1) + ")" : exprOf(t, params, 1)) +
                        ")\n  Ok " + intExpr(params, 1) + "\n";
        return {"fault:question-non-result", d, callOf("q-f", params)};
      }
      case FaultKind::MixedElement: {
        // An element of a literal of Ints and Strings is checked where it
        // is used, at run time; one of Ints and Floats is a Number, which
        // no Int parameter, result or `let` takes.
        std::vector<Var> params = {{"n", T::Int}};
        std::string xs = "[" + intExpr(params, 1) + " " + std::string(oneOf(kFloats)) +
                         (chance(50) ? " " + smallInt() : std::string()) + "]";
        static constexpr std::array<std::string_view, 3> taken = {"(get xs 0)", "(first xs)", "(get xs 1)"};
        std::string element(oneOf(taken));
        std::string d;
        switch (pick(3)) {
          case 0:
            d = "def q-f [n: Int] -> String\n  let xs " + xs + "\n  str (q-twice " + element +
                ")\n\ndef q-twice [k: Int] -> Int\n  * k 2\n";
            break;
          case 1: d = "def q-f [n: Int] -> Int\n  let xs " + xs + "\n  " + element + "\n"; break;
          default: d = "def q-f [n: Int] -> String\n  let xs " + xs + "\n  let v: Int " + element + "\n  str v\n";
        }
        return {"fault:mixed-element", d, "(q-f " + smallInt() + ")"};
      }
      case FaultKind::AnyBranches: {
        std::vector<Var> params;
        std::string head = "def q-f " + typedParams(params, 1 + pick(2)) + " -> Any\n";
        auto [one, other] = unrelatedTypes();
        std::string cond = boolExpr(params, 1);
        std::string d;
        // (A record and a Result are no fault: a written Any result is its
        // callers' contract, and its branches need no one type.)
        switch (pick(4)) {
          case 0:
            d = head + "  if " + cond + " " + exprOf(one, params, 1) + " " + exprOf(other, params, 1) + "\n";
            break;
          case 1:
            d = head + "  if " + cond + "\n    " + exprOf(one, params, 2) + "\n    " + exprOf(other, params, 2) + "\n";
            break;
          case 3: {
            // A parameter of Any used as a number, given a text.
            d = "def q-twice [x: Any] -> Any\n  + x x\n\n" + head + "  str (q-twice " +
                exprOf(T::Str, params, 1) + ")\n";
            return {"fault:any-branches", d, "(str " + callOf("q-f", params) + ")"};
          }
          default:
            // A parameter of Any passed on beside a value of another type.
            d = "def q-f [x: Any b: Bool] -> Any\n  if b x " + exprOf(other, {}, 1) + "\n";
            return {"fault:any-branches", d, "[(q-f " + exprOf(one, {}, 1) + " " + boolExpr({}, 1) + ")]"};
        }
        return {"fault:any-branches", d, "(str " + callOf("q-f", params) + ")"};
      }
      case FaultKind::WideningReduce: {
        std::string floats = floatVector(3);
        floats.insert(1, std::string(oneOf(kFloats)) + (floats.size() > 2 ? " " : ""));
        std::string mixed = "[" + smallInt() + " " + std::string(oneOf(kFloats)) + "]";
        std::string d;
        switch (pick(5)) {
          case 0: return {"fault:widening-reduce", "", "(reduce + " + smallInt() + " " + floats + ")"};
          case 1: return {"fault:widening-reduce", "", "(reduce + " + smallInt() + " " + mixed + ")"};
          case 2:
            d = "def q-f [xs: Vector[Float]] -> String\n" + closure("add", "acc x", "+ acc (* x 2.0)") +
                "  str (reduce add " + smallInt() + " xs)\n";
            return {"fault:widening-reduce", d, "(q-f " + floats + ")"};
          case 3:
            d = "def q-f [xs: Vector[Int]] -> Int\n" + closure("add", "acc x", "+ acc (/ x 2.0)") + "  reduce add 0 xs\n";
            return {"fault:widening-reduce", d, "(q-f " + intVector(4) + ")"};
          default:
            d = "def q-half [x: Int] -> Float\n  / x 2.0\n\ndef q-f [xs: Vector[Int]] -> Vector[Int]\n  map q-half xs\n";
            return {"fault:widening-reduce", d, "(q-f " + intVector(4) + ")"};
        }
      }
      case FaultKind::InlineForm: {
        std::string d;
        switch (pick(3)) {
          case 0: d = "def q-f [xs: Vector[Int]] -> Vector[Int]\n  map (fn [x] (* x " + smallInt() + ")) xs\n"; break;
          case 1: d = "def q-f [xs: Vector[Int]] -> Int\n  + (length xs) (length (dict :a " + smallInt() + "))\n"; break;
          default: d = "def q-f [xs: Vector[Int]] -> Int\n  + (length xs) (let v " + intExpr({}, 1) + ")\n";
        }
        return {"fault:inline-form", d, "(q-f " + intVector(4) + ")"};
      }
      case FaultKind::TagNames:
      case FaultKind::BuiltinNames:
      case FaultKind::AliasNames:
      case FaultKind::EventMessage:
      case FaultKind::StartFailure:
      case FaultKind::Sessions: break;
    }
    return scalarFunction(p);
  }

  // --- pieces ---

  Piece piece(int k) {
    const std::string p = "p" + std::to_string(k) + "-";
    switch (pick(16)) {
      case 0: return scalarFunction(p);
      case 1: return recursion(p);
      case 2: return tailLoop(p);
      case 3: return closures(p);
      case 4: return sorting(p);
      case 5: return records(p, k);
      case 6: return chance(60) ? variants(p, k) : trees(p, k);
      case 7: return sharedVectors(p);
      case 8: return sharedDicts(p);
      case 9: return results(p);
      case 10: return armChain(p);
      case 11: return strings(p);
      case 12: return chance(50) ? fieldRecords(p, k) : faultShapes(p, k);
      case 13: return chance(50) ? ownedRecords(p, k) : takenElements(p, k);
      case 14: {
        switch (pick(6)) {
          case 5: return mathNatives(p);
          case 0: return ownedVectors(p);
          case 1: return heldVectors(p, k);
          case 2: return movedValues(p);
          case 3: return frameSizes(p);
          default: return characters(p);
        }
      }
      case 15: {
        switch (pick(6)) {
          case 0: return permutedCalls(p);
          case 1: return handOffs(p);
          case 2: return floatRing(p);
          case 3: return mixedNumbers(p);
          case 4: return carriedFields(p, k);
          default: return passedNames(p);
        }
      }
      default: return faultShapes(p, k);
    }
  }

  // A function of scalars with typed and untyped parameters and a few lets.
  Piece scalarFunction(const std::string& p) {
    std::vector<Var> params;
    std::string head = "def " + p + "f [";
    std::vector<T> paramTypes;
    int count = 1 + pick(3);
    for (int i = 0; i < count; ++i) {
      T t = scalarType();
      std::string name = "a" + std::to_string(i);
      if (naming()) name = freshName(namesOf(params), false, name);
      params.push_back({name, t});
      paramTypes.push_back(t);
      // Untyped parameters of numbers and strings: their uses pick the
      // operations, the values the kinds.
      head += (i ? " " : "") + name + (chance(60) ? ": " + typeName(t) : "");
    }
    T result = scalarType();
    head += "]" + (chance(60) ? " -> " + typeName(result) : std::string()) + "\n";
    std::string body;
    std::vector<Var> scope = params;
    for (int i = pick(3); i > 0; --i) {
      T t = scalarType();
      std::string name = "v" + std::to_string(scope.size());
      if (naming()) name = freshName(namesOf(scope), false, name);
      body += "  let " + name + " " + exprOf(t, scope, 2) + "\n";
      scope.push_back({name, t});
    }
    // A name alone on the body's last line, where a view tag's word would
    // start an element.
    std::vector<Var> ofResult = varsOf(scope, result);
    if (naming() && !ofResult.empty() && pickName(3) == 0)
      body += "  " + ofResult[static_cast<size_t>(pickName(static_cast<int>(ofResult.size())))].name + "\n";
    else
      body += "  " + exprOf(result, scope, 3) + "\n";
    std::string call = "(" + p + "f";
    for (T t : paramTypes) call += " " + exprOf(t, {}, 1);
    return {"scalar", head + body, call + ")"};
  }

  // Plain recursion (not a tail call) of a bounded depth.
  Piece recursion(const std::string& p) {
    const std::string n = naming() ? freshName({}, false, "n") : "n";
    std::vector<Var> scope = {{n, T::Int}};
    std::string d = "def " + p + "down [" + n + ": Int] -> Int\n  if (<= " + n + " 0)\n    " + smallInt() +
                    "\n    + " + intExpr(scope, 2) + " (" + p + "down (- " + n + " " + std::to_string(1 + pick(3)) +
                    "))\n";
    return {"recursion", d, "(" + p + "down " + std::to_string(pick(60)) + ")"};
  }

  // A self tail call carrying a vector, a dictionary, a record and an Int.
  Piece tailLoop(const std::string& p) {
    // Type names are capitalised words.
    std::string rec = "Acc" + p.substr(1, p.size() - 2);
    bool typed = chance(60);
    bool typedRecord = typed || options_.avoidUntypedWith;
    std::vector<Var> scope = {{"i", T::Int}};
    std::string d = "record " + rec + "\n  count: Int\n  last: String\n\n";
    d += "def " + p + "next [r" + (typedRecord ? ": " + rec : "") + " i: Int]\n  with r\n    :count (+ r.count 1)\n"
         "    :last (str i)\n\n";
    d += "def " + p + "start [z: Int] -> Dict[Int]\n  dict\n    :z z\n\n";
    d += "def " + p + "zero [z: Int] -> " + rec + "\n  " + rec + "\n    :count z\n    :last \"\"\n\n";
    d += "def " + p + "loop [i: Int n: Int acc" + (typed ? ": Vector[Int]" : "") + " seen" +
         (typed ? ": Dict[Int]" : "") + " r" + (typedRecord ? ": " + rec : "") + " total" + (typed ? ": Int" : "") +
         "]\n";
    std::string shown = "[(str acc) (str seen) (str r) (str total)]";
    if (options_.avoidBracesInNestedText) shown = "(join " + shown + " \" \")";
    d += "  if (>= i n)\n    " + shown + "\n";
    d += "    " + p + "loop (+ i 1) n (append acc " + intExpr(scope, 2) + ") (assoc seen (str (% i " +
         std::to_string(2 + pick(4)) + ")) i) (" + p + "next r i) (+ total " + intExpr(scope, 1) + ")\n";
    std::string call = "(" + p + "loop 0 " + std::to_string(pick(25)) + " " + intVector(3) + " (" + p +
                       "start 0) (" + p + "zero 0) 0)";
    return {"tail-loop", d, call};
  }

  // A closure bound by `let`: "  let NAME\n    fn [PARAMS]\n      BODY\n".
  static std::string closure(const std::string& name, const std::string& params, const std::string& body) {
    return "  let " + name + "\n    fn [" + params + "]\n      " + body + "\n";
  }

  // Closures over a local passed to map, filter and reduce.
  Piece closures(const std::string& p) {
    std::vector<Var> scope = {{"x", T::Int}, {"k", T::Int}};
    std::string d = "def " + p + "fold [k: Int xs: Vector[Int]] -> Int\n";
    d += closure("step", "x", intExpr(scope, 2));
    d += closure("keep", "x", boolExpr(scope, 2));
    d += closure("add", "acc x", "+ acc (* x " + smallInt() + ")");
    if (chance(50)) {
      // A closure of no parameters called as a name in parentheses.
      std::vector<Var> captured = {{"k", T::Int}};
      d += closure("start", "", intExpr(captured, 2));
      d += "  reduce add (start) (filter keep (map step xs))\n";
    } else {
      d += "  reduce add " + smallInt() + " (filter keep (map step xs))\n";
    }
    std::string range = chance(50) ? intVector(6)
                                   : "(range " + std::to_string(pick(5) - 2) + " " + std::to_string(pick(12)) + ")";
    if (chance(40)) {
      std::vector<Var> words = {{"s", T::Str}};
      d += "\ndef " + p + "words [ws: Vector[String]] -> String\n";
      d += closure("shout", "s", strExpr(words, 2));
      d += closure("kept?", "s", boolExpr(words, 1));
      d += "  join (map shout (filter kept? ws)) \"/\"\n";
      return {"closures", d,
              "[(" + p + "fold " + smallInt() + " " + range + ") (" + p + "words " + textVector(5) + ")]"};
    }
    return {"closures", d, "(" + p + "fold " + smallInt() + " " + range + ")"};
  }

  // std/sort over Ints, Strings, Floats and records.
  Piece sorting(const std::string& p) {
    std::string d = "def " + p + "lt [a: Int b: Int] -> Bool\n  < (% a 5) (% b 5)\n\n";
    d += "def " + p + "sorts [xs: Vector[Int]] -> Vector[Vector[Int]]\n";
    d += closure("greater?", "a b", "> a b");
    d += "  [(sort.ascending xs) (sort.descending xs) (sort.using " + p + "lt xs) (sort.using greater? xs)]\n";
    std::string out = "[(" + p + "sorts " + intVector(7) + ")";
    if (!options_.avoidRecordComparators) {
      d += "\ndef " + p + "shorter [a: String b: String] -> Bool\n  < (length a) (length b)\n";
      out += " (sort.using " + p + "shorter " + textVector(5) + ")";
    }
    if (!options_.avoidFloatVectorSorts)
      out += " (sort.ascending " + floatVector(5) + ") (sort.descending " + floatVector(5) + ")";
    if (chance(40)) {
      // Ints and Floats in one vector: each half of the merge may hold
      // only one of them.
      std::string mixed = "[";
      for (int i = pick(6) + 1; i > 0; --i)
        mixed += (mixed.size() > 1 ? " " : "") + (chance(50) ? intLiteral() : std::string(oneOf(kFloats)));
      out += " (sort.ascending " + mixed + "])";
    }
    return {"sorting", d, out + "]"};
  }

  // Records: construction, fields, `with` on typed and untyped values,
  // sorted by a field.
  Piece records(const std::string& p, int k) {
    std::string rec = "Item" + std::to_string(k);
    std::string d = "record " + rec + "\n  name: String\n  qty: Int\n  tags: Vector[String]\n\n";
    d += "def " + p + "bump [it: " + rec + " by: Int] -> " + rec + "\n  with it\n    :qty (+ it.qty by)\n    :tags (append it.tags it.name)\n";
    if (!options_.avoidUntypedWith)
      d += "\ndef " + p + "rename [it]\n  with it\n    :name (concat it.name \"!\")\n";
    d += "\ndef " + p + "make [name: String qty: Int] -> " + rec + "\n  " + rec + "\n    :name name\n    :qty qty\n    :tags []\n";
    std::string items = "[";
    for (int i = 1 + pick(4); i > 0; --i)
      items += std::string(items.size() > 1 ? " " : "") + "(" + p + "make \"" + std::string(oneOf(kWords)) + "\" " +
               smallInt() + ")";
    items += "]";
    d += "\ndef " + p + "bumped [items: Vector[" + rec + "]] -> Vector[" + rec + "]\n" +
         closure("bump", "it", p + "bump it " + smallInt()) + "  map bump items\n";
    d += "\ndef " + p + "counts [items: Vector[" + rec + "]] -> Vector[Int]\n" + closure("qty", "it", "it.qty") +
         "  map qty items\n";
    std::string shown = "(" + p + "bumped " + items + ")";
    if (!options_.avoidUntypedWith && chance(50)) shown = "(map " + p + "rename " + shown + ")";
    if (!options_.avoidRecordComparators && chance(50)) {
      d += "\ndef " + p + "by-qty [a: " + rec + " b: " + rec + "] -> Bool\n  < a.qty b.qty\n";
      shown = "(sort.using " + p + "by-qty " + shown + ")";
    }
    if (chance(40)) {
      // A vector of records kept and printed beside its changed copy.
      d += "\ndef " + p + "pair [items: Vector[" + rec + "]] -> Vector[Vector[" + rec + "]]\n  if (empty? items)\n"
           "    [items]\n    [items (vector.replace items 0 (" + p + "bump (first items) 1)) (append items (first items))]\n";
      shown = "(" + p + "pair " + shown + ")";
    } else if (chance(40)) {
      shown = "(" + p + "counts " + shown + ")";
    }
    return {"records", d, shown};
  }

  // A variant and a match over its cases.
  Piece variants(const std::string& p, int k) {
    std::string v = "Shape" + std::to_string(k);
    std::string c = "C" + std::to_string(k);
    std::string d = "variant " + v + "\n  " + c + "circle radius: Float\n  " + c + "box side: Int\n  " + c +
                    "dot\n\n";
    std::vector<Var> side = {{"s", T::Int}};
    std::vector<Var> radius = {{"r", T::Float}};
    d += "def " + p + "area [shape: " + v + "] -> String\n  match shape\n    " + c + "circle r\n      str " +
         floatExpr(radius, 2) + "\n    " + c + "box s\n      str " + intExpr(side, 2) + "\n    " + c +
         "dot\n      \"dot\"\n";
    std::string shapes = "[";
    for (int i = 1 + pick(4); i > 0; --i) {
      shapes += shapes.size() > 1 ? " " : "";
      switch (pick(3)) {
        case 0: shapes += "(" + c + "circle " + std::string(oneOf(kFloats)) + ")"; break;
        case 1: shapes += "(" + c + "box " + smallInt() + ")"; break;
        default: shapes += c + "dot"; break;
      }
    }
    return {"variants", d, "(map " + p + "area " + shapes + "])"};
  }

  // A tree of a variant whose node holds its children in a vector: leaves
  // of the case without a payload (all one value), a subtree held twice by
  // one node, a subtree kept past the tree that held it, the children read
  // back in a match, trees compared and printed.
  Piece trees(const std::string& p, int k) {
    const std::string v = "Tree" + std::to_string(k), c = "T" + std::to_string(k);
    const int arity = 2 + pick(2);
    std::string d = "variant " + v + "\n  " + c + "leaf\n  " + c + "node kids: Vector[" + v + "]\n\n";
    d += "def " + p + "grow [depth: Int] -> " + v + "\n  if (< depth 1)\n    " + c + "leaf\n    " + p +
         "join (" + p + "grow (- depth 1)) depth\n\n";
    // The node's children: the one subtree again, a leaf, or a smaller tree.
    std::string kids = "kid";
    for (int i = 1; i < arity; ++i) {
      switch (pick(3)) {
        case 0: kids += " kid"; break;
        case 1: kids += " " + c + "leaf"; break;
        default: kids += " (" + p + "grow (- depth 2))"; break;
      }
    }
    d += "def " + p + "join [kid: " + v + " depth: Int] -> " + v + "\n  " + c + "node [" + kids + "]\n\n";
    std::string sum = "(" + p + "size (get kids 0))";
    for (int i = 1; i < arity; ++i) sum = "(+ " + sum + " (" + p + "size (get kids " + std::to_string(i) + ")))";
    d += "def " + p + "size [t: " + v + "] -> Int\n  match t\n    " + c + "leaf\n      1\n    " + c +
         "node kids\n      + 1 " + sum + "\n\n";
    // The first child of a node, kept while the node is dropped.
    d += "def " + p + "first [t: " + v + "] -> " + v + "\n  match t\n    " + c + "leaf\n      t\n    " + c +
         "node kids\n      get kids 0\n\n";
    const std::string big = std::to_string(2 + pick(4)), small = std::to_string(pick(3));
    std::string shown = "[(str (" + p + "size (" + p + "grow " + big + "))) (str (" + p + "first (" + p + "grow " +
                        small + "))) (str (= (" + p + "grow " + small + ") (" + p + "first (" + p + "grow " +
                        std::to_string(std::stoi(small) + 1) + ")))) (str (= " + c + "leaf (" + p + "grow 0)))]";
    return {"trees", d, shown};
  }

  // A record of more fields than a small one, updated by `with` in a loop
  // that alone holds it (the machine may update it in place), and its
  // versions then shared: kept in a vector, captured by a closure, passed
  // to a function, updated again, and every old one printed at the end.
  Piece ownedRecords(const std::string& p, int k) {
    const std::string rec = "Wide" + std::to_string(k);
    const int fields = 5 + pick(5);  // 5 to 9: in slots up to eight, one more past them
    std::string d = "record " + rec + "\n  a: Int\n  b: Float\n  c: String\n  d: Int\n";
    for (int i = 4; i < fields; ++i) d += "  e" + std::to_string(i) + ": Int\n";
    d += "\ndef " + p + "step [w: " + rec + " i: Int] -> " + rec + "\n  with w\n    :a (+ w.a i)\n"
         "    :b (/ w.b 2.0)\n";
    if (chance(50)) d += "    :c (concat w.c (str i))\n";
    d += "    :d (- w.d (* i " + smallInt() + "))\n";
    if (fields > 4 && chance(60)) d += "    :e" + std::to_string(fields - 1) + " (+ w.e" + std::to_string(fields - 1) + " 1)\n";
    d += "\ndef " + p + "walk [w: " + rec + " n: Int] -> " + rec + "\n  if (<= n 0)\n    w\n    " + p + "walk (" +
         p + "step w n) (- n 1)\n";
    d += "\ndef " + p + "show [w: " + rec + "] -> String\n  \"{w.a}/{w.b}/{w.c}/{w.d}";
    for (int i = 4; i < fields; ++i) d += "/{w.e" + std::to_string(i) + "}";
    d += "\"\n";
    d += "\ndef " + p + "peek [w: " + rec + "] -> Int\n  + w.a w.d\n";
    d += "\ndef " + p + "each [ws: Vector[" + rec + "] i: Int] -> Vector[" + rec + "]\n  if (>= i (length ws))\n"
         "    ws\n    " + p + "each (vector.replace ws i (" + p + "step (get ws i) i)) (+ i 1)\n";
    d += "\ndef " + p + "make [a: Int] -> " + rec + "\n  " + rec + "\n    :a a\n    :b " + std::string(oneOf(kFloats)) +
         "\n    :c \"" + std::string(oneOf(kWords)) + "\"\n    :d " + smallInt() + "\n";
    for (int i = 4; i < fields; ++i) d += "    :e" + std::to_string(i) + " " + smallInt() + "\n";
    d += "\ndef " + p + "versions [w: " + rec + "] -> Vector[String]\n";
    d += "  let walked (" + p + "walk w " + std::to_string(pick(6)) + ")\n";
    d += "  let kept [walked w]\n";
    d += "  let later (" + p + "step walked " + smallInt() + ")\n";
    d += closure("seen", "x: Int", "+ x walked.a");
    d += "  let passed (" + p + "peek walked)\n";
    d += "  let again (" + p + "walk later " + std::to_string(pick(4)) + ")\n";
    d += "  let all (" + p + "each kept 0)\n";
    d += "  [(" + p + "show w) (" + p + "show walked) (" + p + "show (first kept)) (" + p + "show later) (" + p +
         "show again) (str (seen 1)) (str passed) (" + p + "show (get all 0)) (" + p + "show (get kept 1)) (" + p +
         "show (" + p + "step (" + p + "step walked 1) 2))]\n";
    return {"owned-records", d, "(" + p + "versions (" + p + "make " + smallInt() + "))"};
  }

  // Numbers through the natives of the math module: called with Floats
  // and Ints inside expressions, nested, as a function's last value, and
  // with a parameter of no type; rarely a root of a negative number, the
  // native's failure.
  Piece mathNatives(const std::string& p) {
    std::string d = "def " + p + "norm [x: Float y: Float n: Int] -> Float\n  let d (+ (* x x) (* y y))\n";
    d += chance(5) ? "  let r (math.sqrt (- 0.0 (+ 1.0 d)))\n" : "  let r (math.sqrt d)\n";
    d += "  + r (+ (math.floor (/ x 3.0)) (+ (math.pow n 2) (+ (math.sqrt (math.abs n)) (math.hypot x y))))\n";
    d += "\ndef " + p + "mixed [x: Float n: Int] -> String\n"
         "  \"{(math.max n 3)}/{(math.min x n)}/{(math.abs (- 0 n))}/{(math.log (+ 1.0 (* x x)))}/{(math.round x)}\"\n";
    d += "\ndef " + p + "root [v: Float] -> Float\n  math.sqrt v\n";
    d += "\ndef " + p + "loose [v]\n  + 1.0 (math.sqrt (math.abs v))\n";
    // Moderate Floats, so that the squares stay finite.
    static constexpr std::array<std::string_view, 8> kMeasures = {"0.0", "1.5", "-0.25", "2.5", "1e10", "0.1",
                                                                  "-3.75", "-1e-300"};
    const std::string x = std::string(oneOf(kMeasures));
    const std::string y = std::string(oneOf(kMeasures));
    const std::string n = smallInt();
    return {"math-natives", d,
            "\"{(" + p + "norm " + x + " " + y + " " + n + ")} {(" + p + "mixed " + x + " " + n + ")} {(" + p +
                "root (* " + y + " " + y + "))} {(" + p + "loose " + n + ")} {(" + p + "loose " + x + ")}\""};
  }

  // Elements read out of a vector, updated and put back where they were:
  // two slots at once (the indexes may be one slot), one through a
  // function, a vector of vectors grown in place; the vector read again
  // before the put-back, the old record kept beside the new vector, an
  // alias of the vector kept and printed after the updates, and rarely an
  // index out of range between the read and the put-back.
  Piece takenElements(const std::string& p, int k) {
    const std::string rec = "Cell" + std::to_string(k);
    const std::string cells = "Vector[" + rec + "]";
    std::string d = "record " + rec + "\n  n: Int\n  f: Float\n  s: String\n\n";
    d += "def " + p + "make [n: Int] -> " + rec + "\n  " + rec + "\n    :n n\n    :f (* 1.5 (float n))\n"
         "    :s (str n)\n";
    d += "\ndef " + p + "show [c: " + rec + "] -> String\n  \"{c.n}/{c.f}/{c.s}\"\n";
    d += "\ndef " + p + "all [cs: " + cells + "] -> String\n" + closure("show", "c", p + "show c") +
         "  join (map show cs) \";\"\n";
    d += "\ndef " + p + "fresh [n: Int] -> " + cells + "\n  [(" + p + "make n) (" + p + "make (+ n 1)) (" + p +
         "make (- n 2))]\n";
    // Both reads before either update; the put-backs in either order.
    const bool jFirst = chance(50);
    d += "\ndef " + p + "pair [cs: " + cells + " i: Int j: Int] -> " + cells + "\n  let a (get cs i)\n"
         "  let b (get cs j)\n  let a2\n    with a\n      :n (+ a.n b.n)\n      :f (- a.f b.f)\n"
         "  let b2\n    with b\n      :s (concat b.s a.s)\n";
    d += jFirst ? "  vector.replace (vector.replace cs j b2) i a2\n" : "  vector.replace (vector.replace cs i a2) j b2\n";
    d += "\ndef " + p + "bump [c: " + rec + " by: Int] -> " + rec + "\n  with c\n    :n (* c.n by)\n";
    d += "\ndef " + p + "each [cs: " + cells + " i: Int] -> " + cells + "\n  if (>= i (length cs))\n    cs\n"
         "    " + p + "each (vector.replace cs i (" + p + "bump (get cs i) (+ i 2))) (+ i 1)\n";
    // The vector read again between the element's read and its put-back.
    const bool peekElement = chance(50);
    d += "\ndef " + p + "peeked [cs: " + cells + " i: Int] -> " + cells + "\n  let c (get cs i)\n" +
         (peekElement ? "  let d (get cs 0)\n" : "") + "  let c2\n    with c\n      :n " +
         (peekElement ? "(+ c.n d.n)" : "(+ c.n (length cs))") + "\n  vector.replace cs i c2\n";
    // The old record goes on beside the vector that has its new version.
    d += "\ndef " + p + "kept [cs: " + cells + " i: Int] -> " + cells + "\n  let c (get cs i)\n  let c2\n"
         "    with c\n      :f (+ c.f 1.0)\n  append (vector.replace cs i c2) c\n";
    d += "\ndef " + p + "grow [vs: Vector[Vector[Int]] i: Int x: Int] -> Vector[Vector[Int]]\n"
         "  vector.replace vs i (append (get vs i) x)\n";
    const std::string i = std::to_string(pick(3));
    const std::string j = chance(4) ? "3" : std::to_string(pick(3));
    d += "\ndef " + p + "versions [seed: Int] -> Vector[String]\n";
    d += "  let cs (" + p + "fresh seed)\n";
    d += "  let shared (" + p + "pair cs " + i + " " + j + ")\n";
    d += "  let owned (" + p + "pair (" + p + "each (" + p + "fresh (+ seed 3)) 0) " + j + " " + i + ")\n";
    d += "  let again (" + p + "pair owned " + i + " " + i + ")\n";
    d += "  let alias again\n";
    d += "  let walked (" + p + "each (" + p + "peeked again " + i + ") 0)\n";
    d += "  let held (" + p + "kept (" + p + "fresh seed) " + i + ")\n";
    d += "  let vs [[1 2] [" + smallInt() + "] []]\n";
    d += "  let grown (" + p + "grow (" + p + "grow (" + p + "grow [[1] [2 3] []] " + i + " 4) " + j + " 5) " + i +
         " 6)\n";
    d += "  let bigger (" + p + "grow vs " + i + " 7)\n";
    d += "  [(" + p + "all cs) (" + p + "all shared) (" + p + "all owned) (" + p + "all again) (" + p +
         "all walked) (" + p + "all alias) (" + p + "all held) (str vs) (str grown) (str bigger)]\n";
    return {"taken-elements", d, "(" + p + "versions " + smallInt() + ")"};
  }

  // A declared record of Float, Int, Bool, String and record fields, read
  // by dotted names and updated by `with` of one field and of several (a
  // swap whose values read the old version among them), its versions
  // shared and printed after later updates; records held in a vector
  // replaced in a loop with the old vector kept; and the same records read
  // and updated through a parameter without a type, whose kind the run
  // finds.
  Piece fieldRecords(const std::string& p, int k) {
    // Moderate Floats, so that the updates print rather than overflow.
    static constexpr std::array<std::string_view, 6> kSteps = {"0.5", "1.5", "-0.25", "2.0", "0.1", "-3.75"};
    const std::string inner = "Spot" + std::to_string(k);
    const std::string rec = "Body" + std::to_string(k);
    std::string d = "record " + inner + "\n  v: Int\n  w: Float\n\n";
    d += "record " + rec + "\n  x: Float\n  y: Float\n  n: Int\n  on: Bool\n  label: String\n  at: " + inner + "\n\n";
    // Given in another order than declared.
    d += "def " + p + "make [x: Float n: Int] -> " + rec + "\n  let spot\n    " + inner + "\n      :w " +
         std::string(oneOf(kSteps)) + "\n      :v n\n  " + rec + "\n    :label \"" + std::string(oneOf(kWords)) +
         "\"\n    :at spot\n    :on (> n 0)\n    :y (* x 2.0)\n    :n n\n    :x x\n";
    d += "\ndef " + p + "show [b: " + rec + "] -> String\n  \"{b.x}/{b.y}/{b.n}/{b.on}/{b.label}/{b.at.v}/{b.at.w}\"\n";
    // One field, several, a swap, the nested record, a String and a Bool.
    d += "\ndef " + p + "nudge [b: " + rec + " dt: Float] -> " + rec + "\n  with b\n    :x (+ b.x (* dt b.y))\n";
    d += "\ndef " + p + "swap [b: " + rec + "] -> " + rec + "\n  with b\n    :x b.y\n    :y b.x\n    :n (+ b.n " +
         smallInt() + ")\n";
    d += "\ndef " + p + "deeper [b: " + rec + "] -> " + rec + "\n  let moved\n    with b.at\n      :v (+ b.at.v b.n)\n"
         "      :w (- b.at.w b.x)\n  with b\n    :at moved\n    :on (not b.on)\n    :label (concat b.label \"+\")\n";
    // Records in a vector replaced one by one, each from the one read.
    d += "\ndef " + p + "each [bs: Vector[" + rec + "] i: Int dt: Float] -> Vector[" + rec + "]\n  if (>= i (length bs))\n"
         "    bs\n    " + p + "each (vector.replace bs i (" + p + "nudge (get bs i) dt)) (+ i 1) dt\n";
    d += "\ndef " + p + "pulled [bs: Vector[" + rec + "] i: Int j: Int] -> Vector[" + rec + "]\n"
         "  let a (get bs i)\n  let b (get bs j)\n  let dx (- a.x b.x)\n"
         "  let a2\n    with a\n      :y (- a.y dx)\n      :n (+ a.n 1)\n"
         "  let b2\n    with b\n      :y (+ b.y dx)\n"
         "  vector.replace (vector.replace bs i a2) j b2\n";
    // Read through a parameter whose type the run alone knows.
    d += "\ndef " + p + "peek [b] -> String\n  str b.n\n";
    d += "\ndef " + p + "all [bs: Vector[" + rec + "]] -> String\n" + closure("show", "b", p + "show b") +
         "  join (map show bs) \";\"\n";
    d += "\ndef " + p + "versions [seed: Float n: Int] -> Vector[String]\n";
    d += "  let a (" + p + "make seed n)\n";
    d += "  let b (" + p + "nudge a " + std::string(oneOf(kSteps)) + ")\n";
    d += "  let c (" + p + "swap b)\n";
    d += "  let e (" + p + "deeper c)\n";
    d += "  let bs [a b c (" + p + "make (- seed 1.0) (+ n 1))]\n";
    d += "  let moved (" + p + "each bs 0 " + std::string(oneOf(kSteps)) + ")\n";
    d += "  let twice (" + p + "each moved 0 0.5)\n";
    d += "  let pulled (" + p + "pulled twice 0 " + std::to_string(1 + pick(3)) + ")\n";
    d += "  [(" + p + "show a) (" + p + "show b) (" + p + "show c) (" + p + "show e) (" + p + "peek e) (" + p +
         "all bs) (" + p + "all moved) (" + p + "all twice) (" + p + "all pulled)]\n";
    return {"field-records", d, "(" + p + "versions " + std::string(oneOf(kSteps)) + " " + smallInt() + ")"};
  }

  // Vectors of Ints, Floats and Strings whose elements are replaced and
  // swapped by the one function holding them, then the old versions kept
  // in another vector, captured by a closure, passed on and updated again.
  Piece ownedVectors(const std::string& p) {
    std::string d = "def " + p + "fill [v: Vector[Int] i: Int n: Int] -> Vector[Int]\n  if (>= i n)\n    v\n"
                    "    " + p + "fill (vector.replace v (% i (length v)) (+ (get v (% i (length v))) i)) (+ i 1) n\n";
    d += "\ndef " + p + "swap [T] [v: Vector[T] i: Int j: Int] -> Vector[T]\n  let x (get v i)\n"
         "  vector.replace (vector.replace v i (get v j)) j x\n";
    d += "\ndef " + p + "halve [v: Vector[Float] i: Int] -> Vector[Float]\n  if (>= i (length v))\n    v\n"
         "    " + p + "halve (vector.replace v i (/ (get v i) 2.0)) (+ i 1)\n";
    d += "\ndef " + p + "last [v: Vector[Int]] -> Int\n  get v (- (length v) 1)\n";
    d += "\ndef " + p + "versions [v: Vector[Int] f: Vector[Float] s: Vector[String]] -> Vector[String]\n";
    d += "  let a (" + p + "fill v 0 " + std::to_string(pick(7)) + ")\n";
    d += "  let box [a v]\n";
    d += "  let b (" + p + "swap a 0 (- (length a) 1))\n";
    d += closure("read", "i: Int", "get a i");
    d += "  let passed (" + p + "last b)\n";
    d += "  let c (" + p + "fill b 0 " + std::to_string(pick(5)) + ")\n";
    d += "  let g (" + p + "halve f 0)\n";
    d += "  let t (if (< (length s) 2) s (" + p + "swap s 0 1))\n";
    d += "  [(str v) (str a) (str box) (str b) (str c) (str (read 0)) (str passed) (str f) (str g) (str s) (str t)"
         " (str (" + p + "fill (" + p + "swap c 0 0) 0 2))]\n";
    return {"owned-vectors", d,
            "(" + p + "versions (append " + intVector(4) + " " + smallInt() + ") " + floatVector(4) + " " +
                textVector(3) + ")"};
  }

  // Vectors held by a record's fields, rotated, scaled and reversed through
  // tail calls by their one holder while an older record, a slice, a
  // nested vector or a later read still sees the version before; a range
  // given a negative element; Strings replaced in a vector of one holder.
  Piece heldVectors(const std::string& p, int k) {
    const std::string rec = "Held" + std::to_string(k);
    static constexpr std::array<std::string_view, 4> factors = {"0.5", "-1.5", "1.0", "2.0"};  // finite on any walk
    std::string d = "record " + rec + "\n  items: Vector[Int]\n  weights: Vector[Float]\n  n: Int\n";
    d += "\ndef " + p + "rotate [v: Vector[Int] i: Int last: Int first: Int] -> Vector[Int]\n  if (>= i last)\n"
         "    vector.replace v last first\n    " + p +
         "rotate (vector.replace v i (get v (+ i 1))) (+ i 1) last first\n";
    d += "\ndef " + p + "scale [w: Vector[Float] i: Int by: Float] -> Vector[Float]\n  if (>= i (length w))\n    w\n"
         "    " + p + "scale (vector.replace w i (* (get w i) by)) (+ i 1) by\n";
    // The second replace reads `v` after the first made its version: the
    // first may not write into `v`.
    d += "\ndef " + p + "flip [v: Vector[Int] i: Int j: Int] -> Vector[Int]\n  if (>= i j)\n    v\n    " + p +
         "flip (vector.replace (vector.replace v i (get v j)) j (get v i)) (+ i 1) (- j 1)\n";
    d += "\ndef " + p + "mark [s: Vector[String] i: Int] -> Vector[String]\n  if (>= i (length s))\n    s\n    " + p +
         "mark (vector.replace s i (concat (get s i) (str i))) (+ i 1)\n";
    d += "\ndef " + p + "step [h: " + rec + " i: Int] -> " + rec + "\n  " + rec + "\n    :items (" + p +
         "rotate h.items 0 (- (length h.items) 1) (get h.items 0))\n    :weights (" + p +
         "scale h.weights 0 " + std::string(oneOf(factors)) + ")\n    :n (+ h.n i)\n";
    d += "\ndef " + p + "walk [h: " + rec + " n: Int] -> " + rec + "\n  if (<= n 0)\n    h\n    " + p + "walk (" + p +
         "step h n) (- n 1)\n";
    d += "\ndef " + p + "versions [v: Vector[Int] w: Vector[Float] s: Vector[String]] -> Vector[String]\n";
    d += "  let h\n    " + rec + "\n      :items v\n      :weights w\n      :n 0\n";
    d += "  let h2 (" + p + "step h 1)\n";
    d += "  let kept h2.items\n";
    d += "  let h3 (" + p + "walk h2 " + std::to_string(pick(5)) + ")\n";
    d += "  let r (range 0 (length v))\n";
    d += "  let r2 (vector.replace r 0 " + smallInt() + ")\n";
    d += "  let r3 (" + p + "flip r2 0 (- (length r2) 1))\n";
    d += "  let part (slice v 1 (length v))\n";
    d += "  let part2 (if (empty? part) part (vector.replace part 0 " + intLiteral() + "))\n";
    d += "  let f2 (" + p + "flip v 0 (- (length v) 1))\n";
    d += "  let nested [v kept]\n";
    d += "  let n2 (vector.replace nested 0 (vector.replace (get nested 0) 0 " + smallInt() + "))\n";
    d += "  let s2 (if (empty? s) s (vector.replace s 0 \"" + std::string(oneOf(kWords)) + "\"))\n";
    d += "  let s3 (if (empty? s2) s2 (vector.replace s2 (- (length s2) 1) (concat (get s2 0) \"!\")))\n";
    d += "  [(str v) (str h.items) (str h2.items) (str kept) (str h3.items) (str h3.weights) (str h.weights)"
         " (str h3.n) (str r) (str r2) (str r3) (str part) (str part2) (str f2) (str nested) (str n2) (str s)"
         " (str s2) (str s3) (str (" + p + "rotate r3 0 (- (length r3) 1) (get r3 0))) (str (" + p + "mark s3 0))"
         " (str (" + p + "mark (append s \"" + std::string(oneOf(kWords)) + "\") 0)) (str s3)]\n";
    return {"held-vectors", d,
            "(" + p + "versions (append " + intVector(4) + " " + smallInt() + ") " + floatVector(4) + " " +
                textVector(3) + ")"};
  }

  // A record of vectors and a record handed back by a call at each step
  // and taken apart by its caller (the last read over the record's own
  // register), its Int vector then updated by its one holder while the
  // first record's version is printed after; the fields come from a range,
  // a literal, a map's result and an append.
  Piece carriedFields(const std::string& p, int k) {
    const std::string at = "CarryAt" + std::to_string(k);
    const std::string rec = "Carry" + std::to_string(k);
    std::string d = "record " + at + "\n  v: Int\n\n";
    d += "record " + rec + "\n  xs: Vector[Int]\n  ws: Vector[String]\n  at: " + at + "\n  n: Int\n\n";
    d += "def " + p + "next [xs: Vector[Int] ws: Vector[String] n: Int] -> " + rec + "\n  let spot\n    " + at +
         "\n      :v (* n " + smallInt() + ")\n  " + rec + "\n    :xs (vector.replace xs 0 n)\n    :ws ws\n"
         "    :at spot\n    :n (+ n 1)\n";
    d += "\ndef " + p + "walk [c: " + rec + " left: Int acc: String] -> String\n  if (<= left 0)\n"
         "    concat acc (concat (str c.xs) (concat (str c.ws) (str c.at.v)))\n"
         "    " + p + "walk (" + p + "next (vector.replace c.xs (- (length c.xs) 1) left) c.ws c.n) (- left 1)"
         " (concat acc (str c.xs))\n";
    d += "\ndef " + p + "twice [x: Int] -> Int\n  * x 2\n";
    d += "\ndef " + p + "versions [r: Vector[Int] ws: Vector[String]] -> Vector[String]\n";
    d += "  let seed (" + p + "next [1 2] ws 0)\n";
    d += "  let first\n    " + rec + "\n      :xs (append r " + smallInt() + ")\n      :ws ws\n"
         "      :at seed.at\n      :n 0\n";
    d += "  let doubled\n    " + rec + "\n      :xs (map " + p + "twice first.xs)\n      :ws (append ws \"" +
         std::string(oneOf(kWords)) + "\")\n      :at first.at\n      :n " + smallInt() + "\n";
    d += "  let kept first.xs\n";
    d += "  let later (" + p + "walk first " + std::to_string(1 + pick(4)) + " \"\")\n";
    d += "  let more (" + p + "walk doubled " + std::to_string(1 + pick(3)) + " \"\")\n";
    d += "  let last (" + p + "next r ws 3)\n";
    d += "  [(str kept) later more (str first.xs) (str doubled.xs) (str first.at.v) (str last.n) (str seed.xs)]\n";
    return {"carried-fields", d,
            "(" + p + "versions (append (range 0 " + std::to_string(1 + pick(5)) + ") " + smallInt() + ") " +
                textVector(3) + ")"};
  }

  // Functions of few and of many registers called in turn at one depth,
  // two of them handing their frame by a tail call to one of the other
  // size; the many hold vectors and strings in their lets. Each call sees
  // only what it wrote, and the caller's vector, passed to every call and
  // printed last, stays as it was.
  Piece frameSizes(const std::string& p) {
    std::vector<Var> scope = {{"k", T::Int}};
    std::string wideLets;
    const int lets = 2 + pick(4);
    for (int i = 0; i < lets; ++i) {
      const std::string prev = i == 0 ? "v" : "w" + std::to_string(i - 1);
      wideLets += "  let w" + std::to_string(i) + " (append " + prev + " " + intExpr(scope, 1) + ")\n";
      if (chance(50)) wideLets += "  let s" + std::to_string(i) + " (str w" + std::to_string(i) + ")\n";
    }
    const std::string last = "w" + std::to_string(lets - 1);
    const std::string head = " [v: Vector[Int] k: Int] -> Vector[Int]\n";
    std::string d = "def " + p + "wide" + head + wideLets + "  append " + last + " (length (str " + last + "))\n\n";
    d += "def " + p + "narrow" + head + "  append v " + intExpr(scope, 1) + "\n\n";
    d += "def " + p + "grow" + head + "  " + p + "wide v (+ k " + smallInt() + ")\n\n";
    d += "def " + p + "shrink" + head + wideLets + "  " + p + "narrow " + last + " (length (str " + last + "))\n\n";
    std::string body;
    const char* order[] = {"wide", "narrow", "grow", "shrink"};
    std::string shown = "(str v)";
    for (int i = 0, n = 3 + pick(5); i < n; ++i) {
      const std::string name = "r" + std::to_string(i);
      body += "  let " + name + " (" + p + order[pick(4)] + " v " + intExpr(scope, 1) + ")\n";
      shown += " (str " + name + ")";
    }
    d += "def " + p + "sizes [v: Vector[Int] k: Int] -> String\n" + body + "  join [" + shown + " (str v)] \" \"\n";
    return {"frame-sizes", d, "(" + p + "sizes " + intVector(3) + " " + smallInt() + ")"};
  }

  // Calls whose arguments are the caller's own parameters and lets in
  // another order, beside expressions that read them: a self tail call and
  // a tail call between two functions that exchange their values, and
  // plain calls passing the same names in several orders. An argument that
  // reads a register another argument's place overwrites must still see
  // the old value.
  Piece permutedCalls(const std::string& p) {
    const std::vector<std::string> ints = {"a", "b", "c"};
    const std::vector<std::string> floats = {"x", "y"};
    std::vector<Var> scope = {{"a", T::Int}, {"b", T::Int}, {"c", T::Int}, {"x", T::Float}, {"y", T::Float}};
    // One argument of type `t`: a name of that type (a let when `lets`), or
    // an expression over the names kept small.
    auto argument = [&](T t, const std::vector<Var>& names) {
      std::vector<Var> of = varsOf(names, t);
      if (!of.empty() && chance(65)) return oneOf(of).name;
      if (t == T::Int) return "(% " + intExpr(names, 1) + " 997)";
      return "(/ " + floatExpr(names, 1) + " 4.0)";
    };
    auto arguments = [&](const std::vector<Var>& names) {
      std::string text;
      for (int i = 0; i < 3; ++i) text += " " + argument(T::Int, names);
      for (int i = 0; i < 2; ++i) text += " " + argument(T::Float, names);
      return text;
    };
    const std::string head = " [n: Int a: Int b: Int c: Int x: Float y: Float] -> String\n";
    const std::string shown = "(join [(str n) (str a) (str b) (str c) (str x) (str y)] \" \")";
    std::vector<Var> withLets = scope;
    std::string lets;
    for (int i = pick(3); i > 0; --i) {
      T t = chance(60) ? T::Int : T::Float;
      std::string name = "l" + std::to_string(withLets.size());
      lets += "  let " + name + " " + (t == T::Int ? "(% " + intExpr(withLets, 1) + " 997)" : floatExpr(withLets, 1)) + "\n";
      withLets.push_back({name, t});
    }
    std::string d = "def " + p + "spin" + head + lets + "  if (<= n 0)\n    " + shown + "\n    " +
                    (chance(50) ? p + "spin" : p + "spun") + " (- n 1)" + arguments(withLets) + "\n\n";
    d += "def " + p + "spun" + head + "  if (<= n 0)\n    " + shown + "\n    " + p + "spin (- n 1)" +
         arguments(scope) + "\n\n";
    d += "def " + p + "pick [w: Int v: Int u: Int s: Float] -> Int\n  + (* w 3) (- v (+ u (int s)))\n\n";
    std::vector<Var> mixed = scope;
    std::string body = "  let m (" + p + "pick " + argument(T::Int, mixed) + " " + argument(T::Int, mixed) + " " +
                       argument(T::Int, mixed) + " " + argument(T::Float, mixed) + ")\n";
    mixed.push_back({"m", T::Int});
    body += "  let k (" + p + "pick " + argument(T::Int, mixed) + " " + argument(T::Int, mixed) + " " +
            argument(T::Int, mixed) + " " + argument(T::Float, mixed) + ")\n";
    mixed.push_back({"k", T::Int});
    body += "  [(str m) (str k) (str (" + p + "pick k m " + argument(T::Int, mixed) + " " + argument(T::Float, mixed) +
            ")) (" + p + "spin " + std::to_string(pick(9)) + arguments(mixed) + ")]\n";
    d += "def " + p + "mix [a: Int b: Int c: Int x: Float y: Float] -> Vector[String]\n" + body;
    return {"permuted-calls", d,
            "(" + p + "mix " + smallInt() + " " + smallInt() + " " + smallInt() + " " + std::to_string(pick(9)) +
                ".5 " + std::to_string(pick(5)) + ".25)"};
  }

  // Calls whose arguments are plain names: the caller's parameters in
  // their own order (the call's window is where they lie) and in others,
  // one name twice, names read again after the call beside names nothing
  // reads again (those the machine moves into the callee, which may then
  // update an unshared vector in place), a call whose result takes its
  // first argument's place on the way into a tail call, and a recursion
  // carrying a vector whose depth comes near the call-depth limit, now
  // and then past it (every engine must fail alike there).
  Piece passedNames(const std::string& p) {
    std::string d = "def " + p + "take [v: Vector[Int] s: String n: Int] -> Vector[Int]\n  vector.replace (append v n) 0 (+ n (length s))\n\n";
    d += "def " + p + "both [a: Vector[Int] b: Vector[Int]] -> Vector[Int]\n  vector.concat (vector.replace (append a 1) 0 (length b)) b\n\n";
    static constexpr std::array<std::string_view, 3> earlier = {"v", "w", "u"};
    d += "def " + p + "pass [v: Vector[Int] s: String n: Int] -> String\n";
    d += "  let w (" + p + "take v s n)\n";
    d += "  let u (" + p + "both " + std::string(chance(50) ? "w w" : (chance(50) ? "v w" : "w v")) + ")\n";
    d += "  let z (" + p + "take " + std::string(chance(50) ? "u" : "w") + " " + (chance(50) ? "s" : "(concat s \"!\")") +
         " " + (chance(50) ? "n" : "(length v)") + ")\n";
    d += "  let y (" + p + "both z " + std::string(oneOf(earlier)) + ")\n";
    d += "  join [(str v) (str w) (str u) (str z) (str y) s (str n)] \" \"\n\n";
    // The loop's vector is dead after the call, its String and Int are
    // read again by the tail call; the second loop reads the vector again.
    const std::string bound = std::to_string(1 + pick(6));
    d += "def " + p + "loop [v: Vector[Int] s: String i: Int] -> Vector[Int]\n  if (>= i " + bound + ")\n    v\n    " +
         p + "loop (" + p + "take v s i) s (+ i 1)\n\n";
    d += "def " + p + "keep [v: Vector[Int] s: String i: Int] -> Vector[Int]\n  if (>= i " + bound + ")\n    v\n    " +
         p + "keep (vector.concat (" + p + "take v s i) " + (chance(50) ? "v" : "[(length v)]") + ") s (+ i 1)\n\n";
    d += "def " + p + "deep [n: Int v: Vector[Int] s: String] -> Int\n  if (<= n 0)\n    + (get v 0) (length v)\n    + (length s) (" +
         p + "deep (- n 1) (vector.replace v 0 n) s)\n";
    // One time in five a depth on either side of the limit (the pieces run
    // a frame or two below the program's entry), else well inside it.
    const int depth = chance(20) ? 1012 + pick(16) : pick(40);
    const std::string word = "\"" + std::string(oneOf(kWords)) + "\"";
    return {"passed-names", d,
            "[(" + p + "pass " + intVector(3) + " " + word + " " + smallInt() + ") (str (" + p + "loop " + intVector(3) +
                " " + word + " 0)) (str (" + p + "keep " + intVector(2) + " " + word + " 0)) (str (" + p + "deep " +
                std::to_string(depth) + " [1 2] " + word + "))]"};
  }

  // Two functions handing the frame to each other with their arguments in
  // place, the one with more registers leaving Strings (an element read, a
  // concatenation) above the arguments; and self tail loops reading
  // elements, once multiplied as Floats and once left as read (Strings).
  Piece handOffs(const std::string& p) {
    const std::string head = " [n: Int acc: Int words: Vector[String]] -> String\n";
    std::string d = "def " + p + "test" + head + "  if (<= n 0)\n    (join [(str acc) (str (length words))] \" \")\n    " +
                    p + "step n acc words\n\n";
    d += "def " + p + "step" + head + "  let w (get words (% n (length words)))\n  let e (concat w \"!\")\n  " + p +
         "test (- n 1) (+ acc (length e)) " + (chance(50) ? "words" : "(append words e)") + "\n\n";
    d += "def " + p + "dot [v: Vector[Float] i: Int sum: Float] -> Float\n  if (>= i (length v))\n    sum\n    " + p +
         "dot v (+ i 1) (+ sum (* (get v i) " + std::string(oneOf(kFloats)) + "))\n\n";
    d += "def " + p + "count [v: Vector[String] i: Int n: Int] -> Int\n  if (>= i (length v))\n    n\n    " + p +
         "count v (+ i 1) (+ n (length (get v i)))\n\n";
    const std::string words = "(append " + textVector(3) + " \"" + std::string(oneOf(kWords)) + "\")";
    return {"hand-offs", d,
            "[(" + p + "test " + std::to_string(pick(12)) + " " + smallInt() + " " + words + ") (str (" + p + "dot " +
                floatVector(4) + " 0 0.0)) (str (" + p + "count " + textVector(4) + " 0 " + smallInt() + "))]"};
  }

  // An escape-time loop of Floats written as functions of different
  // widths handing the frame to one another with their arguments in
  // place: a test, a step leaving Floats (and at times a String) above
  // the arguments, and a wider step with more lets, the test reading only
  // what it writes; each pass's values and the counts printed.
  Piece floatRing(const std::string& p) {
    const std::string head = " [cr: Float ci: Float zr: Float zi: Float i: Int n: Int] -> String\n";
    const std::string next = chance(50) ? "step" : "wide";
    std::string d = "def " + p + "test" + head + "  let size (+ (* zr zr) (* zi zi))\n" +
                    "  if (or (> size 4.0) (>= i n))\n    (join [(str i) (str zr) (str zi)] \" \")\n    " + p +
                    (chance(50) ? "step" : next) + " cr ci zr zi i n\n\n";
    std::string stepLets = "  let b (+ (* (* 2.0 zr) zi) ci)\n  let a (+ (- (* zr zr) (* zi zi)) cr)\n";
    if (chance(40)) stepLets += "  let s (str a)\n";
    d += "def " + p + "step" + head + stepLets + "  " + p + "test cr ci a b (+ i 1) n\n\n";
    std::string wideLets = stepLets;
    const int lets = 1 + pick(4);
    std::vector<Var> scope = {{"a", T::Float}, {"b", T::Float}, {"cr", T::Float}, {"ci", T::Float}};
    for (int k = 0; k < lets; ++k) {
      const std::string name = "w" + std::to_string(k);
      const bool text = chance(25);
      wideLets += "  let " + name + " " + (text ? "(str " : "(/ ") + floatExpr(scope, 1) + (text ? ")" : " 8.0)") + "\n";
      if (!text) scope.push_back({name, T::Float});
    }
    const std::string nudge = scope.size() > 4 ? scope.back().name : std::string("0.0");
    d += "def " + p + "wide" + head + wideLets + "  " + p + "test cr ci (- a (* " + nudge + " 0.0)) b (+ i 1) n\n\n";
    static constexpr std::array<std::string_view, 6> starts = {"-1.5", "0.25", "-0.75", "0.125", "-0.5", "0.0"};
    std::string call = "[";
    for (int k = 0, count = 2 + pick(3); k < count; ++k)
      call += std::string(k ? " " : "") + "(" + p + "test " + std::string(oneOf(starts)) + " " +
              std::string(oneOf(starts)) + " 0.0 0.0 0 " + std::to_string(1 + pick(30)) + ")";
    return {"float-ring", d, call + "]"};
  }

  // A step of Int arithmetic (products, quotients by constants, sums)
  // made a Float and divided, as a matrix's entry is, called from a self
  // tail loop summing its values and from one with a Float accumulator.
  Piece mixedNumbers(const std::string& p) {
    const std::vector<Var> ints = {{"i", T::Int}, {"j", T::Int}, {"ij", T::Int}};
    auto intTerm = [&](int depth) -> std::string {
      switch (pick(4)) {
        case 0: return "(* ij (+ ij " + std::to_string(pick(4)) + "))";
        case 1: return "(/ " + intExpr(ints, depth) + " " + std::to_string(1 + pick(5)) + ")";
        case 2: return "(- " + intExpr(ints, depth) + " i)";
        default: return "(+ " + intExpr(ints, depth) + " j)";
      }
    };
    std::string d = "def " + p + "entry [i: Int j: Int] -> Float\n  let ij (+ i j)\n  " +
                    (chance(50) ? "/ 1.0 (float (+ (+ " + intTerm(1) + " i) 1))\n\n"
                                : "* " + std::string(oneOf(kFloats)) + " (float " + intTerm(1) + ")\n\n");
    d += "def " + p + "sum [i: Int j: Int n: Int acc: Float] -> Float\n  if (>= j n)\n    acc\n    " + p +
         "sum i (+ j 1) n (+ acc (* 0.5 (" + p + "entry i j)))\n\n";
    return {"mixed-numbers", d,
            "[(str (" + p + "sum " + smallInt() + " 0 " + std::to_string(pick(12)) + " 0.0)) (str (" + p + "entry " +
                smallInt() + " " + smallInt() + "))]"};
  }

  // Vectors put into new names, call windows and literals, some out of a
  // name nothing reads again (the value may change holder as it is) beside
  // others whose names are read again after a later update; and a small
  // dictionary, perhaps with a layer over it, read by keys made at run time
  // that share their first bytes or their lengths with its keys.
  Piece movedValues(const std::string& p) {
    std::string d = "def " + p + "hand [v: Vector[Int] x: Int] -> Vector[Int]\n  let w v\n";
    d += "  if (empty? w)\n    append w x\n    vector.replace w 0 x\n\n";
    d += "def " + p + "keep [a: Vector[Int] x: Int] -> Vector[Vector[Int]]\n";
    d += "  let b (append a x)\n  let c b\n  let e (append c (* x 2))\n";
    d += chance(50) ? "  let f (" + p + "hand e x)\n" : "  let f (" + p + "hand c x)\n";
    d += "  [a b c e f (" + p + "hand f " + smallInt() + ")]\n\n";
    const char* keys[] = {"ab", "a", "abc", "b", "ba", "abd", "bab", "aab"};
    const int count = 2 + pick(7);
    d += "def " + p + "table [x: Int] -> Dict[Int]\n  dict\n";
    for (int i = 0; i < count; ++i) d += "    :" + std::string(keys[i]) + " (+ x " + std::to_string(i) + ")\n";
    d += "\ndef " + p + "look [m: Dict[Int] k: String] -> Int\n  let found (get m k)\n";
    d += "  if (nil? found)\n    -1\n    found\n\n";
    d += "def " + p + "reads [m: Dict[Int] word: String i: Int out: Vector[Int]] -> Vector[Int]\n";
    d += "  if (> i (length word))\n    out\n    " + p + "reads m word (+ i 1) (append (append out (" + p +
         "look m (slice word 0 i))) (" + p + "look m (slice word i (length word))))\n";
    const std::string table = "(" + p + "table " + smallInt() + ")";
    const std::string dict = chance(50) ? "(assoc " + table + " \"" + std::string(oneOf(kWords)) + "\" 99)" : table;
    const std::string word = chance(50) ? "abcd" : "baab";
    return {"moved-values", d,
            "[(" + p + "keep " + intVector(4) + " " + smallInt() + ") [(" + p + "reads " + dict + " \"" + word +
                "\" 0 [])]]"};
  }

  // A vector kept and printed after later updates of its versions.
  Piece sharedVectors(const std::string& p) {
    std::string d = "def " + p + "versions [a: Vector[Int] x: Int] -> Vector[Vector[Int]]\n";
    d += "  let b (append a x)\n";
    d += "  let c (if (empty? a) b (vector.replace a 0 (* x 2)))\n";
    d += "  let e (vector.concat b c)\n";
    d += "  let f (" + p + "grow e " + std::to_string(pick(6)) + ")\n";
    d += "  [a b c e f (slice e 0 (length a))]\n\n";
    d += "def " + p + "grow [v: Vector[Int] n: Int] -> Vector[Int]\n  if (<= n 0)\n    v\n    " + p +
         "grow (append v n) (- n 1)\n";
    return {"shared-vectors", d, "(" + p + "versions " + intVector(4) + " " + intLiteral() + ")"};
  }

  // A dictionary kept and printed after later updates of its versions.
  Piece sharedDicts(const std::string& p) {
    std::string d = "def " + p + "patch [x: Int] -> Dict[Int]\n  dict\n    :k (+ x 1)\n    :z 9\n\n";
    d += "def " + p + "start [a: Int] -> Dict[Int]\n  dict\n    :a a\n" +
         (chance(50) ? "    :k " + smallInt() + "\n" : std::string()) + "\n";
    d += "def " + p + "versions [m: Dict[Int] x: Int] -> Vector[Dict[Int]]\n  let b (assoc m \"k\" x)\n"
         "  let c (dict.merge m (" + p + "patch x))\n  let e\n    with b\n      :" +
         (options_.avoidWithNewDictKey ? "k" : "q") + " 7\n  [m b c e (" + p + "fill b " +
         std::to_string(pick(6)) + ") (" + p + "fill m 2)]\n\n";
    d += "def " + p + "fill [m: Dict[Int] n: Int] -> Dict[Int]\n  if (<= n 0)\n    m\n    " + p +
         "fill (assoc m (str n) (* n n)) (- n 1)\n";
    return {"shared-dicts", d, "(" + p + "versions (" + p + "start " + smallInt() + ") " + intLiteral() + ")"};
  }

  // Results through `?`.
  Piece results(const std::string& p) {
    std::string d = "def " + p + "parse [s: String] -> Result[Int, String]\n  let v (? (int.try s))\n  if (< v " +
                    smallInt() + ")\n    Error (concat \"small \" s)\n    Ok (* v 2)\n\n";
    d += "def " + p + "both [a: String b: String] -> Result[Int, String]\n  let x (? (" + p +
         "parse a))\n  let y (? (" + p + "parse b))\n  Ok (+ x y)\n";
    static constexpr std::array<std::string_view, 6> inputs = {"12", "-4", "x", "0", "99", " 7"};
    auto in = [&] { return "\"" + std::string(oneOf(inputs)) + "\""; };
    // A Result taken apart by match, and one passed on through `?` again.
    d += "\ndef " + p + "shown [r: Result[Int, String]] -> String\n  match r\n    Ok v\n      str (* v " + smallInt() +
         ")\n    Error e\n      concat \"error: \" e\n";
    d += "\ndef " + p + "again [a: String] -> Result[Int, String]\n  let x (? (" + p + "both a a))\n  Ok (- x 1)\n";
    return {"results", d,
            "[(" + p + "both " + in() + " " + in() + ") (" + p + "parse " + in() + ") (" + p + "shown (" + p +
                "again " + in() + "))]"};
  }

  // An if/elif chain.
  Piece armChain(const std::string& p) {
    int arms = 2 + pick(8);
    if (!options_.avoidLongArmChains && chance(20)) arms = 60 + pick(60);
    std::string d = "def " + p + "arm [n: Int] -> String\n";
    for (int i = 0; i < arms; ++i)
      d += std::string(i ? "  elif" : "  if") + " (= n " + std::to_string(i) + ")\n    \"arm" + std::to_string(i) +
           "-{(* n " + smallInt() + ")}\"\n";
    d += "  else\n    \"other\"\n";
    return {"arm-chain", d, "(map " + p + "arm (range " + std::to_string(pick(3) - 1) + " " +
                                std::to_string(arms + 1) + "))"};
  }

  // Split, join, slices, interpolation and Unicode.
  Piece strings(const std::string& p) {
    std::vector<Var> scope = {{"s", T::Str}, {"n", T::Int}};
    std::string d = "def " + p + "text [s: String n: Int] -> String\n";
    d += "  let parts (split s \",\")\n";
    d += closure("first-of", "w", "slice w 0 (if (> (length w) 1) 1 (length w))");
    d += "  let firsts (map first-of parts)\n";
    d += "  \"{(join firsts \"+\")}:{(length parts)}:{" + interpolated([&] { return strExpr(scope, 2); }) +
         "}:{(upper s)}\"\n";
    return {"strings", d, "(" + p + "text " + textLiteral() + " " + smallInt() + ")"};
  }

  // A text read one character at a time: each character sliced out, its
  // case changed, appended to a text that grows in its one holder (which
  // starts as one character) and to a vector; the same characters sliced
  // and changed again afterwards.
  Piece characters(const std::string& p) {
    std::string d = "def " + p + "chars [s: String i: Int out: String seen: Vector[String]] -> Vector[String]\n"
                    "  if (>= i (length s))\n    [out (join seen \"\") (str (length seen))]\n"
                    "    " + p + "chars s (+ i 1) (concat out (" + std::string(chance(50) ? "upper" : "lower") +
                    " (slice s i (+ i 1)))) (append seen (slice s i (+ i 1)))\n";
    d += "\ndef " + p + "spelled [s: String] -> Vector[String]\n";
    d += "  let start (if (> (length s) 0) (slice s 0 1) \"\")\n";
    d += "  let walked (" + p + "chars s 0 start [])\n";
    d += "  vector.concat walked [start (upper start) (lower start) (slice s 0 (if (> (length s) 0) 1 0))"
         " (join (map upper (split s \"\")) \"-\") s]\n";
    static constexpr std::array<std::string_view, 5> texts = {"\"Hello, World\"", "\"aZ09 ~\"", "\"x\"",
                                                              "\"ünï-Ab\"", "\"\""};
    return {"characters", d, "(" + p + "spelled " + std::string(oneOf(texts)) + ")"};
  }

  // Shapes that meet the known faults, only when their switches are off;
  // otherwise a plain scalar piece.
  Piece faultShapes(const std::string& p, int k) {
    std::vector<int> shapes;
    if (!options_.avoidUntypedGet) shapes.push_back(0);
    if (!options_.avoidBareDict) shapes.push_back(1);
    if (!options_.avoidFloatVectorSorts) shapes.push_back(2);
    // Shapes every road takes: mixed literals whose elements are only shown,
    // values of Any, reduce over Floats from a Float.
    shapes.push_back(3);
    shapes.push_back(4);
    shapes.push_back(5);
    switch (oneOf(shapes)) {
      case 3: return mixedLiterals(p);
      case 4: return anyValues(p);
      case 5: return floatReduce(p);
      case 0: {
        std::string d = "def " + p + "total [xs i]\n  if (>= i (length xs)) 0 (+ (get xs i) (" + p +
                        "total xs (+ i 1)))\n";
        return {"untyped-get", d, "(" + p + "total " + intVector(5) + " 0)"};
      }
      case 1: return {"bare-dict", "", "(assoc (dict) \"k" + std::to_string(k) + "\" " + smallInt() + ")"};
      default: {
        std::string d = "def " + p + "lt [a b]\n  < a b\n\n";
        d += "def " + p + "keep [less? right: Vector[Float] j: Int merged: Vector[Float]] -> Vector[Float]\n";
        d += "  if (>= j (length right))\n    merged\n    if (less? (get right j) 2.0)\n      " + p +
             "keep less? right (+ j 1) (append merged (get right j))\n      " + p + "keep less? right (+ j 1) merged\n";
        return {"float-vector", d, "(" + p + "keep " + p + "lt " + floatVector(4) + " 0 [])"};
      }
    }
  }

  // A literal of Ints, Strings and Floats: shown, measured, mapped to texts
  // and taken apart into `str`, never used as one type.
  Piece mixedLiterals(const std::string& p) {
    // An Int and a String first, so that no draw makes it a literal of one type.
    std::string xs = "[" + intLiteral() + " " + textLiteral();
    for (int i = pick(4); i > 0; --i) {
      xs += " ";
      switch (pick(3)) {
        case 0: xs += intLiteral(); break;
        case 1: xs += textLiteral(); break;
        default: xs += std::string(oneOf(kFloats));
      }
    }
    xs += "]";
    // Ints and Floats together are Numbers, which arithmetic takes.
    std::string ns = "[" + intLiteral() + " " + std::string(oneOf(kFloats)) + (chance(50) ? " " + smallInt() : "") + "]";
    std::string d = "def " + p + "mixed [n: Int] -> Vector[String]\n  let xs (append " + xs + " n)\n  let ns " + ns + "\n";
    // The elements of Ints and Strings are checked where they are used, at
    // run time: the Int and the String each where its type is asked, or
    // (sometimes) one where the other is, which stops the run.
    std::string used = "(+ n (first xs)) (concat \"<\" (get xs 1)) (" + p + "twice (first xs))";
    if (chance(15))
      used += chance(50) || options_.avoidConcatOfMixedElement ? " (* (get xs 1) 2)" : " (concat \"<\" (first xs))";
    d += "  [(str xs) (str (length xs)) (join (map str xs) \"|\") (str (get xs 1)) (str (first xs)) (str (get xs (- (length xs) 1)))"
         " (str (+ n (get ns 0))) (str (* (get ns 1) 2)) (str (- (first ns) (get ns (- (length ns) 1))))"
         " (str [" + used + "])]\n";
    d += "\ndef " + p + "twice [k: Int] -> Int\n  * k 2\n";
    return {"mixed-literal", d, "(" + p + "mixed " + smallInt() + ")"};
  }

  // Parameters of Any given Ints, Strings, vectors and records; results of
  // Any whose branches keep one type.
  Piece anyValues(const std::string& p) {
    T t = scalarType();
    std::vector<Var> scope = {{"n", T::Int}};
    std::string d = "def " + p + "shown [x: Any] -> String\n  concat \"<\" (str x) \">\"\n\n";
    d += "def " + p + "same [x: Any] -> Any\n  x\n\n";
    d += "def " + p + "pick [n: Int] -> Any\n  if (> n 0)\n    " + exprOf(t, scope, 2) + "\n    " + exprOf(t, scope, 2) +
         "\n";
    // A written Any result is its callers' contract: branches of a record
    // and a Result.
    const std::string box = "Box" + p.substr(1, p.size() - 2);
    d += "\nrecord " + box + "\n  value: Int\n\n";
    d += "def " + p + "boxed [n: Int] -> Any\n  " + box + "\n    :value n\n\n";
    d += "def " + p + "either [n: Int] -> Any\n  if (> n 0)\n    " + p + "boxed n\n    Ok n\n";
    std::string out = "[(" + p + "shown (" + p + "either " + smallInt() + ")) (" + p + "shown " + intLiteral() + ") (" +
                      p + "shown " + textLiteral() + ") (" + p + "shown " +
                      intVector(3) + ") (" + p + "shown (" + p + "same " + floatVector(2) + ")) (" + p + "shown (" + p +
                      "pick " + smallInt() + ")) (str (" + p + "pick " + smallInt() + "))]";
    return {"any-values", d, out};
  }

  // reduce over Floats from a Float start, by a builtin and by a closure.
  Piece floatReduce(const std::string& p) {
    auto floats = [&](int most) {
      for (;;) {
        std::string v = floatVector(most);
        if (!options_.avoidFloatReduceOverflow || v.find("e308") == std::string::npos) return v;
      }
    };
    std::string d = "def " + p + "sum [xs: Vector[Float] k: Float] -> Float\n" +
                    closure("add", "acc x", "+ acc (* x k)") + "  reduce add " + std::string(oneOf(kFloats)) + " xs\n";
    return {"float-reduce", d,
            "[(" + p + "sum " + floats(4) + " " + std::string(oneOf(kFloats)) + ") (reduce + 0.0 " + floats(4) +
                ") (reduce * 1.0 " + floats(3) + ")]"};
  }

  // A gui application with a record or dictionary model, a variant of
  // messages and a script of them.
  // A draw of the session's own shape: from the fault's stream in the
  // fault mode, so that the seed's session stays what it is around it.
  int decide(int n) { return fault_ ? pickName(n) : pick(n); }
  bool sessionFault(FaultKind kind) const { return fault_ && *fault_ == kind; }

  // The app block's start line: a message the update takes (sometimes, and
  // always for the Sessions kind), or for StartFailure one whose arm fails.
  // A valid one never fails (no arithmetic that may overflow): every road
  // starts the application before it answers.
  std::string startLine(const std::string& valid, const std::string& failing) {
    if (sessionFault(FaultKind::StartFailure)) return "    start " + failing + "\n";
    if (sessionFault(FaultKind::Sessions) || (!fault_ && chance(30))) return "    start " + valid + "\n";
    return "";
  }
  // An update arm that fails when its message comes: an index past the
  // end of a vector the model starts empty, or a division by zero.
  std::string failingTerm(const std::string& items, const std::string& count) {
    if (decide(2) == 0) return "(get " + items + " (+ n " + std::to_string(decide(3)) + "))";
    return "(/ " + count + " (- n n))";
  }
  // The view's buttons: messages of the update (and for EventMessage one
  // event given a String or a number, which names no message).
  std::string buttons() {
    std::string b;
    if (sessionFault(FaultKind::EventMessage)) {
      // A String is a message (update gets its text); these are none, or
      // a message of the wrong shape for its event, or an action of the
      // wrong arity.
      static constexpr std::array<std::string_view, 10> wrong = {
          "    button :on-click 3 \"go\"\n",     "    button :on-click 2.5 \"go\"\n",
          "    button :on-click true \"go\"\n",  "    button :on-click [1] \"go\"\n",
          "    button :on-click -1 \"go\"\n",    "    button :on-click Rename \"go\"\n",
          "    input :on-input \"typed\"\n",     "    input :on-input Reset\n",
          "    input :on-input 7\n",             "    button :on-click step \"go\"\n"};
      b += std::string(wrong[static_cast<size_t>(decide(static_cast<int>(wrong.size())))]);
    }
    if (sessionFault(FaultKind::Sessions) || decide(2) == 0) b += "    button :on-click Reset \"reset\"\n";
    if (sessionFault(FaultKind::Sessions) || decide(3) == 0) b += "    button :on-click Drop \"drop\"\n";
    // A constructor filled by the input's value, a message with its
    // payload, an action of the model.
    if (sessionFault(FaultKind::Sessions) || decide(3) == 0) b += "    input :on-input Rename\n";
    if (sessionFault(FaultKind::Sessions) || decide(3) == 0) b += "    button :on-click (Rename \"x\") \"x\"\n";
    if (sessionFault(FaultKind::Sessions) || decide(3) == 0) b += "    button :on-click unchanged \"same\"\n";
    return b;
  }

  GeneratedProgram session() {
    // A gui session for an event's fault: terminal views have no events.
    if (chance(35) && !sessionFault(FaultKind::EventMessage)) return terminalSession();
    GeneratedProgram out;
    out.pieces = {"session"};
    if (decide(4) == 0) return textSession();
    const bool record = chance(60);
    const bool typed = record && (options_.avoidUntypedWith || chance(60));
    const bool boom = sessionFault(FaultKind::StartFailure);
    if (boom) out.pieces.push_back("fault:start-failure");
    if (sessionFault(FaultKind::EventMessage)) out.pieces.push_back("fault:event-message");
    std::string t = std::string("variant Msg\n  Add n: Int\n  Rename text: String\n  Reset\n  Drop\n") +
                    (boom ? "  Boom n: Int\n" : "") + "\n";
    std::string m = typed ? "model: Model" : "model";
    std::vector<Var> add = {{"n", T::Int}};
    std::vector<Var> rename = {{"text", T::Str}};
    if (record) {
      t += "record Model\n  count: Int\n  name: String\n  items: Vector[Int]\n\n";
      t += "app generated\n  gui\n    init boot\n    update step\n    view show\n" +
           startLine(decide(2) ? "Drop" : "(Rename " + textLiteral() + ")", "(Boom " + std::to_string(decide(4)) + ")") + "\n";
      t += "def boot [] -> Model\n  Model\n    :count " + smallInt() + "\n    :name \"\"\n    :items []\n\n";
      t += "def step [" + m + " message: Msg]" + (typed ? " -> Model" : "") + "\n  match message\n";
      t += "    Add n\n      with model\n        :count (+ model.count " + intExpr(add, 2) +
           ")\n        :items (append model.items n)\n";
      t += "    Rename text\n      with model\n        :name (concat model.name " + strExpr(rename, 1) + ")\n";
      t += "    Reset\n      with model\n        :count " + smallInt() + "\n";
      t += "    Drop\n      with model\n        :items (if (empty? model.items) [] (rest model.items))\n";
      if (boom) t += "    Boom n\n      with model\n        :count " + failingTerm("model.items", "model.count") + "\n";
      // The view names the script, so that the compiled module keeps it.
      t += "\ndef show [" + m + "]\n  div\n    p (str model.count)\n    p model.name\n    p (str (script (script-length 0)))\n" +
           buttons() + "\n";
    } else {
      t += "app generated\n  gui\n    model\n      :count " + smallInt() +
           "\n      :name \"\"\n      :items []\n    update step\n    view show\n" +
           startLine(decide(2) ? "Reset" : "(Rename " + textLiteral() + ")", "(Boom " + std::to_string(decide(4)) + ")") +
           "\n";
      t += "def step [model message: Msg]\n  match message\n";
      t += "    Add n\n      assoc (assoc model \"count\" (+ (get model \"count\") " + intExpr(add, 2) +
           ")) \"items\" (append (get model \"items\") n)\n";
      t += "    Rename text\n      assoc model \"name\" (concat (get model \"name\") " + strExpr(rename, 1) + ")\n";
      t += "    Reset\n      assoc model \"count\" " + smallInt() + "\n";
      t += "    Drop\n      assoc model \"items\" (vector.concat [] (get model \"items\"))\n";
      if (boom)
        t += "    Boom n\n      assoc model \"count\" " + failingTerm("(get model \"items\")", "(get model \"count\")") +
             "\n";
      t += "\ndef show [model]\n  div\n    p (str (get model \"count\"))\n    p (str (script (script-length 0)))\n" +
           buttons() + "\n";
    }
    // The action of the view's buttons.
    t += "def unchanged [model]\n  model\n\n";
    int length = 1 + pick(8);
    t += "def script-length [z: Int] -> Int\n  + z " + std::to_string(length) + "\n\n";
    t += "def script [i: Int] -> Msg\n";
    std::string chain;
    for (int i = 0; i < length; ++i) {
      std::string msg;
      switch (pick(4)) {
        case 0: msg = "(Add " + intLiteral() + ")"; break;
        case 1: msg = "(Rename " + textLiteral() + ")"; break;
        case 2: msg = "Reset"; break;
        default: msg = "Drop"; break;
      }
      t += std::string(i ? "  elif" : "  if") + " (= i " + std::to_string(i) + ")\n    " + msg + "\n";
    }
    t += "  else\n    Reset\n";
    out.text = std::move(t);
    return out;
  }

  // A gui application whose messages are texts: its buttons send them,
  // its start message is one, its script gives them; update tells them
  // apart by their words.
  GeneratedProgram textSession() {
    GeneratedProgram out;
    out.pieces = {"text-session"};
    const bool typed = options_.avoidUntypedWith || chance(60);
    const bool boom = sessionFault(FaultKind::StartFailure);
    if (boom) out.pieces.push_back("fault:start-failure");
    if (sessionFault(FaultKind::EventMessage)) out.pieces.push_back("fault:event-message");
    std::vector<Var> scope = {{"message", T::Str}};
    const std::string reset = smallInt();
    std::string t = "record Model\n  count: Int\n  name: String\n  items: Vector[Int]\n\n";
    t += "app generated\n  gui\n    init boot\n    update step\n    view show\n" +
         startLine("\"reset\"", "\"boom\"") + "\n";
    t += "def boot [] -> Model\n  Model\n    :count " + smallInt() + "\n    :name \"\"\n    :items []\n\n";
    t += std::string("def step [") + (typed ? "model: Model message: String] -> Model" : "model message]") + "\n";
    t += "  if (= message \"inc\")\n    with model\n      :count (+ model.count " + intExpr({}, 1) + ")\n";
    t += "  elif (= message \"reset\")\n    with model\n      :count " + reset + "\n";
    if (boom) {
      t += std::string("  elif (= message \"boom\")\n    with model\n      :count ") +
           (decide(2) ? "(get model.items (length message))" : "(/ model.count (- (length message) 4))") + "\n";
    }
    t += "  else\n    with model\n      :name (concat model.name " + strExpr(scope, 1) + ")\n\n";
    t += "def show [" + std::string(typed ? "model: Model" : "model") +
         "]\n  div\n    p (str model.count)\n    p model.name\n    p (script (script-length 0))\n";
    if (sessionFault(FaultKind::EventMessage)) {
      static constexpr std::array<std::string_view, 4> notMessages = {"7", "-2.5", "false", "[\"inc\"]"};
      t += "    button :on-click " + std::string(notMessages[static_cast<size_t>(decide(4))]) + " \"go\"\n";
    }
    t += "    button :on-click \"inc\" \"more\"\n";
    if (decide(2) == 0 || sessionFault(FaultKind::Sessions)) t += "    button :on-click \"reset\" \"reset\"\n";
    int length = 1 + pick(8);
    t += "\ndef script-length [z: Int] -> Int\n  + z " + std::to_string(length) + "\n\n";
    t += "def script [i: Int] -> String\n";
    for (int i = 0; i < length; ++i) {
      std::string msg = pick(3) == 0 ? textLiteral() : (pick(2) ? "\"inc\"" : "\"reset\"");
      t += std::string(i ? "  elif" : "  if") + " (= i " + std::to_string(i) + ")\n    " + msg + "\n";
    }
    t += "  else\n    \"inc\"\n";
    out.text = std::move(t);
    return out;
  }

  // A tui application fed keys through the machine's recorded
  // transitions; its `keys` function gives them.
  GeneratedProgram terminalSession() {
    GeneratedProgram out;
    out.pieces = {"terminal-session"};
    std::vector<Var> scope = {{"n", T::Int}};
    const bool boom = sessionFault(FaultKind::StartFailure);
    if (boom) out.pieces.push_back("fault:start-failure");
    // A start message is a text, which update tells from a key's event
    // before it reads the key.
    std::string start = startLine("\"go\"", "\"boom\"");
    std::string t = "app generated\n  tui\n    model\n      :count " + smallInt() +
                    "\n      :last \"\"\n    update step\n    view show\n" + start + "\n";
    if (!start.empty()) {
      t += "def step [model event]\n  if (= event " + std::string(boom ? "\"boom\"" : "\"go\"") + ")\n";
      if (boom) t += "    assoc model \"count\" (/ (get model \"count\") (- (length event) 4))\n";
      else t += "    assoc model \"last\" \"go\"\n";
      t += "    step-key model event\n\n";
      t += "def step-key [model event]\n  let key (get event \"key\")\n  let n (get model \"count\")\n";
    } else {
      t += "def step [model event]\n  let key (get event \"key\")\n  let n (get model \"count\")\n";
    }
    t += "  if (= key \"a\")\n    assoc model \"count\" " + intExpr(scope, 2) + "\n";
    t += "    if (= key \"b\")\n      assoc model \"last\" (concat (get model \"last\") key (str n))\n";
    t += "      assoc (assoc model \"count\" " + smallInt() + ") \"last\" (upper key)\n\n";
    t += "def show [model]\n  terminal 30 4\n    text 0 0 (str (get model \"count\")) \"green\"\n"
         "    text 0 1 (get model \"last\") \"yellow\"\n    text 0 2 (keys 0) \"white\"\n\n";
    static constexpr std::array<std::string_view, 4> letters = {"a", "b", "x", "a"};
    std::string keys;
    for (int i = 1 + pick(8); i > 0; --i) keys += oneOf(letters);
    t += "def keys [z: Int] -> String\n  if (= z 0) \"" + keys + "\" \"\"\n";
    out.text = std::move(t);
    return out;
  }

  std::mt19937 rng_;
  GeneratorOptions options_;
  bool interpolating_ = false;
  std::optional<FaultKind> fault_;
  std::mt19937 faultRng_;
};

}  // namespace

GeneratedProgram generateProgram(uint64_t seed, const GeneratorOptions& options) {
  return Generator(seed, options).program();
}

GeneratedProgram generateFaultProgram(uint64_t seed, FaultKind kind, const GeneratorOptions& options) {
  return Generator(seed, kind, options).program();
}

std::string faultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::ArgumentType: return "argument-type";
    case FaultKind::ReturnType: return "return-type";
    case FaultKind::LetType: return "let-type";
    case FaultKind::UnknownName: return "unknown-name";
    case FaultKind::UnknownField: return "unknown-field";
    case FaultKind::MissingField: return "missing-field";
    case FaultKind::FieldTwoValues: return "field-two-values";
    case FaultKind::Arity: return "arity";
    case FaultKind::MissingMethod: return "missing-method";
    case FaultKind::ArmWithoutPayload: return "arm-without-payload";
    case FaultKind::ConditionType: return "condition-type";
    case FaultKind::BranchTypes: return "branch-types";
    case FaultKind::CallNonFunction: return "call-non-function";
    case FaultKind::ReservedCase: return "reserved-case";
    case FaultKind::FunctionShape: return "function-shape";
    case FaultKind::QuestionNonResult: return "question-non-result";
    case FaultKind::TagNames: return "tag-names";
    case FaultKind::BuiltinNames: return "builtin-names";
    case FaultKind::AliasNames: return "alias-names";
    case FaultKind::MixedElement: return "mixed-element";
    case FaultKind::AnyBranches: return "any-branches";
    case FaultKind::WideningReduce: return "widening-reduce";
    case FaultKind::EventMessage: return "event-message";
    case FaultKind::StartFailure: return "start-failure";
    case FaultKind::Sessions: return "sessions";
    case FaultKind::InlineForm: return "inline-form";
  }
  return "unknown";
}

namespace {

template <class Options>
auto* avoidSwitch(Options& o, FaultKind kind) {
  switch (kind) {
    case FaultKind::ArgumentType: return &o.avoidArgumentType;
    case FaultKind::ReturnType: return &o.avoidReturnType;
    case FaultKind::LetType: return &o.avoidLetType;
    case FaultKind::UnknownName: return &o.avoidUnknownName;
    case FaultKind::UnknownField: return &o.avoidUnknownField;
    case FaultKind::MissingField: return &o.avoidMissingField;
    case FaultKind::FieldTwoValues: return &o.avoidFieldTwoValues;
    case FaultKind::Arity: return &o.avoidArity;
    case FaultKind::MissingMethod: return &o.avoidMissingMethod;
    case FaultKind::ArmWithoutPayload: return &o.avoidArmWithoutPayload;
    case FaultKind::ConditionType: return &o.avoidConditionType;
    case FaultKind::BranchTypes: return &o.avoidBranchTypes;
    case FaultKind::CallNonFunction: return &o.avoidCallNonFunction;
    case FaultKind::ReservedCase: return &o.avoidReservedCase;
    case FaultKind::FunctionShape: return &o.avoidFunctionShape;
    case FaultKind::QuestionNonResult: return &o.avoidQuestionNonResult;
    case FaultKind::TagNames: return &o.avoidTagNames;
    case FaultKind::BuiltinNames: return &o.avoidBuiltinNames;
    case FaultKind::AliasNames: return &o.avoidAliasNames;
    case FaultKind::MixedElement: return &o.avoidMixedElement;
    case FaultKind::AnyBranches: return &o.avoidAnyBranches;
    case FaultKind::WideningReduce: return &o.avoidWideningReduce;
    case FaultKind::EventMessage: return &o.avoidEventMessage;
    case FaultKind::StartFailure: return &o.avoidStartFailure;
    case FaultKind::Sessions: return &o.avoidSessions;
    case FaultKind::InlineForm: return &o.avoidInlineForm;
  }
  return &o.avoidTagNames;
}

}  // namespace

bool FaultOptions::avoids(FaultKind kind) const { return *avoidSwitch(*this, kind); }
void FaultOptions::set(FaultKind kind, bool avoid) { *avoidSwitch(*this, kind) = avoid; }

bool faulty(FaultKind kind) {
  return kind != FaultKind::TagNames && kind != FaultKind::BuiltinNames && kind != FaultKind::AliasNames &&
         kind != FaultKind::Sessions;
}

bool sessionKind(FaultKind kind) {
  return kind == FaultKind::EventMessage || kind == FaultKind::StartFailure || kind == FaultKind::Sessions;
}

}  // namespace tavrine::differential
