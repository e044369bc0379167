#include "phase0/syntax/syntax_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "phase0/syntax/node_arena.h"

namespace tavrine::phase0 {
namespace {

// Written first, with the image's version in its last byte: an image of
// another layout is refused, never misread.
constexpr std::string_view kMagic = "TVI\x01";

// Forms, terms and string parts nested in one another; the reader nests no
// deeper than this either (a tree of 256 blocks of 256 nested terms each is
// deeper, and simply parses).
constexpr int kMaxNesting = 1024;

enum FormFlags : uint8_t { kMalformed = 1, kWrittenAsElif = 2, kElseSpan = 4 };
enum TermFlags : uint8_t { kMultiline = 1, kExpr = 2, kDetails = 4 };

// Appends to a string through a pointer, growing it ahead in large steps
// and cutting it to what was written at the end: most writes are a byte or
// two, too small to pay a string's own checks each.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {
    const size_t used = out.size();
    out.resize(used + 256);
    at_ = out.data() + used;
    end_ = out.data() + out.size();
  }
  ~ByteWriter() { out_.resize(static_cast<size_t>(at_ - out_.data())); }
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void unsignedNumber(uint64_t n) {
    if (end_ - at_ < 10) grow(10);
    while (n >= 0x80) {
      *at_++ = static_cast<char>((n & 0x7f) | 0x80);
      n >>= 7;
    }
    *at_++ = static_cast<char>(n);
  }
  // Small steps either way in a byte: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...
  void signedNumber(int64_t n) {
    unsignedNumber((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
  }
  void byte(uint8_t b) {
    if (at_ == end_) grow(1);
    *at_++ = static_cast<char>(b);
  }
  void bytes(const void* data, size_t size) {
    if (static_cast<size_t>(end_ - at_) < size) grow(size);
    std::memcpy(at_, data, size);
    at_ += size;
  }
  void text(std::string_view s) {
    unsignedNumber(s.size());
    bytes(s.data(), s.size());
  }

 private:
  void grow(size_t bytes) {
    const size_t used = static_cast<size_t>(at_ - out_.data());
    out_.resize(std::max(2 * out_.size(), used + bytes + 256));
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* at_;
  char* end_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view image)
      : at_(reinterpret_cast<const uint8_t*>(image.data())), end_(at_ + image.size()) {}

  bool ok() const { return ok_; }
  bool done() const { return ok_ && at_ == end_; }

  uint64_t unsignedNumber() {
    if (at_ != end_ && *at_ < 0x80) return *at_++;
    uint64_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == end_) return fail();
      const uint8_t b = *at_++;
      n |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (b < 0x80) return n;
    }
    return fail();
  }
  int64_t signedNumber() {
    const uint64_t n = unsignedNumber();
    return static_cast<int64_t>(n >> 1) ^ -static_cast<int64_t>(n & 1);
  }
  uint8_t byte() {
    if (at_ == end_) return static_cast<uint8_t>(fail());
    return *at_++;
  }
  bool bytes(void* out, size_t size) {
    if (static_cast<size_t>(end_ - at_) < size) return fail();
    std::memcpy(out, at_, size);
    at_ += size;
    return true;
  }
  // A count of things each at least one byte long: never more than remain,
  // so a corrupt count cannot ask for a huge reservation.
  size_t count() {
    const uint64_t n = unsignedNumber();
    if (n > static_cast<uint64_t>(end_ - at_)) return static_cast<size_t>(fail());
    return static_cast<size_t>(n);
  }
  void text(std::string& out) {
    const size_t n = count();
    if (!ok_) return;
    out.assign(reinterpret_cast<const char*>(at_), n);
    at_ += n;
  }
  // Returns zero, so a failing read can hand back its value in one step.
  uint64_t fail() {
    ok_ = false;
    at_ = end_;
    return 0;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  bool ok_ = true;
};

// How an image is laid out. A module image's spans, which are most of it,
// are written as they are, each read in one copy, and every count is
// written.
struct ModuleLayout {
  static_assert(sizeof(Span) == 6 * sizeof(int32_t) && std::is_trivially_copyable_v<Span>);
  static constexpr bool kPacked = false;
  void write(ByteWriter& w, const Span& s) { w.bytes(&s, sizeof(Span)); }
  void read(ByteReader& r, Span& s) { r.bytes(&s, sizeof(Span)); }
};

// A held form's image is kept small. A term's kind and flags share a byte,
// whose last bit says whether a count of items follows; a form's flags say
// whether it has terms and children to count. Spans are written as steps: a
// span's start from the start of the span before it, and its end from its
// start. The usual term follows the one before on its line and ends there,
// its columns moving with its bytes, so its span takes two bytes: the first
// step, with which of those two hold in its low bits, and the second.
class HeldLayout {
 public:
  static constexpr bool kPacked = true;

