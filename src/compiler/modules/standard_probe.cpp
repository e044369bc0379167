/*
 * Compiles a program that only uses the given module, once plainly and once asking for
 * reinference, and merges the two traces into one record. The first run supplies the record and
 * the second both confirms it and adds what its reinference found. Any disagreement in what the
 * runs must share yields nothing.
 */
#include "compiler/modules/standard_probe.h"

#include "compiler/compile.h"

namespace tavrine::compiler {

std::optional<standardProbeRecord> ProbeStandardModule(const std::string& path) {
  const SourceFiles files{{"probe.tvn", "use \"" + path + "\"\n0\n"}};
  standardProbeTrace runs[2];
  for (int i = 0; i < 2; ++i) {
    runs[i].reinfer = i == 1;
    CompileOptions options;
    options.prepareForRunning = false;
    options.probe = &runs[i];
    if (!CompileFiles("probe.tvn", files, options) || runs[i].lowerings != 1) return std::nullopt;
  }
  // Up to the second inference the two runs are one.
  standardProbeRecord& record = runs[0].record;
  const standardProbeRecord& again = runs[1].record;
  if (record.modules != again.modules || record.observed != again.observed ||
      record.functions.size() != again.functions.size())
    return std::nullopt;
  for (size_t i = 0; i < record.functions.size(); ++i) {
    probedFunction& f = record.functions[i];
    const probedFunction& g = again.functions[i];
    if (f.name != g.name || f.references != g.references || f.couldSettle != g.couldSettle || f.settled != g.settled ||
        f.observationFailed != g.observationFailed || f.inferences != g.inferences)
      return std::nullopt;
    f.reinferences = g.reinferences;
    f.replayable = f.replayable && g.replayable;
    f.twice = g.twice;
    // Both runs must agree that a function is replayable; otherwise both results are cleared, not
    // just one.
    if (!f.replayable) f.once = f.twice = {};
  }
  // The record is a reference into runs, so without the move it would be copied.
  return std::move(record);
}

}  // namespace tavrine::compiler
