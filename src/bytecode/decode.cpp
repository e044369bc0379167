/*
 * Turns the bytes of a module file into a validated and prepared module. Size, magic, payload
 * length and checksum are tested first, and then one reader moves through the payload section by
 * section: entry, sources, application, constants, functions. Nothing in the payload marks where a
 * section starts, so each step must consume exactly its own bytes, and the minor version decides
 * which sections and fields are present. Errors travel up as results and gain a prefix naming the
 * item being read. The compact form adds a checking pass over the functions before any of them is
 * stored.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "bytecode/codec.h"
#include "bytecode/payload_reader.h"
#include "bytecode/validate.h"
#include "support/quote.h"
#include "support/sha256.h"

namespace tavrine::bytecode {
namespace {

// Puts `prefix()` in front of a failure's text; the prefix is only built
// when there is a failure.
template <class T, class Prefix>
Result<T> context(Result<T> r, Prefix prefix) {
  if (!r) return std::unexpected(Error(prefix() + r.error().message));
  return r;
}

std::unexpected<Error> eofError() { return fail(std::string(kUnexpectedEof)); }

// The fewest payload bytes one function can take at a minor version; bounds
// the reservation for a function count that the bytes cannot hold.
size_t minimumFunctionBytes(uint16_t minor) {
  // The base is 20 bytes: two string lengths, two 16-bit counts and two 32-bit counts. Function
  // types add a type count and the length of the result type, giving 28, and the async marker
  // makes it 29. A field added to readFunction belongs in this sum too.
  size_t n = 4 + 4 + 4 + 4 + 4;  // name, counts, path, instruction and location counts
  if (minor >= kMinorFunctionTypes) n += 8;
  if (minor >= kMinorAsync) n += 1;
  return n;
}

Result<void> readSources(PayloadReader& r, Module& m) {
  auto count = r.readCount(kMaxSources, "sources");
  if (!count) return std::unexpected(count.error());
  for (uint32_t j = 0; j < *count; ++j) {
    auto path = context(r.readString(), [&] { return fmt::format("source {} path: ", j); });
    if (!path) return std::unexpected(path.error());
    auto text = context(r.readString(), [&] { return fmt::format("source {} content: ", j); });
    if (!text) return std::unexpected(text.error());
    // Files list the paths in order, so the hint at the end makes this linear.
    size_t before = m.Sources.size();
    auto it = m.Sources.emplace_hint(m.Sources.end(), std::move(*path), std::move(*text));
    // An unchanged size means the path was already present, and the iterator then points at the
    // earlier entry. The message takes the path from there because the local string was handed to
    // emplace_hint with std::move.
    if (m.Sources.size() == before) return fail(fmt::format("duplicate source path {}", quote(it->first)));
  }
  return {};
}

Result<uint32_t> readIndex(PayloadReader& r, const char* field) {
  return context(r.readUint32(), [&] { return fmt::format("application {}: ", field); });
}

Result<void> readApplication(PayloadReader& r, uint16_t minor, Module& m) {
  auto present = r.readMarker("invalid application metadata marker");
  if (!present) return std::unexpected(present.error());
  // A false marker ends the section at once, and the module keeps its default application value.
  if (!*present) return {};
  // Fields gather in a local value that reaches the module after the whole section has been read.
  Application a;
  auto name = context(r.readString(), [] { return std::string("application name: "); });
  if (!name) return std::unexpected(name.error());
  a.Name = std::move(*name);
  auto surface = context(r.readString(), [] { return std::string("application surface: "); });
  if (!surface) return std::unexpected(surface.error());
  a.Surface = std::move(*surface);
  auto init = readIndex(r, "init");
  if (!init) return std::unexpected(init.error());
  auto update = readIndex(r, "update");
  if (!update) return std::unexpected(update.error());
  auto view = readIndex(r, "view");
  if (!view) return std::unexpected(view.error());
  a.Init = *init;
  a.Update = *update;
  a.View = *view;
  auto hasStart = r.readMarker("invalid application start marker");
  if (!hasStart) return std::unexpected(hasStart.error());
  if (*hasStart) {
    auto start = readIndex(r, "start");
    if (!start) return std::unexpected(start.error());
    a.Start = *start;
  }
  auto count = r.readCount(kMaxCapabilities, "application capabilities");
  if (!count) return std::unexpected(count.error());
  a.Capabilities.reserve(*count);
  for (uint32_t k = 0; k < *count; ++k) {
    auto c = context(r.readString(), [&] { return fmt::format("application capability {}: ", k); });
    if (!c) return std::unexpected(c.error());
    a.Capabilities.push_back(std::move(*c));
  }
  // Older minor versions have no main marker. Reading one anyway would take the first byte of the
  // constants and shift everything after it.
  if (minor >= kMinorApplicationMain) {
    auto hasMain = r.readMarker("invalid application main marker");
    if (!hasMain) return std::unexpected(hasMain.error());
    if (*hasMain) {
      auto main = readIndex(r, "main");
      if (!main) return std::unexpected(main.error());
      a.Main = *main;
    }
  }
  m.Application = std::move(a);
  return {};
}

Result<void> readConstants(PayloadReader& r, Module& m) {
  auto count = r.readCount(kMaxConstants, "constants");
  if (!count) return std::unexpected(count.error());
  // A count of 500 with 10 bytes left reserves 10 slots, and the loop then fails when the input
  // runs out.
  m.Constants.reserve(std::min<size_t>(*count, r.Len()));  // each takes at least one byte
  for (uint32_t j = 0; j < *count; ++j) {
    auto kind = context(r.ReadByte(), [&] { return fmt::format("constant {}: ", j); });
    if (!kind) return std::unexpected(kind.error());
    Constant c;
    // The byte may match no enumerator. The default case below catches that and reports the raw
    // number.
    c.Kind = static_cast<ConstantKind>(*kind);
    switch (c.Kind) {
      case ConstantKind::Nil: break;
      case ConstantKind::Bool: {
        auto b = r.ReadByte();
        // End of input and a byte above 1 give the same message here, unlike the other kinds,
        // which pass on the reader's own error.
        if (!b || *b > 1) return fail(fmt::format("constant {} has invalid Bool encoding", j));
        c.Bool = *b == 1;
        break;
      }
      case ConstantKind::Int:
      case ConstantKind::Float: {
        auto v = context(r.readUint64(), [&] { return fmt::format("constant {}: ", j); });
        if (!v) return std::unexpected(v.error());
        // The same eight bytes serve both kinds without a numeric conversion: all bits set gives
        // Int -1, and 0x3FF0000000000000 gives Float 1.0.
        if (c.Kind == ConstantKind::Int) c.Int = static_cast<int64_t>(*v);
        else c.Float = std::bit_cast<double>(*v);
        break;
      }
      case ConstantKind::String: {
        auto s = context(r.readString(), [&] { return fmt::format("constant {}: ", j); });
        if (!s) return std::unexpected(s.error());
        c.String = std::move(*s);
        break;
      }
      default: return fail(fmt::format("constant {} has unknown kind {}", j, *kind));
    }
    m.Constants.push_back(std::move(c));
  }
  return {};
}

// Instructions and locations are 8 bytes each; testing the whole run up
// front gives the same end-of-input error as reading it would, and lets
// the list be reserved at once without trusting the count.
Result<void> readCode(PayloadReader& r, Function& f) {
  auto count = r.readCount(kMaxInstructions, "instructions");
  if (!count) return std::unexpected(count.error());
  // With 3 instructions and 20 bytes left, 24 exceeds 20 and the read fails before anything is
  // resized. Widening to size_t comes before the multiplication, so the product is not formed in
  // 32 bits.
  if (size_t(*count) * 8 > r.Len()) return eofError();
  f.Code.resize(*count);
  // byteAt and peek32 return plain values and cannot report the end of input, so this loop relies
  // on the test above. Their offsets count from the current position, which advance moves by one
  // instruction.
  for (Instruction& ins : f.Code) {
    ins.Op = static_cast<Opcode>(r.byteAt(0));
    ins.A = r.byteAt(1);
    ins.B = r.byteAt(2);
    ins.C = r.byteAt(3);
    // The bits are kept and read as signed, so 0xFFFFFFFF becomes -1.
    ins.Imm = static_cast<int32_t>(r.peek32(4));
    r.advance(8);
  }
  auto locations = r.readCount(kMaxLocations, "locations");
  if (!locations) return std::unexpected(locations.error());
  if (size_t(*locations) * 8 > r.Len()) return eofError();
  f.Locations.resize(*locations);
  for (Location& l : f.Locations) {
    l.Line = r.peek32(0);
    l.Column = r.peek32(4);
    r.advance(8);
  }
  return {};
}

// The order of reads is the file layout. planDecodedFunctionStorage walks the same fields, so a
// change here has to be made there and in minimumFunctionBytes as well.
Result<void> readFunction(PayloadReader& r, uint16_t minor, Function& f) {
  auto name = r.readString();
  if (!name) return std::unexpected(name.error());
  f.Name = std::move(*name);
  auto parameters = r.readUint16();
  if (!parameters) return std::unexpected(parameters.error());
  auto registers = r.readUint16();
  if (!registers) return std::unexpected(registers.error());
  f.Parameters = *parameters;
  f.Registers = *registers;
  auto path = r.readString();
  if (!path) return std::unexpected(path.error());
  f.SourcePath = std::move(*path);
  if (minor >= kMinorFunctionTypes) {
    auto count = r.readCount(kMaxParameterTypes, "function parameter types");
    if (!count) return std::unexpected(count.error());
    f.ParameterTypes.reserve(*count);
    for (uint32_t k = 0; k < *count; ++k) {
      auto t = context(r.readString(), [&] { return fmt::format("parameter type {}: ", k); });
      if (!t) return std::unexpected(t.error());
      f.ParameterTypes.push_back(std::move(*t));
    }
    auto result = context(r.readString(), [] { return std::string("result type: "); });
    if (!result) return std::unexpected(result.error());
    f.ResultType = std::move(*result);
  }
  if (minor >= kMinorAsync) {
    auto async = r.readMarker("invalid function async marker");
    if (!async) return std::unexpected(async.error());
    f.Async = *async;
  }
  return readCode(r, f);
}

// The compact form's first pass: the same checks over the same bytes, run
// before anything of the function section is kept.
Result<void> planDecodedFunctionStorage(PayloadReader r, uint32_t functions, uint16_t minor) {
  // The reader was passed by value, so this pass moves a copy, and the caller's reader still
  // stands at the first function when the real read begins.
  for (uint32_t i = 0; i < functions; ++i) {
    if (auto s = r.skipString(); !s) return s;
    // These four bytes are the parameter and register counts, 16 bits each.
    if (!r.read(4)) return eofError();
    if (auto s = r.skipString(); !s) return s;
    if (minor >= kMinorFunctionTypes) {
      auto count = r.readCount(kMaxParameterTypes, "function parameter types");
      if (!count) return std::unexpected(count.error());
      for (uint32_t k = 0; k < *count; ++k)
        if (auto s = r.skipString(); !s) return s;
      if (auto s = r.skipString(); !s) return s;
    }
    if (minor >= kMinorAsync)
      if (auto a = r.readMarker("invalid function async marker"); !a) return std::unexpected(a.error());
    auto instructions = r.readCount(kMaxInstructions, "instructions");
    if (!instructions) return std::unexpected(instructions.error());
    // Instruction and location bytes are stepped over as one run, since their length is all this
    // pass tests.
    if (!r.read(size_t(*instructions) * 8)) return eofError();
    auto locations = r.readCount(kMaxLocations, "locations");
    if (!locations) return std::unexpected(locations.error());
    if (!r.read(size_t(*locations) * 8)) return eofError();
  }
  return {};
}

Result<void> readFunctions(PayloadReader& r, uint16_t minor, bool compact, Module& m) {
  auto count = r.readCount(kMaxFunctions, "functions");
  if (!count) return std::unexpected(count.error());
  if (compact) {
    auto plan = context(planDecodedFunctionStorage(r, *count, minor), [] { return std::string("function storage: "); });
    if (!plan) return plan;
  }
  // With 100 bytes left and 29 bytes as the minimum, at most 3 functions are reserved whatever the
  // count says.
  m.Functions.reserve(std::min<size_t>(*count, r.Len() / minimumFunctionBytes(minor)));
  for (uint32_t i = 0; i < *count; ++i) {
    // The function is filled in place. The reference is good for this round only, because a later
    // emplace_back may move the list.
    Function& f = m.Functions.emplace_back();
    auto read = context(readFunction(r, minor, f), [&] { return fmt::format("function {}: ", i); });
    if (!read) return read;
  }
  return {};
}

Result<Module> decode(std::string_view bytes, bool compact, PrepareFunction prepare) {
  if (bytes.size() > kMaxFileBytes) return fail(fmt::format("bytecode module exceeds {} bytes", kMaxFileBytes));
  if (bytes.size() < kHeaderBytes) return fail("truncated bytecode header");
  if (bytes.substr(0, 4) != "TVNC") return fail("invalid bytecode magic");
  // The reader starts behind the magic. The length test above guarantees a full header, so these
  // reads cannot run out and their results are used unchecked.
  PayloadReader header(bytes.substr(4, kHeaderBytes - 4));
  const uint16_t major = *header.readUint16();
  const uint16_t minor = *header.readUint16();
  const uint32_t flags = *header.readUint32();
  const uint32_t length = *header.readUint32();
  const std::string_view payload = bytes.substr(kHeaderBytes);
  // The length must match exactly, so bytes appended after the payload are refused as well as
  // missing ones.
  if (length != payload.size()) return fail("bytecode payload length mismatch");
  const sha256::Digest digest = sha256::digest(payload);
  // The digest starts at 16, after 4 bytes of magic and 12 of fields, and its 32 bytes end the
  // 48-byte header. The header itself is not covered by the checksum.
  if (std::memcmp(digest.data(), bytes.data() + 16, digest.size()) != 0) return fail("bytecode checksum mismatch");

  Module m;
  // The major version and flags are just stored here, while the minor version also steers the
  // reads below.
  m.VersionMajor = major;
  m.VersionMinor = minor;
  m.Flags = flags;
  PayloadReader r(payload);
  auto entry = r.readUint32();
  if (!entry) return std::unexpected(entry.error());
  m.Entry = *entry;
  if (minor >= kMinorSources)
    if (auto s = readSources(r, m); !s) return std::unexpected(s.error());
  if (minor >= kMinorApplication)
    if (auto a = readApplication(r, minor, m); !a) return std::unexpected(a.error());
  if (auto c = readConstants(r, m); !c) return std::unexpected(c.error());
  if (auto f = readFunctions(r, minor, compact, m); !f) return std::unexpected(f.error());
  // Leftover bytes mean the sections did not add up to the payload, for example when the minor
  // version does not fit the content.
  if (r.Len() != 0) return fail(fmt::format("bytecode payload has {} trailing bytes", r.Len()));
  // Validation sees the module as read, before prepare takes it over by move and may return a
  // changed one.
  if (auto v = Validate(m); !v) return std::unexpected(v.error());
  return prepare(std::move(m));
}

}  // namespace

// Without the planning pass, a fault inside a function is reported with that function's number.
Result<Module> Decode(std::string_view bytes, PrepareFunction prepare) { return decode(bytes, false, prepare); }

Result<Module> DecodeOwned(std::string_view bytes, PrepareFunction prepare) { return decode(bytes, true, prepare); }

}  // namespace tavrine::bytecode
