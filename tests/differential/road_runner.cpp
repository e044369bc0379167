/*
 * Compiles one program along several roads and brings each outcome into the same form, a verdict
 * and a first fault, so that plain string comparison can tell whether the roads agree. roadAnswers
 * picks the roads by isSession, and fromDiagnostics, fromChain and started turn what each road
 * returns into a RoadAnswer. compareAnswers then measures the answers against the first one, which
 * roadAnswers makes the answer of `check`. The comparison rests on one spelling of places: a fault
 * in the entry loses its path, whichever road reported it.
 */
#include "differential/road_runner.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "appvm/html.h"
#include "appvm/session.h"
#include "bytecode/vm/prepare.h"
#include "language/service.h"
#include "support/cancel.h"
#include "tavrine/roads/compile_chains.h"

namespace tavrine::differential {

namespace {

// The key of the program in the file map, the entry given to every road and the prefix
// withoutEntry strips; the three must stay the same text, or equal faults would compare as
// different.
constexpr const char* kEntry = "main.tvn";

// A place in the entry is written without its path, one elsewhere (a
// standard module's line) with it.
std::string placed(const std::string& path, int64_t line, int64_t column, const std::string& message) {
  std::string where = std::to_string(line) + ":" + std::to_string(column) + ": " + message;
  return path.empty() || path == kEntry ? where : path + ":" + where;
}

// A compile chain's error text, "main.tvn:8:3: message", as a place.
std::string withoutEntry(std::string text) {
  const std::string prefix = std::string(kEntry) + ":";
  // Only a leading entry path goes: "main.tvn:8:3: message" becomes "8:3: message", as placed
  // writes it, while "std/sort.tvn:12:3: ..." keeps its path.
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

RoadAnswer fromDiagnostics(std::string road, const std::vector<phase0::Diagnostic>& diagnostics) {
  RoadAnswer answer{std::move(road)};
  // Any diagnostic at all counts as a refusal, and only the front one is kept, so the order the
  // language service gives them in decides the first fault.
  answer.accepted = diagnostics.empty();
  if (!diagnostics.empty()) {
    const phase0::Diagnostic& d = diagnostics.front();
    answer.first = placed(d.path, d.primary.start.line, d.primary.start.column, d.message);
  }
  return answer;
}

template <class Compiled>
RoadAnswer fromChain(std::string road, const Compiled& compiled) {
  RoadAnswer answer{std::move(road)};
  answer.accepted = compiled.has_value();
  if (!compiled) {
    // The chains' error types differ: one with a text() is read through it, another through its
    // message field. The test works at compile time because Compiled is a template parameter, so
    // the branch not taken need not compile.
    if constexpr (requires { compiled.error().text(); }) answer.first = withoutEntry(compiled.error().text());
    else answer.first = withoutEntry(compiled.error().message);
  }
  return answer;
}

// A desktop or terminal application started as `run` starts it outside a
// console and `render` before it draws: init, the start message, the first
// snapshot (and for render its document). A failure of any is the road's
// refusal, placed as the compile chains place theirs.
template <class Compiled>
RoadAnswer started(std::string road, Compiled compiled, bool document) {
  // `compiled` is passed by reference and only read here, so its module is still there to be moved
  // out below once the answer is known to be accepted.
  RoadAnswer answer = fromChain(std::move(road), compiled);
  if (!answer.accepted) return answer;
  bytecode::Module module = std::move(*compiled);
  if (document) module = bytecode::vm::Prepare(std::move(module));
  auto shared = std::make_shared<const bytecode::Module>(std::move(module));
  // Turns the accepted answer into a refusal and returns a copy of it, so each failing step below
  // can leave at once with its own message.
  auto refuse = [&](const std::string& message) {
    answer.accepted = false;
    answer.first = withoutEntry(message);
    return answer;
  };
  auto session = appvm::New(nullptr, bytecode::DefaultLimits(), shared);
  if (!session) return refuse(session.error().message);
  auto snapshot = (*session)->Snapshot();
  if (!snapshot) return refuse(snapshot.error().message);
  if (document)
    if (auto html = appvm::RenderDocument(*snapshot); !html) return refuse(html.error().message);
  return answer;
}

}  // namespace

bool isSession(const std::string& program) {
  size_t at = program.starts_with("app ") ? 0 : program.find("\napp ");
  if (at == std::string::npos) return false;
  // Searching from at + 1 steps over the newline that matched before "app ", and so finds the end
  // of the app line itself.
  size_t line = program.find('\n', at + 1);
  if (line == std::string::npos) return false;
  std::string_view next = std::string_view(program).substr(line + 1);
  // The surface has to stand on the line right after the app line, as a whole word: "  gui"
  // followed by a newline, a space or the end of the text counts, "  guix" does not.
  for (std::string_view surface : {"  gui", "  tui"})
    if (next.starts_with(surface) && (next.size() == surface.size() || next[surface.size()] == '\n' ||
                                      next[surface.size()] == ' '))
      return true;
  return false;
}

// roadAnswers writes these names again as it pushes its answers, so a road added or moved there
// has to change here too, and likewise for the session list.
std::vector<std::string> roadNames() { return {"check", "editor", "run", "artifact", "test"}; }
std::vector<std::string> sessionRoadNames() { return {"check", "editor", "run", "artifact", "render"}; }

std::string asTestModule(const std::string& program) {
  // The app block's lines stay as blank lines, so that every place in the
  // program is where the other roads see it.
  std::string text = program;
  size_t at = text.starts_with("app ") ? 0 : text.find("\napp ");
  if (at != std::string::npos) {
    size_t line = at == 0 ? 0 : at + 1;
    size_t end = text.find('\n', line);
    while (end != std::string::npos && end + 1 < text.size() && text[end + 1] == ' ') end = text.find('\n', end + 1);
    if (end == std::string::npos) end = text.size();
    std::string lines(static_cast<size_t>(std::count(text.begin() + static_cast<long>(line),
                                                     text.begin() + static_cast<long>(end), '\n')), '\n');
    text.replace(line, end - line, lines);
  }
  if (!text.ends_with("\n")) text += "\n";
  // The test goes after the program, so it moves none of the program's lines.
  return text + "\nuse \"std/testing.tvn\"\n\ntest \"main answers\"\n  let response (main [])\n"
                "  testing.is-true (>= response.exit-code 0)\n";
}

std::vector<RoadAnswer> roadAnswers(const std::string& program) {
  std::vector<RoadAnswer> answers;
  const std::map<std::string, std::string> files = {{kEntry, program}};
  answers.push_back(fromDiagnostics("check", language::ProjectDiagnostics(files, kEntry, true, {})));
  answers.push_back(fromDiagnostics("editor", language::EditorDiagnostics(files, kEntry, true, {})));
  if (isSession(program)) {
    // The roads that start the application; `test` compiles no app.
    answers.push_back(started("run", cmd::compileApplicationContext(std::nullopt, kEntry, files), false));
    answers.push_back(fromChain("artifact", cmd::compileModuleFailure(kEntry, files)));
    answers.push_back(started("render", cmd::compileModuleFailure(kEntry, files), true));
    return answers;
  }
  answers.push_back(fromChain("run", cmd::compileApplicationContext(std::nullopt, kEntry, files)));
  answers.push_back(fromChain("artifact", cmd::compileModuleFailure(kEntry, files)));
  // The changed text keeps the entry's path, so its faults lose the same prefix as those of the
  // other roads.
  const std::map<std::string, std::string> tests = {{kEntry, asTestModule(program)}};
  answers.push_back(fromChain("test", cmd::compileTestsContext(std::nullopt, kEntry, tests)));
  return answers;
}

RoadComparison compareRoads(const std::string& program, bool faulty) {
  return compareAnswers(roadAnswers(program), faulty);
}

// Needs at least one answer, since the first is taken as the reference. Verdicts are compared
// before messages, because first faults can only be held against each other between roads that
// refuse.
RoadComparison compareAnswers(std::vector<RoadAnswer> answers, bool faulty) {
  RoadComparison c;
  c.answers = std::move(answers);
  const RoadAnswer& reference = c.answers.front();
  for (const RoadAnswer& a : c.answers) {
    if (a.accepted != reference.accepted) {
      c.kind = "verdict";
      c.divergence += (c.divergence.empty() ? "" : ", ") + a.road + (a.accepted ? " accepts" : " refuses");
    }
  }
  if (!c.kind.empty()) {
    c.divergence += reference.accepted ? " what check accepts" : " what check refuses";
    // The roads that refuse too may still word the fault otherwise.
    std::string wording;
    // Runs only to some effect when check refuses. If run accepts and test refuses in other words,
    // the line reads "run accepts what check refuses; test word it otherwise".
    for (const RoadAnswer& a : c.answers)
      if (!reference.accepted && !a.accepted && a.first != reference.first)
        wording += (wording.empty() ? "" : ", ") + a.road;
    if (!wording.empty()) c.divergence += "; " + wording + " word it otherwise";
    return c;
  }
  if (!reference.accepted) {
    for (const RoadAnswer& a : c.answers) {
      if (a.first != reference.first) {
        c.kind = "message";
        c.divergence += (c.divergence.empty() ? "" : ", ") + a.road;
      }
    }
    if (!c.kind.empty()) {
      c.divergence += " word the first fault otherwise than check";
      return c;
    }
    // All roads refuse in the same words here: for a faulty program that is the wanted outcome and
    // `kind` stays empty, for a valid one it is a divergence.
    if (!faulty) {
      c.kind = "refused";
      c.divergence = "every road refuses a valid program";
    }
    return c;
  }
  if (faulty) {
    c.kind = "missed";
    c.divergence = "every road accepts a program with a fault";
  }
  return c;
}

std::string RoadComparison::describe() const {
  std::string out;
  for (const RoadAnswer& a : answers) out += a.road + ": " + (a.accepted ? "accepted" : "refused " + a.first) + "\n";
  return out;
}

}  // namespace tavrine::differential