  void write(ByteWriter& w, const Span& s) {
    const Steps start = steps(last_, s.start), end = steps(s.start, s.end);
    const uint64_t how = (start.alongLine() ? kStartAlongLine : 0) | (end.alongLine() ? kEndAlongLine : 0);
    w.unsignedNumber(zigzag(start.offset) << 2 | how);
    writeSteps(w, start, false);
    writeSteps(w, end, true);
    last_ = s.start;
  }
  void read(ByteReader& r, Span& s) {
    const uint64_t first = r.unsignedNumber();
    s.start = moved(r, last_, readSteps(r, unzigzag(first >> 2), first & kStartAlongLine));
    s.end = moved(r, s.start, readSteps(r, r.signedNumber(), first & kEndAlongLine));
    last_ = s.start;
  }

 private:
  static constexpr uint64_t kStartAlongLine = 1, kEndAlongLine = 2;

  struct Steps {
    int64_t offset, line, column;
    bool alongLine() const { return line == 0 && column == offset; }
  };
  static uint64_t zigzag(int64_t n) { return (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63); }
  static int64_t unzigzag(uint64_t n) { return static_cast<int64_t>(n >> 1) ^ -static_cast<int64_t>(n & 1); }
  static Steps steps(const Position& from, const Position& to) {
    return Steps{int64_t{to.offset} - from.offset, int64_t{to.line} - from.line, int64_t{to.column} - from.column};
  }
  // The offset step of a start is written with its flags, that of an end alone.
  static void writeSteps(ByteWriter& w, const Steps& s, bool withOffset) {
    if (withOffset) w.signedNumber(s.offset);
    if (s.alongLine()) return;
    w.signedNumber(s.line);
    w.signedNumber(s.column);
  }
  static Steps readSteps(ByteReader& r, int64_t offset, bool alongLine) {
    if (alongLine) return Steps{offset, 0, offset};
    const int64_t line = r.signedNumber();
    return Steps{offset, line, r.signedNumber()};
  }
  // A step past 32 bits is one no writer took.
  static int32_t field(ByteReader& r, int64_t from, int64_t step) {
    const int64_t to = from + step;
    if (static_cast<uint64_t>(to - INT32_MIN) > UINT32_MAX) [[unlikely]]
      return static_cast<int32_t>(r.fail());
    return static_cast<int32_t>(to);
  }
  static Position moved(ByteReader& r, const Position& from, const Steps& s) {
    return Position{field(r, from.offset, s.offset), field(r, from.line, s.line), field(r, from.column, s.column)};
  }

  Position last_;
};

// The bits of a packed term's first byte past its kind.
enum PackedTermFlags : uint8_t { kPackedMultiline = 16, kPackedExpr = 32, kPackedDetails = 64, kPackedItems = 128 };
constexpr uint8_t kPackedKind = 15;
// The bits of a packed form's flags past those of FormFlags.
enum PackedFormFlags : uint8_t { kPackedTerms = 8, kPackedChildren = 16 };

template <class Layout>
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void unsignedNumber(uint64_t n) { out_.unsignedNumber(n); }
  void span(const Span& s) { layout_.write(out_, s); }

  bool form(const Form& f, int depth) {
    if (depth > kMaxNesting) return false;
    const Span elseSpan = f.elseSpan();
    uint8_t flags = (f.malformed ? kMalformed : 0) | (f.writtenAsElif ? kWrittenAsElif : 0) |
                    (elseSpan.present() ? kElseSpan : 0);
    if constexpr (Layout::kPacked)
      flags |= (f.terms.empty() ? 0 : kPackedTerms) | (f.children.empty() ? 0 : kPackedChildren);
    out_.byte(flags);
    span(f.span);
    if (elseSpan.present()) span(elseSpan);
    if (!Layout::kPacked || !f.terms.empty()) out_.unsignedNumber(f.terms.size());
    for (const Term& t : f.terms)
      if (!term(t, depth + 1)) return false;
    if (!Layout::kPacked || !f.children.empty()) out_.unsignedNumber(f.children.size());
    for (const Form& child : f.children)
      if (!form(child, depth + 1)) return false;
    return true;
  }

