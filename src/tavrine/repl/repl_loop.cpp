// The loop over lines: colon commands, entries of one line, entries that
// go on until a blank line, and record literals that go on while their
// lines are indented.
#include <string>
#include <vector>

#include "support/unicode.h"
#include "tavrine/repl/repl.h"
#include "tavrine/repl/repl_lines.h"

namespace tavrine::repl {

namespace {

constexpr std::string_view kBanner = "Tavrine REPL. Enter :help for commands.\n";
constexpr std::string_view kPrompt = "tavrine> ";
constexpr std::string_view kContinuation = "... ";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

Result<bool> handleREPLCommand(vmREPL& state, std::string_view command, const ReplOutput& output) {
  if (command == ":q" || command == ":quit") return true;
  Result<void> written;
  if (command == ":help") {
    written = output(":help  :source  :reset  :quit\n");
  } else if (command == ":reset") {
    state.kept.clear();
    written = output("ok\n");
  } else if (command == ":source") {
    written = output(state.kept.empty() ? std::string_view("(empty)\n") : std::string_view(state.kept));
  } else {
    written = output("unknown command " + std::string(command) + "\n");
  }
  if (!written) return std::unexpected(written.error());
  return false;
}

Result<void> submitREPL(vmREPL& state, std::string_view entry, const ReplOutput& output) {
  SubmitResult result = state.Submit(entry);
  if (!result.diagnostics.empty()) {
    std::string text;
    for (const phase0::Diagnostic& d : result.diagnostics) {
      text += d.code;
      text += ' ';
      text += std::to_string(d.primary.start.line);
      text += ':';
      text += std::to_string(d.primary.start.column);
      text += ' ';
      text += d.message;
      text += '\n';
    }
    return output(text);
  }
  if (result.text.empty()) return {};
  return output(result.text + "\n");
}

Result<void> runREPL(int input, const ReplOutput& output, bool interactive, bytecode::Host* host) {
  vmREPL state;
  state.host = host;
  LineReader lines(input);
  if (interactive) {
    if (auto w = output(std::string(kBanner) + std::string(kPrompt)); !w) return w;
  }
  std::vector<std::string> pending;
  Continuation continuation = Continuation::None;
  auto prompt = [&](std::string_view text) -> Result<void> { return interactive ? output(text) : Result<void>(); };
  auto submitPending = [&]() -> Result<void> {
    std::string entry = joined(pending);
    pending.clear();
    continuation = Continuation::None;
    return submitREPL(state, entry, output);
  };

  for (;;) {
    auto line = lines.next();
    if (!line) return std::unexpected(line.error());
    if (!*line) break;
    const std::string_view trimmed = unicode::trimSpace(**line);
    // A command begins at the line's first column while an entry waits for
    // more lines: the entry is ended first, so no entry ever swallows
    // `:quit`. An indented ":" line is the entry's (a record's field).
    const bool command = !trimmed.empty() && trimmed.front() == ':' && (pending.empty() || (*line)->front() == ':');
    // A record literal goes on while its lines are indented; the first
    // line at the left margin begins the next entry.
    const bool endsIndented = continuation == Continuation::WhileIndented && !trimmed.empty() &&
                              (*line)->front() != ' ' && (*line)->front() != '\t';
    if (!pending.empty() && (command || endsIndented)) {
      if (auto s = submitPending(); !s) return s;
    }
    if (command) {
      auto ends = handleREPLCommand(state, trimmed, output);
      if (!ends) return std::unexpected(ends.error());
      if (*ends) return {};
      if (auto w = prompt(kPrompt); !w) return w;
      continue;
    }
    if (!trimmed.empty()) {
      pending.push_back(std::move(**line));
      if (pending.size() == 1) continuation = replContinuation(pending.front(), state.kept);
      if (continuation == Continuation::None) {
        if (auto s = submitPending(); !s) return s;
      }
      if (auto w = prompt(continuation != Continuation::None ? kContinuation : kPrompt); !w) return w;
      continue;
    }
    if (!pending.empty()) {
      if (auto s = submitPending(); !s) return s;
    }
    if (auto w = prompt(kPrompt); !w) return w;
  }
  if (!pending.empty()) return submitPending();
  return {};
}

}  // namespace tavrine::repl
