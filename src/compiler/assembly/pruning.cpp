/*
 * Shrinks a module to what can be reached. A breadth-first walk from the roots marks functions;
 * the marked ones are moved down in place, and the indices in instructions, protocol descriptors,
 * the entry and the application are rewritten to match. Constants come last, so those named only
 * by removed functions go too, and so descriptors are rewritten while constants still lie where
 * the walk read them. References the walk finds out of range are returned as errors, which lets
 * the rewriting index without checks.
 */
#include "compiler/assembly/pruning.h"

#include <charconv>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace tavrine::compiler {

namespace {

using bytecode::Instruction;
using bytecode::Opcode;
using bytecode::OperandRole;

// Stands in an index map for an item that was dropped.
constexpr uint32_t kUnreached = UINT32_MAX;

// Goes by the operand role in the opcode table. The walk and the renumbering both ask here, so
// they agree on which operands are function indices.
bool namesFunction(const Instruction& in) { return bytecode::opcodeInfo(in.Op).imm == OperandRole::FunctionIndex; }

// The constant an instruction names, when it names one.
std::optional<int64_t> namedConstant(const Instruction& in) {
  if (!bytecode::isOpcode(static_cast<uint8_t>(in.Op))) return std::nullopt;
  // This opcode packs the constant's index with a second value, so the operand cannot be used as
  // an index directly.
  if (in.Op == Opcode::INT_ADD_REMAINDER_TAIL_SELF_3) return bytecode::IntAddRemainderTailSelf3Constant(in.Imm);
  OperandRole role = bytecode::opcodeInfo(in.Op).imm;
  if (role == OperandRole::ConstantIndex) return in.Imm;
  // A negative operand is a marker here and must survive renumbering unchanged.
  if (role == OperandRole::ConstantOrMarker && in.Imm >= 0) return in.Imm;
  return std::nullopt;
}

// Call it only where `namedConstant` gave an index; on another instruction it would overwrite an
// unrelated operand. The packed form keeps its second value.
void renameConstant(Instruction& in, uint32_t index) {
  if (in.Op == Opcode::INT_ADD_REMAINDER_TAIL_SELF_3) {
    in.Imm = bytecode::PackIntAddRemainderTailSelf3(index, bytecode::IntAddRemainderTailSelf3Second(in.Imm));
    return;
  }
  in.Imm = static_cast<int32_t>(index);
}

// Splits at NUL bytes and keeps empty fields, so joining the fields again gives the same text.
// Empty text yields one empty field. The views point into `text`, which must outlive them.
std::vector<std::string_view> descriptorFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t nul = text.find('\0', start);
    fields.push_back(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) return fields;
    start = nul + 1;
  }
}

// Accepts a field only if all of it is an unsigned decimal that fits 32 bits: `12` gives 12, while
// an empty field, `12x`, `-1` and 4294967296 give nothing.
std::optional<uint32_t> decimal(std::string_view field) {
  uint32_t value = 0;
  if (field.empty()) return std::nullopt;
  auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

// Constants told apart as the written module tells them: by kind and by the
// field of that kind, a Float by its bits. Kept constants are found by their
// index in the pool, so a pool of tens of thousands is not copied beside it.
struct keptConstants {
  const std::vector<bytecode::Constant>* pool;

  size_t operator()(uint32_t index) const {
    const bytecode::Constant& c = (*pool)[index];
    size_t h = std::hash<int>()(static_cast<int>(c.Kind));
    size_t field = 0;
    switch (c.Kind) {
      case bytecode::ConstantKind::Bool: field = std::hash<bool>()(c.Bool); break;
      case bytecode::ConstantKind::Int: field = std::hash<int64_t>()(c.Int); break;
      // By bits, 0.0 and -0.0 stay apart, while a NaN matches one of the same bits, which `==`
      // would deny. Hash and equality must both use this reading.
      case bytecode::ConstantKind::Float: {
        uint64_t bits = 0;
        std::memcpy(&bits, &c.Float, sizeof(double));
        field = std::hash<uint64_t>()(bits);
        break;
      }
      case bytecode::ConstantKind::String: field = std::hash<std::string_view>()(c.String); break;
      default: break;
    }
    return h ^ (field + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2));
  }
  bool operator()(uint32_t a, uint32_t b) const {
    const bytecode::Constant& x = (*pool)[a];
    const bytecode::Constant& y = (*pool)[b];
    if (x.Kind != y.Kind) return false;
    switch (x.Kind) {
      case bytecode::ConstantKind::Bool: return x.Bool == y.Bool;
      case bytecode::ConstantKind::Int: return x.Int == y.Int;
      case bytecode::ConstantKind::Float: return std::memcmp(&x.Float, &y.Float, sizeof(double)) == 0;
      case bytecode::ConstantKind::String: return x.String == y.String;
      // Kinds without a case count as carrying no value, so two constants of such a kind are
      // equal.
      default: return true;
    }
  }
};

}  // namespace

