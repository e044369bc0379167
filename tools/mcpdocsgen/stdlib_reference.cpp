// docs/stdlib.md, the reference of the standard library, made from the
// modules themselves: each module's opening comment and, for every
// declaration it offers, the declaration's first line and the comment
// above it. A test keeps the committed page equal to what this makes, so
// the reference and the corpus's symbols say the same.
#include <set>

#include "corpus_builder.h"
#include "phase0/modules/exports.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"

namespace tavrine::mcpdocsgen {

namespace {

// Opens with the front matter directly after the delimiter, so that "---" is the page's first
// line. The generated page lies under docs/ and is read back as a document, so it needs the six
// fields requireFields asks for. Being a raw string, the text must not contain a closing
// parenthesis directly followed by a double quote, which would end it.
constexpr std::string_view kPreamble = R"(---
slug: stdlib
title: The standard library
kind: standard-library
version: phase0
authority: generated
lifecycle: implemented
---
# The standard library

The standard modules are written in the language and carried inside the
command as source text. Each is imported by its path under `std/`, and
its declarations are named through the module's last path element:

```tvn
use "std/strings.tvn"

strings.capitalize "word"
```

```output
"Word"
```

A module lists what it offers in its `export` form; everything else is
private to it. Modules that reach the outside world (files, storage,
processes, time, the database, the model) do it through host tasks: each
call gives a `Result`, `Ok` with the answer or `Error` with the host's
message, and needs the application's capability.

Two things the modules do not offer. `<` and the other comparisons take
Numbers, and no builtin compares Strings, so `sort.ascending` of Strings
stops at run time. The nearest way is `sort.using` with an ordering of
your own, such as one by each character's place in an alphabet:

```tvn
use "std/sort.tvn"

const alphabet " abcdefghijklmnopqrstuvwxyz"

# A character's place in the alphabet; any other character comes last.
def rank [c: String] -> Int
  length (first (split alphabet c))

# Whether a comes before b, their first i characters being the same.
def before-from? [a: String b: String i: Int] -> Bool
  if (>= i (length b))
    false
    if (>= i (length a))
      true
      before-at? a b i

def before-at? [a: String b: String i: Int] -> Bool
  let x (rank (slice a i (+ i 1)))
  let y (rank (slice b i (+ i 1)))
  if (= x y)
    before-from? a b (+ i 1)
    < x y

def before? [a: String b: String] -> Bool
  before-from? a b 0

sort.using before? ["pear" "apple" "fig" "app"]
```

```output
["app","apple","fig","pear"]
```

And `std/math.tvn` gives no NaN or infinity: `math.sqrt` of a negative
number, `math.log` of 0 and every other result that would not be finite
stop the run ("math.sqrt result is not finite"), so test an input that
may be out of range before the call.

This page is generated from the modules' own comments
(`tavrine_mcpdocsgen --stdlib-reference docs/stdlib.md`); the agent server
and this page show the same summaries. The editor's hover shows a
declaration's signature, not its summary.
)";

// Works on single lines, so "\n" is not among the blanks; "\r" is, which drops the rest of a CRLF
// ending.
std::string trimmed(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t\r") - b + 1));
}

// A table cell: its bars escaped, so a summary cannot split the row.
std::string cell(std::string_view text) {
  // "a|b" becomes "a\|b".
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// The comment lines at the top of a module, joined as one paragraph.
std::string openingComment(const std::vector<std::string_view>& lines) {
  // Ends at the first line that does not start with "#", a blank one included, so a module that
  // begins with a blank line or with code has no introduction. A comment standing directly above
  // the first declaration serves both as introduction and as that declaration's summary.
  std::string out;
  for (std::string_view line : lines) {
    const std::string text = trimmed(line);
    if (!text.starts_with("#")) break;
    const std::string words = trimmed(std::string_view(text).substr(text.find_first_not_of('#')));
    if (words.empty()) continue;
    out += (out.empty() ? "" : " ") + words;
  }
  return out;
}

// The heads that get a row in the reference. The list is narrower than the one moduleSymbols uses:
// `view` and `syntax-rule` forms are symbols in the corpus but have no row here.
const std::set<std::string_view>& declarationHeads() {
  static const std::set<std::string_view> heads = {"def", "async", "intrinsic", "const", "record",
                                                   "variant", "protocol", "macro"};
  return heads;
}

// One row of a module's table. The strings are still unescaped; stdlibReference puts them through
// cell() when it writes the row.
struct Offered {
  std::string name, signature, summary;
};

// What a module offers: the declarations its `export` names (every one
// when it has none), at its top level and in its `syntax` blocks, in the
// order they are written.
std::vector<Offered> offered(const phase0::Module& module, const std::vector<std::string_view>& lines) {
  // Flattens the module to one list, the children of a `syntax` block right after the block
  // itself, so later passes need a single loop and keep the written order. Only one level is
  // opened. The pointers lead into `module`, which has to outlive them.
  std::vector<const phase0::Form*> forms;
  for (const phase0::Form& f : module.forms) {
    forms.push_back(&f);
    if (f.Head() == "syntax")
      for (const phase0::Form& child : f.children) forms.push_back(&child);
  }
  // Without a value no export list was read and every declaration counts as offered; an empty set
  // would mean that none is. Names from several `export` forms are added together, and all are
  // gathered before the loop below, so an export may stand after what it names.
  std::optional<std::set<std::string>> exported;
  for (const phase0::Form* f : forms)
    if (f->Head() == "export")
      if (auto names = phase0::parseExports(*f)) {
        if (!exported) exported.emplace();
        exported->insert(names->begin(), names->end());
      }
  std::vector<Offered> out;
  std::set<std::string> seen;
  for (const phase0::Form* f : forms) {
    if (!declarationHeads().contains(f->Head()) || f->terms.size() < 2) continue;
    // In "async def fetch" the terms are async, def and fetch, so the name is at index 2; in "def
    // fetch" it is at index 1.
    const size_t nameTerm = f->Head() == "async" && f->terms.size() >= 3 && f->terms[1].text == "def" ? 2 : 1;
    const std::string& name = f->terms[nameTerm].text;
    // A name declared twice gets one row, from its first declaration.
    if ((exported && !exported->contains(name)) || !seen.insert(name).second) continue;
    const size_t line = static_cast<size_t>(f->span.start.line);
    Offered o{name, line >= 1 && line <= lines.size() ? trimmed(lines[line - 1]) : std::string(), {}};
    std::vector<std::string> comment;
    for (size_t l = line; l >= 2; --l) {
      const std::string text = trimmed(lines[l - 2]);
      if (!text.starts_with("#")) break;
      comment.insert(comment.begin(), trimmed(std::string_view(text).substr(text.find_first_not_of('#'))));
    }
    for (const std::string& c : comment) o.summary += (o.summary.empty() ? "" : " ") + c;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

// Appends one section per module to the preamble, in the order the module paths are listed. A
// module with no source or one that does not parse is left out entirely, heading included. The
// result depends only on the built-in sources, so equal sources give an equal page.
std::string stdlibReference() {
  std::string page(kPreamble);
  for (std::string_view path : phase0::StandardModulePaths()) {
    auto source = phase0::StandardModuleSource(path);
    if (!source || source->empty()) continue;
    const phase0::ParseResult parsed = phase0::Parse(*source);
    if (!parsed.module) continue;
    const auto lines = knowledge::ContentLines(*source);
    page += "\n## " + std::string(path) + "\n\n";
    // A module without an opening comment goes straight from heading to table, with no empty
    // paragraph between.
    if (std::string intro = openingComment(lines); !intro.empty()) page += intro + "\n\n";
    page += "| name | declaration | summary |\n|---|---|---|\n";
    // Each part is escaped on its own, because a bar splits a table row even inside backquotes;
    // the bars that shape the row are added afterwards.
    for (const Offered& o : offered(*parsed.module, lines))
      page += "| `" + cell(o.name) + "` | `" + cell(o.signature) + "` | " + cell(o.summary) + " |\n";
  }
  return page;
}

}  // namespace tavrine::mcpdocsgen