  bool term(const Term& t, int depth) {
    if (depth > kMaxNesting) return false;
    if constexpr (Layout::kPacked) {
      out_.byte(static_cast<uint8_t>(static_cast<uint8_t>(t.kind) | (t.multiline ? kPackedMultiline : 0) |
                                     (t.expr ? kPackedExpr : 0) | (t.hasDetails() ? kPackedDetails : 0) |
                                     (t.items.empty() ? 0 : kPackedItems)));
    } else {
      out_.byte(static_cast<uint8_t>(t.kind));
      out_.byte(static_cast<uint8_t>((t.multiline ? kMultiline : 0) | (t.expr ? kExpr : 0) |
                                     (t.hasDetails() ? kDetails : 0)));
    }
    span(t.span);
    out_.text(t.text);
    if (!Layout::kPacked || !t.items.empty()) out_.unsignedNumber(t.items.size());
    for (const Term& item : t.items)
      if (!term(item, depth + 1)) return false;
    if (t.expr && !form(*t.expr, depth + 1)) return false;
    if (!t.hasDetails()) return true;
    out_.unsignedNumber(t.binding());
    texts(t.partList());
    texts(t.typeParameters());
    out_.unsignedNumber(t.typeParameterSpans().size());
    for (const Span& s : t.typeParameterSpans()) span(s);
    out_.unsignedNumber(t.stringParts().size());
    for (const StringPart& part : t.stringParts()) {
      out_.text(part.text);
      span(part.span);
      out_.byte(part.expr ? 1 : 0);
      if (part.expr && !form(*part.expr, depth + 1)) return false;
    }
    texts(t.typeName());
    return true;
  }

 private:
  void texts(const CompactList<std::string>& list) {
    out_.unsignedNumber(list.size());
    for (const std::string& s : list) out_.text(s);
  }

  ByteWriter out_;
  Layout layout_;
};

template <class Layout>
class Reader {
 public:
  explicit Reader(std::string_view image) : in_(image) {}

  bool done() const { return in_.done(); }
  uint64_t unsignedNumber() { return in_.unsignedNumber(); }
  size_t count() { return in_.count(); }
  void span(Span& s) { layout_.read(in_, s); }

  bool form(Form& f, int depth) {
    if (depth > kMaxNesting) return in_.fail();
    const uint8_t flags = in_.byte();
    if (Layout::kPacked && flags >= 2 * kPackedChildren) return in_.fail();
    f.malformed = flags & kMalformed;
    f.writtenAsElif = flags & kWrittenAsElif;
    span(f.span);
    if (flags & kElseSpan) {
      Span at;
      span(at);
      f.setElseSpan(at);
    }
    if (!Layout::kPacked || (flags & kPackedTerms)) {
      if (const size_t n = in_.count(); n > 0) {
        f.terms.resize(n);
        for (Term& t : f.terms)
          if (!term(t, depth + 1)) return false;
      }
    }
    if (!Layout::kPacked || (flags & kPackedChildren)) {
      if (const size_t n = in_.count(); n > 0) {
        f.children.resize(n);
        for (Form& child : f.children)
          if (!form(child, depth + 1)) return false;
      }
    }
    return in_.ok();
  }

