/*
 * Keeps a record of how standard functions were compiled in a probe run and uses it later in place
 * of lowering them. In a probe, noteProbeFunctions has to come first: it fills the
 * name-to-position table through which the other notes find their entry, and names outside the
 * table are dropped. In an ordinary compilation, planStandardReplay decides once whether the
 * record fits the program, and replayLightFunction then applies one function's trace at a time.
 * Functions refer to one another by position in the record, so the order of its function list must
 * stay as it was noted.
 */
#include "compiler/assembly/standard_replay.h"

#include <algorithm>

#include "compiler/assembly/function_forms.h"
#include "compiler/optimise_hook.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

// The pointer leads into the record's vector, so it holds only until that vector grows or is
// cleared. An unknown name gives null.
probedFunction* standardProbeTrace::function(std::string_view name) {
  auto found = positions.find(name);
  return found == positions.end() ? nullptr : &record.functions[found->second];
}

void noteProbeFunctions(standardProbeTrace& probe, const programCompiler& program,
                        const std::vector<functionForm>& functions) {
  probe.record.modules = program.standardModules;
  probe.record.functions.clear();
  probe.positions.clear();
  for (const functionForm& f : functions) {
    // The size before the push is the index the new entry gets: the third function is stored under
    // 2.
    probe.positions.emplace(f.name, static_cast<uint32_t>(probe.record.functions.size()));
    probe.record.functions.push_back(probedFunction{.name = f.name});
  }
  std::vector<std::string_view> texts;
  // A second pass, because a function may name one that comes later in the list, and its position
  // must already be known.
  for (size_t p = 0; p < functions.size(); ++p) {
    texts.clear();
    shownForm shown(program, *functions[p].form);
    collectPathTexts(functions[p].form->children, texts);
    std::vector<uint32_t>& references = probe.record.functions[p].references;
    for (std::string_view text : texts) {
      auto found = probe.positions.find(text);
      if (found == probe.positions.end()) continue;
      // Repeated mentions are kept once, in the order first met.
      if (std::find(references.begin(), references.end(), found->second) == references.end())
        references.push_back(found->second);
    }
  }
  // A protocol call names the functions of its implementations by their
  // places in the table, and a program may implement a standard protocol:
  // a probe of modules with protocols records nothing to replay.
  probe.refused = !program.protocolMethods.empty();
}

void noteProbeInference(standardProbeTrace& probe, std::string_view name, bool again) {
  if (probedFunction* f = probe.function(name)) ++(again ? f->reinferences : f->inferences);
}

void noteProbeCouldSettle(standardProbeTrace& probe, std::string_view name, bool couldSettle) {
  // The latest note wins here, while the failed and settled marks below are only ever raised.
  if (probedFunction* f = probe.function(name)) f->couldSettle = couldSettle;
}

void noteProbeObservationFailed(standardProbeTrace& probe, std::string_view name) {
  if (probedFunction* f = probe.function(name)) f->observationFailed = true;
}

void noteProbeSettled(standardProbeTrace& probe, std::string_view name) {
  if (probedFunction* f = probe.function(name)) f->settled = true;
}

