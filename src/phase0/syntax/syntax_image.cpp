#include "phase0/syntax/syntax_image.h"

#include <optional>
#include <cstdint>
#include <cstring>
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

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void unsignedNumber(uint64_t n) {
    while (n >= 0x80) {
      out_.push_back(static_cast<char>((n & 0x7f) | 0x80));
      n >>= 7;
    }
    out_.push_back(static_cast<char>(n));
  }
  void byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void text(std::string_view s) {
    unsignedNumber(s.size());
    out_.append(s);
  }
  template <typename List>
  void texts(const List& list) {
    unsignedNumber(list.size());
    for (const std::string& s : list) text(s);
  }
  // Spans are most of an image, and read as they are written, in one copy.
  void span(const Span& s) {
    static_assert(sizeof(Span) == 6 * sizeof(int32_t) && std::is_trivially_copyable_v<Span>);
    char bytes[sizeof(Span)];
    std::memcpy(bytes, &s, sizeof(Span));
    out_.append(bytes, sizeof(Span));
  }

  bool form(const Form& f, int depth) {
    if (depth > kMaxNesting) return false;
    const Span elseSpan = f.elseSpan();
    byte(static_cast<uint8_t>((f.malformed ? kMalformed : 0) | (f.writtenAsElif ? kWrittenAsElif : 0) |
                              (elseSpan.present() ? kElseSpan : 0)));
    span(f.span);
    if (elseSpan.present()) span(elseSpan);
    unsignedNumber(f.terms.size());
    for (const Term& t : f.terms)
      if (!term(t, depth + 1)) return false;
    unsignedNumber(f.children.size());
    for (const Form& child : f.children)
      if (!form(child, depth + 1)) return false;
    return true;
  }

  bool term(const Term& t, int depth) {
    if (depth > kMaxNesting) return false;
    byte(static_cast<uint8_t>(t.kind));
    byte(static_cast<uint8_t>((t.multiline ? kMultiline : 0) | (t.expr ? kExpr : 0) |
                              (t.hasDetails() ? kDetails : 0)));
    span(t.span);
    text(t.text);
    unsignedNumber(t.items.size());
    for (const Term& item : t.items)
      if (!term(item, depth + 1)) return false;
    if (t.expr && !form(*t.expr, depth + 1)) return false;
    if (!t.hasDetails()) return true;
    unsignedNumber(t.binding());
    texts(t.partList());
    texts(t.typeParameters());
    unsignedNumber(t.typeParameterSpans().size());
    for (const Span& s : t.typeParameterSpans()) span(s);
    unsignedNumber(t.stringParts().size());
    for (const StringPart& part : t.stringParts()) {
      text(part.text);
      span(part.span);
      byte(part.expr ? 1 : 0);
      if (part.expr && !form(*part.expr, depth + 1)) return false;
    }
    texts(t.typeName());
    return true;
  }

 private:
  std::string& out_;
};

class Reader {
 public:
  explicit Reader(std::string_view image)
      : at_(reinterpret_cast<const uint8_t*>(image.data())), end_(at_ + image.size()) {}

  bool done() const { return ok_ && at_ == end_; }

  uint64_t unsignedNumber() {
    uint64_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ == end_) return fail();
      const uint8_t b = *at_++;
      n |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (b < 0x80) return n;
    }
    return fail();
  }
  uint8_t byte() {
    if (at_ == end_) return static_cast<uint8_t>(fail());
    return *at_++;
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
  void texts(CompactList<std::string>& list) {
    const size_t n = count();
    if (n == 0) return;
    list.resize(n);
    for (std::string& s : list) text(s);
  }
  void span(Span& s) {
    if (static_cast<size_t>(end_ - at_) < sizeof(Span)) {
      fail();
      return;
    }
    std::memcpy(&s, at_, sizeof(Span));
    at_ += sizeof(Span);
  }

  bool form(Form& f, int depth) {
    if (depth > kMaxNesting) return fail();
    const uint8_t flags = byte();
    f.malformed = flags & kMalformed;
    f.writtenAsElif = flags & kWrittenAsElif;
    span(f.span);
    if (flags & kElseSpan) {
      Span at;
      span(at);
      f.setElseSpan(at);
    }
    if (const size_t n = count(); n > 0) {
      f.terms.resize(n);
      for (Term& t : f.terms)
        if (!term(t, depth + 1)) return false;
    }
    if (const size_t n = count(); n > 0) {
      f.children.resize(n);
      for (Form& child : f.children)
        if (!form(child, depth + 1)) return false;
    }
    return ok_;
  }

  bool term(Term& t, int depth) {
    if (depth > kMaxNesting) return fail();
    const uint8_t kind = byte();
    if (kind > static_cast<uint8_t>(TermKind::ReturnAnnotation)) return fail();
    t.kind = static_cast<TermKind>(kind);
    const uint8_t flags = byte();
    t.multiline = flags & kMultiline;
    span(t.span);
    text(t.text);
    if (const size_t n = count(); n > 0) {
      t.items.resize(n);
      for (Term& item : t.items)
        if (!term(item, depth + 1)) return false;
    }
    if (flags & kExpr) {
      t.expr = makeForm();
      if (!form(*t.expr, depth + 1)) return false;
    }
    if (!(flags & kDetails)) return ok_;
    TermDetails& d = t.details();
    d.binding = unsignedNumber();
    texts(d.partList);
    texts(d.typeParameters);
    if (const size_t n = count(); n > 0) {
      d.typeParameterSpans.resize(n);
      for (Span& s : d.typeParameterSpans) span(s);
    }
    if (const size_t n = count(); n > 0) {
      d.stringParts.resize(n);
      for (StringPart& part : d.stringParts) {
        text(part.text);
        span(part.span);
        if (byte() != 0) {
          part.expr = makeForm();
          if (!form(*part.expr, depth + 1)) return false;
        }
      }
    }
    texts(d.typeName);
    return ok_;
  }

 private:
  // Returns zero, so a failing read can hand back its value in one step.
  uint64_t fail() {
    ok_ = false;
    at_ = end_;
    return 0;
  }

  const uint8_t* at_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace

std::string WriteSyntaxImage(const Module& module, size_t sourceBytes) {
  std::string out(kMagic);
  Writer w(out);
  w.unsignedNumber(sourceBytes);
  w.span(module.span);
  w.unsignedNumber(module.forms.size());
  for (const Form& f : module.forms)
    if (!w.form(f, 0)) return {};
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
  Reader r(image.substr(kMagic.size()));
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

}  // namespace tavrine::phase0
