/*
 * Writes a module in its binary file form: a 48-byte header followed by the payload. Encode
 * validates, computes the exact payload size with payloadSize, allocates once, and has
 * writePayload fill the buffer through a Writer. payloadSize and writePayload describe the same
 * layout twice, with the same version conditions, so a change to one needs the matching change in
 * the other. Encode compares the two results and fails if they differ.
 */
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "bytecode/codec.h"
#include "bytecode/validate.h"
#include "support/sha256.h"

namespace tavrine::bytecode {
namespace {

// Sums in 64 bits, so that an oversized module is measured correctly before Encode applies the
// limit.
uint64_t payloadSize(const Module& m) {
  const uint16_t minor = m.VersionMinor;
  uint64_t n = 4;  // entry
  if (minor >= kMinorSources) {
    n += 4;
    for (const auto& [path, text] : m.Sources) n += 8 + path.size() + text.size();
  }
  if (minor >= kMinorApplication) {
    if (!m.Application) {
      n += 1;
    } else {
      const Application& a = *m.Application;
      // The fixed 26 bytes are the presence marker (1), two string lengths (8), Init, Update and
      // View (12), the Start marker (1) and the capability count (4).
      n += 26 + a.Name.size() + a.Surface.size();
      if (a.Start) n += 4;
      for (const auto& c : a.Capabilities) n += 4 + c.size();
      // A marker byte alone, or the marker followed by a four-byte function index.
      if (minor >= kMinorApplicationMain) n += a.Main ? 5 : 1;
    }
  }
  n += 4;
  for (const Constant& c : m.Constants) {
    switch (c.Kind) {
      case ConstantKind::Nil: n += 1; break;
      case ConstantKind::Bool: n += 2; break;
      case ConstantKind::Int:
      case ConstantKind::Float: n += 9; break;
      case ConstantKind::String: n += 5 + c.String.size(); break;
    }
  }
  n += 4;
  for (const Function& f : m.Functions) {
    // The 12 covers two string lengths and the 16-bit parameter and register counts; the 8 covers
    // the code and location counts. Each instruction and each location then takes eight bytes.
    n += 12 + f.Name.size() + f.SourcePath.size() + 8 + 8 * f.Code.size() + 8 * f.Locations.size();
    if (minor >= kMinorFunctionTypes) {
      n += 8 + f.ResultType.size();
      for (const auto& t : f.ParameterTypes) n += 4 + t.size();
    }
    if (minor >= kMinorAsync) n += 1;
  }
  return n;
}

// Writes big-endian integers and strings into a buffer sized in advance.
// Past the end nothing is stored, only counted, so a size estimate that is
// too small is reported by the caller instead of overrunning the buffer.
class Writer {
 public:
  Writer(char* begin, size_t capacity) : begin_(begin), capacity_(capacity) {}
  void u8(uint8_t v) {
    if (room(1)) begin_[written_] = static_cast<char>(v);
    written_ += 1;
  }
  void u16(uint16_t v) { u8(uint8_t(v >> 8)); u8(uint8_t(v)); }
  void u32(uint32_t v) {
    // Stores all four bytes or none. With capacity 10 and 8 written, nothing is stored although
    // two bytes are free, and the count moves to 12, past the end, so later writes are refused
    // too.
    if (room(4)) {
      char* p = begin_ + written_;
      p[0] = char(v >> 24);
      p[1] = char(v >> 16);
      p[2] = char(v >> 8);
      p[3] = char(v);
    }
    written_ += 4;
  }
  void u64(uint64_t v) { u32(uint32_t(v >> 32)); u32(uint32_t(v)); }
  void bytes(std::string_view s) {
    if (room(s.size())) std::memcpy(begin_ + written_, s.data(), s.size());
    written_ += s.size();
  }
  void string(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes(s);
  }
  void count(size_t n) { u32(static_cast<uint32_t>(n)); }
  void marker(bool present) { u8(present ? 1 : 0); }
  uint64_t written() const { return written_; }

 private:
  bool room(size_t n) const { return written_ + n <= capacity_; }

