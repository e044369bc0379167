/*
 * Turns a probe record into a compact byte string and back, and finds the embedded record that
 * fits a set of standard modules. The writer and the reader mirror each other field for field, so
 * a change to the layout must be made in both, including the least sizes given to count. Reading
 * errors do not stop the reader at once: they clear a flag that the decoders test before they hand
 * out a result. Traces can be decoded with the record, or skipped with their places noted and read
 * one at a time later.
 */
#include "compiler/assembly/probe_record.h"

#include <algorithm>
#include <bit>

#include "bytecode/payload_reader.h"

namespace tavrine::compiler {

namespace {

constexpr std::string_view kProbeMagic = "TVRP";
// The reader accepts this number alone, so a record written with another one is refused whole.
constexpr uint32_t kProbeVersion = 1;
constexpr std::string_view kProbeSuffix = ".replay";

// The values are single bits sharing one byte: a function that is settled and replayable is stored
// as 2 + 8 = 10.
enum probeFlag : uint8_t {
  kCouldSettle = 1,
  kSettled = 2,
  kObservationFailed = 4,
  kReplayable = 8,
  // The second inference's trace is written only when it differs.
  kTwiceDiffers = 16,
};

class probeWriter {
 public:
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    // Highest byte first: 0x01020304 is written as 01 02 03 04. The shift is signed so that the
    // loop can end below zero.
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<uint8_t>(v >> shift));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v >> 32));
    u32(static_cast<uint32_t>(v));
  }
  void text(std::string_view s) {
    // The length goes first, so text may hold any byte: "std" takes 4 + 3 = 7 bytes.
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  void constant(const bytecode::Constant& c) {
    // The reader matches this tag against the plain numbers 0 to 4, so renumbering ConstantKind
    // changes the format.
    u8(static_cast<uint8_t>(c.Kind));
    switch (c.Kind) {
      case bytecode::ConstantKind::Bool: u8(c.Bool ? 1 : 0); break;
      case bytecode::ConstantKind::Int: u64(static_cast<uint64_t>(c.Int)); break;
      // The bits are stored rather than a printed number, so the value comes back exactly, NaN and
      // negative zero included.
      case bytecode::ConstantKind::Float: u64(std::bit_cast<uint64_t>(c.Float)); break;
      case bytecode::ConstantKind::String: text(c.String); break;
      case bytecode::ConstantKind::Nil: break;
    }
  }
  // At least 6 bytes: the kind, a 4-byte length for an empty type name and the flags. The
  // decoder's count(6) relies on this.
  void observation(const callTypeObservation& o) {
    u8(static_cast<uint8_t>(o.kind));
    text(o.typeName);
    u8(static_cast<uint8_t>((o.seen ? 1 : 0) | (o.consistent ? 2 : 0) | (o.typeConsistent ? 4 : 0) |
                            (o.kindConsistent ? 8 : 0)));
  }
  void trace(const lightLoweringTrace& t) {
    u32(t.anonymous);
    u32(static_cast<uint32_t>(t.pool.size()));
    // The smallest step is 2 bytes, the interned flag and the tag of a nil constant, which is the
    // least size walkTrace gives to count.
    for (const poolStep& step : t.pool) {
      u8(step.interned ? 1 : 0);
      constant(step.value);
    }
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Every count is bounded by what is left to read, so a damaged record
// fails instead of allocating.
class probeReader {
 public:
  explicit probeReader(std::string_view bytes) : in_(bytes) {}

  // Once false it stays false. Later reads still return values, so nothing read may be used before
  // this is checked.
  bool ok() const { return ok_; }
  void fail() { ok_ = false; }
  bool done() const { return in_.Len() == 0; }
  uint8_t u8() { return take(in_.ReadByte()); }
  uint32_t u32() { return take(in_.readUint32()); }
  uint64_t u64() { return take(in_.readUint64()); }
  std::string text() { return take(in_.readString()); }
  // Unlike text(), this borrows from the record's bytes, which must outlive the view.
  std::string_view textView() { return take(in_.readStringView()); }
  // A count of items each at least `least` bytes long.
  uint32_t count(size_t least) {
    uint32_t n = u32();
    // With 200 bytes left, a count of 10 items of at least 25 bytes needs 250, so the reader fails
    // and 0 is returned.
    if (static_cast<size_t>(n) * least > in_.Len()) ok_ = false;
    return ok_ ? n : 0;
  }
  bytecode::Constant constant() {
    uint8_t kind = u8();
    switch (kind) {
      case 0: return bytecode::Constant::nil();
      case 1: return bytecode::Constant::boolean(u8() != 0);
      case 2: return bytecode::Constant::integer(static_cast<int64_t>(u64()));
      case 3: return bytecode::Constant::floating(std::bit_cast<double>(u64()));
      case 4: return bytecode::Constant::string(text());
      default: ok_ = false; return {};
    }
  }
  callTypeObservation observation() {
    callTypeObservation o;
    uint8_t kind = u8();
    // The cast below still happens for a kind out of range; the cleared flag is what keeps the
    // record from being accepted.
    if (kind >= kValueKindCount) ok_ = false;
    o.kind = static_cast<valueKind>(kind);
    o.typeName = text();
    uint8_t flags = u8();
    o.seen = flags & 1;
    o.consistent = flags & 2;
    o.typeConsistent = flags & 4;
    o.kindConsistent = flags & 8;
    return o;
  }
  // A constant passed over, its text not copied.
  void skipConstant() {
    // Must consume exactly the bytes constant() would, or the trace places noted after it would be
    // wrong.
    uint8_t kind = u8();
    if (kind == 1) u8();
    else if (kind == 2 || kind == 3) u64();
    else if (kind == 4) take(in_.readStringView());
    else if (kind != 0) ok_ = false;
  }
  // A trace's changes to the pool, each handed to `step(reader, interned,
  // steps)` to read its value; the trace's anonymous functions.
  template <class Step>
  uint32_t walkTrace(Step&& step) {
    uint32_t anonymous = u32();
    uint32_t steps = count(2);
    for (uint32_t i = 0; i < steps && ok_; ++i) {
      bool interned = u8() != 0;
      // The callback has to read exactly one constant, since the next step's flag is expected
      // right behind it.
      step(*this, interned, steps);
    }
    return anonymous;
  }
  lightLoweringTrace trace() {
    lightLoweringTrace t;
    t.anonymous = walkTrace([&t](probeReader& in, bool interned, uint32_t steps) {
      // Only the first call allocates; the count was already checked against the bytes left.
      t.pool.reserve(steps);
      t.pool.push_back(poolStep{interned, in.constant()});
    });
    return t;
  }
  // The trace's changes to the pool, passed over.
  uint32_t skipTrace() {
    uint32_t changes = 0;
    walkTrace([&changes](probeReader& in, bool, uint32_t steps) {
      // A trace without steps never gets here, so its count stays 0.
      changes = steps;
      in.skipConstant();
    });
    return changes;
  }
  size_t at() const { return in_.offset(); }

 private:
  template <class T>
  T take(Result<T> r) {
    // A failed read gives a default value and clears the flag, which lets callers read several
    // fields before checking.
    if (r) return std::move(*r);
    ok_ = false;
    return T{};
  }

  bytecode::PayloadReader in_;
  bool ok_ = true;
};

// The version and the modules a record begins with (none when it is not
// of this version).
std::vector<std::string> probedModules(probeReader& r) {
  std::vector<std::string> modules;
  if (r.u32() != kProbeVersion) {
    r.fail();
    return modules;
  }
  // Each name takes at least its 4-byte length. The reader is left just behind the list, where
  // decodeProbe goes on.
  uint32_t n = r.count(4);
  for (uint32_t i = 0; i < n && r.ok(); ++i) modules.push_back(r.text());
  return modules;
}

std::string_view probeOf(const std::vector<std::string>& modules) {
  for (const std::string& module : modules) {
    for (const embedded::File& file : standardProbeFiles()) {
      // Compares with module plus suffix without building the string: "std/cli.tvn" has 11
      // characters and ".replay" 7, so the path must have 18.
      if (file.path.size() != module.size() + kProbeSuffix.size() || !file.path.starts_with(module) ||
          !file.path.ends_with(kProbeSuffix))
        continue;
      if (!file.bytes.starts_with(kProbeMagic)) break;
      probeReader r(file.bytes.substr(kProbeMagic.size()));
      // The lists must agree in order as well as content. The flag is checked too, because a
      // failed read can leave a partial list.
      if (probedModules(r) == modules && r.ok()) return file.bytes;
      break;
    }
  }
  return {};
}

}  // namespace

std::string EncodeStandardProbe(const standardProbeRecord& record) {
  probeWriter w;
  for (char c : kProbeMagic) w.u8(static_cast<uint8_t>(c));
  w.u32(kProbeVersion);
  w.u32(static_cast<uint32_t>(record.modules.size()));
  for (const std::string& m : record.modules) w.text(m);
  w.u8(record.observed ? 1 : 0);
  w.u32(static_cast<uint32_t>(record.functions.size()));
  for (const probedFunction& f : record.functions) {
    w.text(f.name);
    // An equal second trace is left out, and the decoder copies the first in its place.
    const bool twiceDiffers = f.replayable && !(f.twice == f.once);
    w.u8(static_cast<uint8_t>((f.couldSettle ? kCouldSettle : 0) | (f.settled ? kSettled : 0) |
                              (f.observationFailed ? kObservationFailed : 0) | (f.replayable ? kReplayable : 0) |
                              (twiceDiffers ? kTwiceDiffers : 0)));
    w.u32(f.inferences);
    w.u32(f.reinferences);
    w.u32(static_cast<uint32_t>(f.references.size()));
    for (uint32_t r : f.references) w.u32(r);
    w.u32(static_cast<uint32_t>(f.calls.size()));
    for (const auto& [callee, observations] : f.calls) {
      w.u32(callee);
      w.u32(static_cast<uint32_t>(observations.size()));
      for (const callTypeObservation& o : observations) w.observation(o);
    }
    w.u32(static_cast<uint32_t>(f.escapes.size()));
    for (uint32_t e : f.escapes) w.u32(e);
    if (f.replayable) w.trace(f.once);
    if (twiceDiffers) w.trace(f.twice);
  }
  return w.take();
}

namespace {

// With `traces`, the traces are passed over and where each function's lie
// (in the bytes after the magic) goes there, by position, instead.
std::optional<standardProbeRecord> decodeProbe(std::string_view bytes, std::vector<tracePlace>* traces) {
  if (!bytes.starts_with(kProbeMagic)) return std::nullopt;
  probeReader r(bytes.substr(kProbeMagic.size()));
  standardProbeRecord record;
  record.modules = probedModules(r);
  record.observed = r.u8() != 0;
  // 25 is the size of a function with nothing in it: 4 for the name's length, 1 for the flags, 8
  // for the two inference numbers and 12 for the three list counts.
  uint32_t functions = r.count(25);
  record.functions.reserve(functions);
  for (uint32_t i = 0; i < functions && r.ok(); ++i) {
    probedFunction f;
    f.name = r.text();
    uint8_t flags = r.u8();
    f.couldSettle = flags & kCouldSettle;
    f.settled = flags & kSettled;
    f.observationFailed = flags & kObservationFailed;
    f.replayable = flags & kReplayable;
    f.inferences = r.u32();
    f.reinferences = r.u32();
    auto position = [&] {
      uint32_t to = r.u32();
      // Checked against the total, not the functions read so far, as a function may refer to a
      // later one.
      if (to >= functions) r.fail();
      return to;
    };
    uint32_t references = r.count(4);
    for (uint32_t k = 0; k < references && r.ok(); ++k) f.references.push_back(position());
    uint32_t calls = r.count(8);
    for (uint32_t k = 0; k < calls && r.ok(); ++k) {
      uint32_t callee = position();
      std::vector<callTypeObservation> observations(r.count(6));
      for (callTypeObservation& o : observations) o = r.observation();
      f.calls.emplace_back(callee, std::move(observations));
    }
    uint32_t escapes = r.count(4);
    for (uint32_t k = 0; k < escapes && r.ok(); ++k) f.escapes.push_back(position());
    // The writer never sets this flag without replayable, so such a record is refused.
    if ((flags & kTwiceDiffers) && !f.replayable) return std::nullopt;
    if (traces) {
      tracePlace place;
      // Noted for every function, so that places line up with functions by position. Without a
      // trace, changes stays 0.
      place.once = place.twice = r.at();
      if (f.replayable) place.changes = r.skipTrace();
      if (flags & kTwiceDiffers) {
        place.twice = r.at();
        // The larger of the two, so room made for it suffices for either trace: 12 and 15 give 15.
        place.changes = std::max(place.changes, r.skipTrace());
      }
      traces->push_back(place);
    } else {
      if (f.replayable) f.once = r.trace();
      f.twice = (flags & kTwiceDiffers) ? r.trace() : f.once;
    }
    record.functions.push_back(std::move(f));
  }
  // Leftover bytes count as damage too.
  if (!r.ok() || !r.done()) return std::nullopt;
  return record;
}

}  // namespace

std::optional<standardProbeRecord> DecodeStandardProbe(std::string_view bytes) { return decodeProbe(bytes, nullptr); }

std::optional<standardProbeRecord> DecodeStandardProbeWithoutTraces(std::string_view bytes,
                                                                    std::vector<tracePlace>& places) {
  // Places are appended, and some may already be there when the decoding fails.
  return decodeProbe(bytes, &places);
}

std::optional<uint32_t> ReadStandardProbeTrace(std::string_view bytes, size_t at,
                                               const std::function<void(bool, bytecode::Constant)>& change) {
  // The magic is tested first, so the subtraction cannot wrap below zero.
  if (!bytes.starts_with(kProbeMagic) || at > bytes.size() - kProbeMagic.size()) return std::nullopt;
  probeReader r(bytes.substr(kProbeMagic.size() + at));
  // Changes are handed over while reading, so the caller may have received some before the result
  // turns out to be nothing.
  const uint32_t anonymous = r.walkTrace([&](probeReader& in, bool interned, uint32_t) { change(interned, in.constant()); });
  if (!r.ok()) return std::nullopt;
  return anonymous;
}

bool standardProbeCovers(const std::vector<std::string>& modules) { return !probeOf(modules).empty(); }

bool standardProbeMayCover(const std::set<std::string>& modules) {
  std::vector<std::string_view> probed;
  for (const embedded::File& file : standardProbeFiles()) {
    if (!file.bytes.starts_with(kProbeMagic)) continue;
    probeReader r(file.bytes.substr(kProbeMagic.size()));
    if (r.u32() != kProbeVersion) continue;
    probed.clear();
    for (uint32_t n = r.count(4), i = 0; i < n && r.ok(); ++i) probed.push_back(r.textView());
    bool all = r.ok();
    // Extra modules in the probe do not matter: one that loaded a, b and c covers a and c. An
    // empty set is covered by any readable record.
    for (auto m = modules.begin(); all && m != modules.end(); ++m)
      all = std::find(probed.begin(), probed.end(), *m) != probed.end();
    if (all) return true;
  }
  return false;
}

// A build without the records (the first stage of the build, which makes
// them) carries none.
__attribute__((weak)) std::span<const embedded::File> standardProbeFiles() { return {}; }

std::string_view StandardProbeOf(const std::vector<std::string>& modules) { return probeOf(modules); }

}  // namespace tavrine::compiler