// Function indices sit at fields 2, 4, 6 and so on: the fields a, b, 4, c, 9 give 4 and 9. A field
// there that is not a number is skipped.
std::vector<uint32_t> protocolDescriptorTargets(const std::string& descriptor) {
  std::vector<uint32_t> out;
  auto fields = descriptorFields(descriptor);
  for (size_t i = 2; i < fields.size(); i += 2)
    if (auto n = decimal(fields[i])) out.push_back(*n);
  return out;
}

std::string remapProtocolDescriptor(const std::string& descriptor, const std::vector<uint32_t>& newIndex) {
  auto fields = descriptorFields(descriptor);
  std::string out;
  out.reserve(descriptor.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '\0';
    // Must pick the same fields as `protocolDescriptorTargets`. With 4 mapped to 1 and 9 to 3, the
    // fields a, b, 4, c, 9 become a, b, 1, c, 3; fields that are no number or lie past the map are
    // copied as they are.
    auto n = i >= 2 && i % 2 == 0 ? decimal(fields[i]) : std::nullopt;
    if (n && *n < newIndex.size()) out += std::to_string(newIndex[*n]);
    else out.append(fields[i]);
  }
  return out;
}

Result<std::vector<bool>> reachedFunctions(const bytecode::Module& m, std::span<const uint32_t> roots) {
  const size_t count = m.Functions.size();
  std::vector<bool> marked(count, false);
  std::deque<uint32_t> queue;
  auto mark = [&](uint32_t index) -> Result<void> {
    if (index >= count) return fail(fmt::format("compiled function reference {} is out of range", index));
    // The flag is set on queueing, so a function enters the queue at most once and recursive calls
    // cannot keep the walk going.
    if (!marked[index]) {
      marked[index] = true;
      queue.push_back(index);
    }
    return {};
  };
  for (uint32_t root : roots)
    if (auto r = mark(root); !r) return std::unexpected(r.error());
  while (!queue.empty()) {
    uint32_t index = queue.front();
    queue.pop_front();
    for (const Instruction& in : m.Functions[index].Code) {
      if (namesFunction(in)) {
        // Tested before the cast, which would turn -1 into 4294967295 and report that number
        // instead.
        if (in.Imm < 0) return fail(fmt::format("compiled function reference {} is invalid", in.Imm));
        if (auto r = mark(static_cast<uint32_t>(in.Imm)); !r) return std::unexpected(r.error());
      } else if (in.Op == Opcode::PROTOCOL_CALL) {
        if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size())
          return fail(fmt::format("compiled protocol descriptor {} is out of range", in.Imm));
        // Each function the descriptor lists counts as reached, whichever of them the call selects
        // when it runs.
        for (uint32_t target : protocolDescriptorTargets(m.Constants[static_cast<size_t>(in.Imm)].String))
          if (auto r = mark(target); !r) return std::unexpected(r.error());
      }
    }
  }
  return marked;
}