  bool term(Term& t, int depth) {
    if (depth > kMaxNesting) return in_.fail();
    uint8_t kind = in_.byte(), flags = 0;
    bool items = true;
    if constexpr (Layout::kPacked) {
      flags = static_cast<uint8_t>(((kind & kPackedMultiline) ? kMultiline : 0) | ((kind & kPackedExpr) ? kExpr : 0) |
                                   ((kind & kPackedDetails) ? kDetails : 0));
      items = kind & kPackedItems;
      kind &= kPackedKind;
    } else {
      flags = in_.byte();
    }
    if (kind > static_cast<uint8_t>(TermKind::ReturnAnnotation)) return in_.fail();
    t.kind = static_cast<TermKind>(kind);
    t.multiline = flags & kMultiline;
    span(t.span);
    in_.text(t.text);
    if (items) {
      if (const size_t n = in_.count(); n > 0) {
        t.items.resize(n);
        for (Term& item : t.items)
          if (!term(item, depth + 1)) return false;
      }
    }
    if (flags & kExpr) {
      t.expr = makeForm();
      if (!form(*t.expr, depth + 1)) return false;
    }
    if (!(flags & kDetails)) return in_.ok();
    TermDetails& d = t.details();
    d.binding = in_.unsignedNumber();
    texts(d.partList);
    texts(d.typeParameters);
    if (const size_t n = in_.count(); n > 0) {
      d.typeParameterSpans.resize(n);
      for (Span& s : d.typeParameterSpans) span(s);
    }
    if (const size_t n = in_.count(); n > 0) {
      d.stringParts.resize(n);
      for (StringPart& part : d.stringParts) {
        in_.text(part.text);
        span(part.span);
        if (in_.byte() != 0) {
          part.expr = makeForm();
          if (!form(*part.expr, depth + 1)) return false;
        }
      }
    }
    texts(d.typeName);
    return in_.ok();
  }

 private:
  void texts(CompactList<std::string>& list) {
    const size_t n = in_.count();
    if (n == 0) return;
    list.resize(n);
    for (std::string& s : list) in_.text(s);
  }

  ByteReader in_;
  Layout layout_;
};

}  // namespace

std::string WriteSyntaxImage(const Module& module, size_t sourceBytes) {
  std::string out(kMagic);
  {
    Writer<ModuleLayout> w(out);
    w.unsignedNumber(sourceBytes);
    w.span(module.span);
    w.unsignedNumber(module.forms.size());
    for (const Form& f : module.forms)
      if (!w.form(f, 0)) return {};
  }
  return out;
}

std::optional<Module> ReadSyntaxImage(std::string_view image, size_t sourceBytes) {
  if (!image.starts_with(kMagic)) return std::nullopt;
  // A large tree's lists come from an arena of their own, as a large
  // parse's do: cut by a bump pointer instead of one heap allocation each.
  // A small one (a single function's body, a module's declarations) takes
  // them from the heap's warm memory: an arena would map a fresh chunk for
  // a few hundred bytes. (Not under AddressSanitizer, which sees misuse of
  // heap blocks only.)
#ifndef __SANITIZE_ADDRESS__
  constexpr size_t kSmallestArenaImage = size_t{16} << 10;
  std::optional<NodeArena> arena;
  std::optional<NodeArenaScope> scope;
  if (image.size() >= kSmallestArenaImage) scope.emplace(arena.emplace(false));
#endif
  Reader<ModuleLayout> r(image.substr(kMagic.size()));
  if (r.unsignedNumber() != sourceBytes) return std::nullopt;
  Module module;
  r.span(module.span);
  const size_t n = r.count();
  module.forms.resize(n);
  for (Form& f : module.forms)
    if (!r.form(f, 0)) return std::nullopt;
  if (!r.done()) return std::nullopt;
  return module;
}

// A part of a held image is a count and the terms or forms, each as a
// module image writes one but with stepped spans, the steps starting over
// in each part so that either reads alone; it never leaves the process, so
// it carries no magic.
bool WriteHeldTerms(std::span<const Term> terms, std::string& image) {
  Writer<HeldLayout> w(image);
  w.unsignedNumber(terms.size());
  for (const Term& term : terms)
    if (!w.term(term, 0)) return false;
  return true;
}

bool WriteHeldForms(const CompactList<Form>& forms, std::string& image) {
  Writer<HeldLayout> w(image);
  w.unsignedNumber(forms.size());
  for (const Form& form : forms)
    if (!w.form(form, 0)) return false;
  return true;
}

bool ReadHeldTerms(std::string_view image, CompactList<Term>& terms) {
  Reader<HeldLayout> r(image);
  const size_t n = r.count();
  terms.reserve(terms.size() + n);
  for (size_t i = 0; i < n; ++i)
    if (!r.term(terms.emplace_back(), 0)) return false;
  return r.done();
}

bool ReadHeldForms(std::string_view image, CompactList<Form>& forms) {
  Reader<HeldLayout> r(image);
  const size_t first = forms.size();
  forms.resize(first + r.count());
  for (size_t i = first; i < forms.size(); ++i)
    if (!r.form(forms[i], 0)) return false;
  return r.done();
}

}  // namespace tavrine::phase0