  char* begin_;
  size_t capacity_;
  uint64_t written_ = 0;
};

// The order of the writes is the file format. A versioned field appears only from its own minor
// on: at minor 21 the application is written, but without a Main marker, which starts at 24.
void writePayload(const Module& m, Writer& w) {
  const uint16_t minor = m.VersionMinor;
  w.u32(m.Entry);
  if (minor >= kMinorSources) {
    w.count(m.Sources.size());
    for (const auto& [path, text] : m.Sources) {  // std::map: ascending byte order
      w.string(path);
      w.string(text);
    }
  }
  if (minor >= kMinorApplication) {
    w.marker(m.Application.has_value());
    if (m.Application) {
      const Application& a = *m.Application;
      w.string(a.Name);
      w.string(a.Surface);
      w.u32(a.Init);
      w.u32(a.Update);
      w.u32(a.View);
      w.marker(a.Start.has_value());
      if (a.Start) w.u32(*a.Start);
      w.count(a.Capabilities.size());
      for (const auto& c : a.Capabilities) w.string(c);
      if (minor >= kMinorApplicationMain) {
        w.marker(a.Main.has_value());
        if (a.Main) w.u32(*a.Main);
      }
    }
  }
  w.count(m.Constants.size());
  for (const Constant& c : m.Constants) {
    // The numeric values of ConstantKind go into the file, so renumbering them would change the
    // meaning of existing files.
    w.u8(static_cast<uint8_t>(c.Kind));
    switch (c.Kind) {
      case ConstantKind::Nil: break;
      case ConstantKind::Bool: w.u8(c.Bool ? 1 : 0); break;
      case ConstantKind::Int: w.u64(static_cast<uint64_t>(c.Int)); break;
      // The bit pattern is written, which keeps negative zero and the exact bits of a NaN.
      case ConstantKind::Float: w.u64(std::bit_cast<uint64_t>(c.Float)); break;
      case ConstantKind::String: w.string(c.String); break;
    }
  }
  w.count(m.Functions.size());
  for (const Function& f : m.Functions) {
    w.string(f.Name);
    w.u16(f.Parameters);
    w.u16(f.Registers);
    w.string(f.SourcePath);
    if (minor >= kMinorFunctionTypes) {
      w.count(f.ParameterTypes.size());
      for (const auto& t : f.ParameterTypes) w.string(t);
      w.string(f.ResultType);
    }
    if (minor >= kMinorAsync) w.u8(f.Async ? 1 : 0);
    w.count(f.Code.size());
    for (const Instruction& ins : f.Code) {
      // Eight bytes per instruction: opcode, A, B, C, then Imm, whose sign survives as two's
      // complement, -1 becoming FFFFFFFF.
      w.u8(static_cast<uint8_t>(ins.Op));
      w.u8(ins.A);
      w.u8(ins.B);
      w.u8(ins.C);
      w.u32(static_cast<uint32_t>(ins.Imm));
    }
    w.count(f.Locations.size());
    for (const Location& l : f.Locations) {
      w.u32(l.Line);
      w.u32(l.Column);
    }
  }
}

}  // namespace

Result<std::string> Encode(const Module& m) {
  if (auto r = Validate(m); !r) return std::unexpected(r.error());
  const uint64_t size = payloadSize(m);
  // This limit also protects the 32-bit lengths and counts: every written string and element is
  // included in the size, so none that passes can be too large for its field.
  if (size > kMaxPayloadBytes) return fail("bytecode payload exceeds module size limit");

  // One buffer of the final size: the payload is written after the header
  // and the header, which holds the payload's digest, filled in last.
  std::string out(kHeaderBytes + size, '\0');
  Writer pw(out.data() + kHeaderBytes, size);
  writePayload(m, pw);
  // Catches an estimate that is too small as well as one that is too large, which would leave zero
  // bytes at the end.
  if (pw.written() != size)
    return fail(fmt::format("internal bytecode payload size mismatch: estimated {}, encoded {}", size, pw.written()));
  // The digest covers the payload only, so it has to be taken after writePayload; header fields
  // are outside it.
  const sha256::Digest digest = sha256::digest(std::string_view(out).substr(kHeaderBytes));
  Writer w(out.data(), kHeaderBytes);
  w.bytes("TVNC");
  w.u16(m.VersionMajor);
  w.u16(m.VersionMinor);
  w.u32(m.Flags);
  w.u32(static_cast<uint32_t>(size));
  // The fields above fill 4 + 2 + 2 + 4 + 4 = 16 bytes, and the 32-byte SHA-256 digest completes
  // the 48-byte header.
  std::memcpy(out.data() + 16, digest.data(), digest.size());
  return out;
}

}  // namespace tavrine::bytecode