void noteProbeCalls(standardProbeTrace& probe, std::string_view name,
                    const std::unordered_map<std::string, std::vector<callTypeObservation>>& calls) {
  probedFunction* f = probe.function(name);
  if (!f) return;
  // A later note replaces the earlier calls instead of adding to them, unlike the inference
  // counters.
  f->calls.clear();
  for (const auto& [callee, observations] : calls)
    if (auto at = probe.positions.find(callee); at != probe.positions.end()) f->calls.emplace_back(at->second, observations);
  // The map's order is its hashing's; the record's is the callees'.
  std::sort(f->calls.begin(), f->calls.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void noteProbeEscapes(standardProbeTrace& probe, std::string_view name, const std::set<std::string>& escapes) {
  probedFunction* f = probe.function(name);
  if (!f) return;
  f->escapes.clear();
  // The set iterates by name, so the positions come out in a repeatable order, though not
  // necessarily ascending.
  for (const std::string& e : escapes)
    if (auto at = probe.positions.find(e); at != probe.positions.end()) f->escapes.push_back(at->second);
}

Expected<void> lowerProbedLightFunction(programCompiler& program, const functionForm& f) {
  standardProbeTrace& probe = *program.probe;
  probedFunction* probed = probe.function(f.name);
  lightLoweringTrace trace;
  const size_t before = program.functionCount();
  journalPoolChanges(program, &trace.pool);
  auto lowered = lowerFunction(program, f);
  // The journal points at the local trace, so it is detached before any return, including the one
  // for a failed lowering.
  journalPoolChanges(program, nullptr);
  if (!lowered || !probed) return lowered;
  // Functions added while lowering count as this one's anonymous functions: a table that grows
  // from 40 to 43 gives 3.
  trace.anonymous = static_cast<uint32_t>(program.functionCount() - before);
  bool placeFree = !probe.refused;
  auto placeFreeCode = [&](const bytecode::Function& fn) {
    for (const bytecode::Instruction& in : fn.Code)
      if (in.Op == bytecode::Opcode::PROTOCOL_CALL) return false;
    return true;
  };
  // The function's own place comes from its symbol and is checked separately; the loop after it
  // covers only the places added since.
  placeFree = placeFree && placeFreeCode(program.functionAt(program.symbols.at(f.name).index));
  for (size_t i = before; placeFree && i < program.functionCount(); ++i)
    placeFree = placeFreeCode(program.functionAt(static_cast<uint32_t>(i)));
  probed->replayable = placeFree;
  (probe.reinfer ? probed->twice : probed->once) = std::move(trace);
  return lowered;
}

std::unique_ptr<standardReplayPlan> planStandardReplay(const programCompiler& program,
                                                       const std::vector<functionForm>& functions,
                                                       const std::vector<bool>& light) {
  if (!program.replayStandard || program.probe || program.standardModules.empty()) return nullptr;
  // The probes were lowered with the shipped options.
  const CompileOptions& o = program.options;
  if (!o.optimise || !o.foldConstants || !(o.passes == OptimiserPasses{})) return nullptr;
  bool anyLight = false;
  for (bool l : light) anyLight = anyLight || l;
  if (!anyLight) return nullptr;

  auto plan = std::make_unique<standardReplayPlan>();
  plan->bytes = StandardProbeOf(program.standardModules);
  auto decoded = DecodeStandardProbeWithoutTraces(plan->bytes, plan->traces);
  if (!decoded) return nullptr;
  // The plan takes the record before pointers into it are stored in `replayed`. The function list
  // must not be resized or replaced afterwards.
  plan->record = std::move(*decoded);

  standardProbeRecord& record = plan->record;
  std::unordered_map<std::string_view, uint32_t> positions;
  for (uint32_t i = 0; i < record.functions.size(); ++i) positions.emplace(record.functions[i].name, i);
  std::vector<bool> replayedAt(record.functions.size(), false);
  plan->replayed.assign(functions.size(), nullptr);
  for (size_t p = 0; p < functions.size(); ++p) {
    if (!light[p]) continue;
    auto at = positions.find(functions[p].name);
    // One light function without a replayable entry turns down the whole plan; there is no partial
    // replay.
    if (at == positions.end() || !record.functions[at->second].replayable) return nullptr;
    probedFunction* probed = &record.functions[at->second];
    plan->replayed[p] = probed;
    replayedAt[at->second] = true;
    // Traces share the record's positions, not the program's. Two functions with 5 and 7 changes
    // bring the total to 12.
    plan->poolChanges += plan->traces[at->second].changes;
    plan->inferences += probed->inferences;
    plan->reinferences += probed->reinferences;
    plan->couldSettle = plan->couldSettle || probed->couldSettle;
    plan->settled = plan->settled || probed->settled;
  }

  // The functions the program lowers that a replayed one reaches, directly
  // or through others the program lowers: the probe saw them as they were
  // after the first inference, and so does the program as long as its
  // calls settle nothing of theirs either. Those whose calls could settle
  // something are watched.
  std::vector<bool> seen(record.functions.size(), false);
  // The walk starts from what the replayed functions reference. If replayed A names B and B names
  // C, both B and C are visited, and `seen` ends the walk on cycles.
  std::vector<uint32_t> work;
  for (size_t i = 0; i < record.functions.size(); ++i)
    if (replayedAt[i]) work.insert(work.end(), record.functions[i].references.begin(), record.functions[i].references.end());
  while (!work.empty()) {
    uint32_t i = work.back();
    work.pop_back();
    if (replayedAt[i] || seen[i]) continue;
    seen[i] = true;
    const probedFunction& reached = record.functions[i];
    if (reached.couldSettle) {
      // The probe already settled something of this function, so its record does not show it in
      // the unsettled state that watching relies on.
      if (reached.settled) return nullptr;
      plan->unsettled.insert(reached.name);
    }
    work.insert(work.end(), reached.references.begin(), reached.references.end());
  }
  return plan;
}

// Call only where plan.replays(position) is true, since the entry is dereferenced unchecked. Its
// distance from the start of the record's functions gives the index of its trace.
bool replayLightFunction(programCompiler& program, const functionForm& f, const standardReplayPlan& plan, size_t position,
                         bool twice) {
  const tracePlace& at = plan.traces[static_cast<size_t>(plan.replayed[position] - plan.record.functions.data())];
  // Tested before the pool is touched. Reaching the limit exactly is also declined: with a limit
  // of 100, 97 constants and 3 changes return false, while 96 and 3 go on.
  if (program.constants.size() + at.changes >= bytecode::kMaxConstants) return false;
  // Changes are applied as they are read, interned values through the interning call and the
  // others appended directly, so the pool grows in the trace's order.
  auto anonymous = ReadStandardProbeTrace(plan.bytes, twice ? at.twice : at.once, [&](bool interned, bytecode::Constant value) {
    if (interned) internFoldedConstant(program, value);
    else program.constants.push_back(std::move(value));
  });
  if (!anonymous) return false;
  // Stand-ins that pruning removes unread, valid for the check before it.
  auto standIn = [](std::string name) {
    bytecode::Function fn;
    fn.Name = std::move(name);
    fn.Registers = 1;
    fn.Code.push_back(bytecode::Instruction{bytecode::Opcode::RETURN, 0, 0, 0, 0});
    return fn;
  };
  for (uint32_t i = 0; i < *anonymous; ++i)
    program.addFunction(standIn("$lambda." + std::to_string(program.functionCount())));
  // The named function already has a place in the table, so it is filled there instead of
  // appended, and its index stays valid for whatever refers to it.
  program.setFunction(program.symbols.at(f.name).index, standIn(f.name));
  return true;
}

}  // namespace tavrine::compiler