Result<bytecode::Module> pruneUnreachableFunctions(bytecode::Module m) {
  // Without functions there is no valid entry, and the walk would fail on it as a root.
  if (m.Functions.empty()) return m;
  const size_t count = m.Functions.size();
  std::vector<uint32_t> roots{m.Entry};
  if (m.Application) {
    const auto& app = *m.Application;
    roots.insert(roots.end(), {app.Init, app.Update, app.View});
    for (const auto& root : {app.Start, app.Main})
      if (root) roots.push_back(*root);
  }
  auto reached = reachedFunctions(m, roots);
  if (!reached) return std::unexpected(reached.error());
  const std::vector<bool>& marked = *reached;

  size_t kept = 0;
  for (bool b : marked) kept += b;
  if (kept != count) {
    // In place, in order: a second table of a large program's functions
    // beside the first would set the compilation's peak.
    std::vector<uint32_t> newIndex(count, kUnreached);
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!marked[i]) continue;
      newIndex[i] = static_cast<uint32_t>(next);
      // `next` never passes `i`, so a move only lands on a slot already dealt with. With the
      // second of four functions unmarked, the rest get 0, 1 and 2.
      if (next != i) m.Functions[next] = std::move(m.Functions[i]);
      ++next;
    }
    m.Functions.resize(next);
    // Calls may share a descriptor, which must be remapped only once. If functions 1 and 3 of five
    // go, 2 becomes 1 and 4 becomes 2; a second pass would turn that 2 into 1.
    std::unordered_set<int32_t> rewritten;
    for (auto& f : m.Functions) {
      for (Instruction& in : f.Code) {
        if (namesFunction(in)) {
          in.Imm = static_cast<int32_t>(newIndex[static_cast<size_t>(in.Imm)]);
        } else if (in.Op == Opcode::PROTOCOL_CALL && rewritten.insert(in.Imm).second) {
          auto& descriptor = m.Constants[static_cast<size_t>(in.Imm)].String;
          descriptor = remapProtocolDescriptor(descriptor, newIndex);
        }
      }
    }
    // The entry and the application's functions were roots, so each of them has a new index.
    m.Entry = newIndex[m.Entry];
    if (m.Application) {
      bytecode::Application app = *m.Application;
      app.Init = newIndex[app.Init];
      app.Update = newIndex[app.Update];
      app.View = newIndex[app.View];
      if (app.Start) app.Start = newIndex[*app.Start];
      if (app.Main) app.Main = newIndex[*app.Main];
      m.Application = std::move(app);
    }
  }
  // A version past the base was chosen for instructions, which may have
  // gone with the functions that held them.
  if (m.VersionMinor > bytecode::kBaseMinor) m.VersionMinor = bytecode::LeastReadingMinor(m);
  return pruneUnreachableConstants(std::move(m));
}

// Cannot fail: an operand outside the pool marks nothing here and is left unchanged by the
// renumbering.
bytecode::Module pruneUnreachableConstants(bytecode::Module m) {
  if (m.Constants.empty()) return m;
  const size_t count = m.Constants.size();
  std::vector<bool> used(count, false);
  for (const auto& f : m.Functions)
    for (const Instruction& in : f.Code)
      if (auto c = namedConstant(in); c && *c >= 0 && static_cast<size_t>(*c) < count) used[static_cast<size_t>(*c)] = true;

  std::vector<uint32_t> newIndex(count, kUnreached);
  // Each used constant is moved to the next free place first and looked up
  // there: a place at or below the one being read was read already, so a
  // duplicate left in it is overwritten by the next kept constant, or cut.
  const keptConstants by{&m.Constants};
  std::unordered_set<uint32_t, keptConstants, keptConstants> seen(0, by, by);
  seen.reserve(count);
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!used[i]) continue;
    if (next != i) m.Constants[next] = std::move(m.Constants[i]);
    // The move comes first because hashing reads the pool at `next`. For a used pool of a, b, a,
    // c, the second a finds place 0 and `next` stays 2, so c moves there and the indices become 0,
    // 1, 0, 2.
    auto [it, fresh] = seen.insert(static_cast<uint32_t>(next));
    newIndex[i] = *it;
    if (fresh) ++next;
  }
  m.Constants.resize(next);
  // Operands still hold old indices, so they are checked against the old `count`, not the
  // shortened pool. Each must be renamed just once.
  for (auto& f : m.Functions)
    for (Instruction& in : f.Code)
      if (auto c = namedConstant(in); c && *c >= 0 && static_cast<size_t>(*c) < count)
        renameConstant(in, newIndex[static_cast<size_t>(*c)]);
  return m;
}

}  // namespace tavrine::compiler
