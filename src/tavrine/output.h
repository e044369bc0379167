// How the command ends and prints: one JSON object on standard output for a
// structured result, one line on standard error for a failure.
#pragma once

#include <string_view>

#include "support/json_writer.h"

namespace tavrine::cmd {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

std::string_view usageText();

[[noreturn]] void usageExit();
[[noreturn]] void errorExit(std::string_view message);

// Writes bytes to standard output; a write failure is an error exit
// ("write stdout: " and the cause).
void writeStdout(std::string_view text);
// A command-line application's two texts, exactly as it returned them:
// standard output first, then standard error, each checked.
void writeProgramOutput(std::string_view out, std::string_view err);

// Writes the document that `fill` produces to standard output, indented,
// with a final line feed. A failure to encode or write is an error exit.
template <class Fill>
void writeJSON(Fill&& fill) {
  json::Writer w;
  fill(w);
  auto text = w.finish();
  if (!text) errorExit(text.error().message);
  writeStdout(*text + "\n");
}

}  // namespace tavrine::cmd
