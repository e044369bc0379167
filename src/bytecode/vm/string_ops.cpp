/*
 * Runs the VM's string instructions: turning values into text, concatenating, searching, changing
 * case, replacing, splitting, joining, slicing and comparing. execString reads its operands as
 * views of the bytes the registers hold, checks types and limits, builds the result and writes
 * register A last, so a failure leaves the registers as they were. execConcat sends short
 * concatenations to concatShort, which can write an Int's digits straight into the result. When
 * the context has a transient arena, Int texts, concatenations and slices go through its caches.
 * Slice bounds count characters, while the string limit counts bytes.
 */
#include <array>
#include <charconv>
#include <cstring>
#include <span>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/string_appends.h"
#include "bytecode/vm/text_search.h"
#include "bytecode/vm/transient_arena.h"
#include "bytecode/vm/value_ops.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "value/ascii_characters.h"
#include "value/display.h"
#include "value/foreign.h"
#include "value/strings.h"

namespace tavrine::bytecode::vm {

namespace {

// Counts matches that do not overlap, since each search resumes after the previous match: "aa"
// occurs once in "aaa", because the second search starts at 2. `partLength` must not be 0, or the
// search would find the same place forever; callers handle an empty part themselves.
size_t countOccurrences(std::string_view text, const PartFinder& part, size_t partLength) {
  size_t n = 0;
  for (size_t at = part.find(text); at != std::string_view::npos; at = part.find(text, at + partLength)) ++n;
  return n;
}

// The byte length of each character (invalid bytes are one character).
template <class F>
void eachCharacter(std::string_view s, F&& visit) {
  // The visitor gets views into `s`, not copies, so they last only as long as its bytes.
  size_t i = 0;
  while (i < s.size()) {
    utf8::Decoded d = utf8::decode(s, i);
    visit(s.substr(i, d.length));
    i += d.length;
  }
}

// Equal bounds are accepted and give an empty slice. An end beyond the text is no error here, as
// the length is not known yet; sliceText clamps it. On failure `lo` and `hi` stay unset.
bool sliceBounds(OpContext& cx, const Value& start, const Value& end, int64_t& lo, int64_t& hi) {
  if (!start.isInt() || !end.isInt() || start.asInt() < 0 || end.asInt() < start.asInt())
    return cx.fail("slice bounds must be non-negative Int values with end after start");
  lo = start.asInt();
  hi = end.asInt();
  return true;
}

// Interpolations and most concatenations: a few operands, read once into
// storage left uninitialised, and copied straight into the result's bytes.
constexpr int32_t kShortConcat = 8;
static_assert(kShortConcat == kIntTextSlots, "a byte of Int text slots covers every short concatenation");

// A slot marked in `intSlots` that holds an Int has the Int's digits as its
// piece (preparation proved no String was needed there), written straight
// into the result.
bool concatShort(OpContext& cx, const Instruction& in, Value* r, uint8_t intSlots) {
  // The empty constructor is what leaves the array uninitialised; string_view's own constructor
  // would otherwise have to run. Nothing in a piece tells which member was written, so bit k of
  // `numbers` records it.
  union Piece {
    Piece() {}
    std::string_view text;
    int64_t number;
  } pieces[kShortConcat];
  size_t lengths[kShortConcat];
  uint32_t numbers = 0;
  size_t total = 0;
  // The first pass checks and measures every operand, so that the result is allocated once at its
  // exact size and errors come before any allocation.
  for (int32_t k = 0; k < in.Imm; ++k) {
    const Value& v = r[static_cast<uint8_t>(in.B + k)];
    if (intTextSlot(intSlots, k) && v.isInt()) {
      pieces[k].number = v.asInt();
      // The length is kept for the second pass, where writeDecimal needs it to fill digits from
      // the end: -120 takes 4 bytes.
      lengths[k] = decimalLength(v.asInt());
      numbers |= 1u << k;
    } else {
      std::string_view text;
      if (!textOf(v, text)) return cx.fail("concat expects String values");
      lengths[k] = text.size();
      pieces[k].text = text;
    }
    total += lengths[k];
    // Checked after each operand, so the sum never runs far past the limit and cannot wrap.
    if (total > kStringLimit) return cx.fail("concat result exceeds VM string limit");
  }
  auto made = value::make<value::String>(value::String::Uninitialized{}, total);
  char* out = made->ownedBytes();
  // The second pass must follow the same order and lengths as the first; `out` then ends exactly
  // `total` bytes after its start.
  for (int32_t k = 0; k < in.Imm; ++k) {
    if (numbers >> k & 1) {
      writeDecimal(out, pieces[k].number, lengths[k]);
    } else {
      value::String::copyBytes(out, pieces[k].text);
    }
    out += lengths[k];
  }
  // Register A may be one of the operands, whose bytes the pieces still view, so it is overwritten
  // only after all the copying.
  moveInto(r[in.A], Value::object(std::move(made)));
  return true;
}

}  // namespace

// The string branch of SLICE, STRING_SLICE and DYNAMIC_SLICE; bounds checked.
// Repairing invalid bytes triples them, which may pass the string limit.
bool sliceText(OpContext& cx, std::string_view text, int64_t lo, int64_t hi, Value& out, bool knownAscii) {
  // In ASCII text a character index is a byte index, so nothing is decoded. Both bounds are
  // clamped to the size: "hello" from 1 to 9 becomes 1 to 5, "ello", and a start past the end
  // gives an empty String.
  if (knownAscii) {
    const size_t s = std::min<uint64_t>(static_cast<uint64_t>(lo), text.size());
    const size_t e = std::min<uint64_t>(static_cast<uint64_t>(hi), text.size());
    // Here `s` is below the size, because `e` is at most the size, so text[s] is in range.
    if (e == s + 1) {
      out = value::asciiCharacter(static_cast<unsigned char>(text[s]));
      return true;
    }
    out = value::makeStringOf(text.substr(s, e > s ? e - s : 0));
    return true;
  }
  // Bounds are clamped to the number of characters, which needs a full pass over the text.
  size_t n = utf8::countRunes(text);
  size_t s = std::min<uint64_t>(static_cast<uint64_t>(lo), n);
  size_t e = std::min<uint64_t>(static_cast<uint64_t>(hi), n);
  std::string_view part = utf8::sliceRunes(text, s, e);
  // Only text with a byte of 128 or more can hold invalid UTF-8, so pure ASCII skips the repair.
  // Repair comes after the cut, so the bounds refer to the characters of the source text and not
  // of a repaired one.
  bool ascii = true;
  for (unsigned char ch : text)
    if (ch >= 128) {
      ascii = false;
      break;
    }
  std::string sliced = ascii ? std::string(part) : utf8::repair(part);
  if (sliced.size() > kStringLimit) return cx.fail("slice result exceeds VM string limit");
  out = value::makeString(std::move(sliced));
  return true;
}

// A slice of the String in `source` (whose text is `text`); view runs share
// the source's bytes through the arena's slice cache.
bool sliceString(OpContext& cx, const Value& source, std::string_view text, int64_t lo, int64_t hi, Value& out) {
  // The cache may give no slice; the plain path below then makes one.
  if (cx.transient) {
    if (auto shared = cachedSlice(*cx.transient, source, static_cast<size_t>(lo), static_cast<size_t>(hi))) {
      out = std::move(*shared);
      return true;
    }
  }
  // Without a String object the text is not known to be ASCII and takes the decoding path.
  const value::String* s = value::asString(source);
  return sliceText(cx, text, lo, hi, out, s && s->ascii());
}

// Makes the file-local bounds check callable from other files, with the same message.
bool checkedSliceBounds(OpContext& cx, const Value& start, const Value& end, int64_t& lo, int64_t& hi) {
  return sliceBounds(cx, start, end, lo, hi);
}

bool execConcat(OpContext& cx, const Instruction& in, Value* r, uint8_t intSlots) {
  // Only a run without a view arena leaves Ints for the slots.
  if (!cx.transient && in.Imm > 0 && in.Imm <= kShortConcat) return concatShort(cx, in, r, intSlots);
  // `intSlots` is not passed on: this path reads each operand as text.
  return execString(cx, in, r);
}

// Finds how many parts STRING_SPLIT would make without building them: "a,b,,c" with "," has three
// separators and so 4 parts. Returns false, with no error set and `parts` untouched, for operands
// of the wrong type, an empty separator or anything over a limit, so the caller must still run the
// split to get its result or message.
bool countSplitParts(const Instruction& in, const Value* r, int64_t& parts) {
  std::string_view text, sep;
  if (!textOf(r[in.B], text) || !textOf(r[in.C], sep) || sep.empty() || text.size() > kStringLimit ||
      sep.size() > kStringLimit)
    return false;
  // The empty separator was turned away above, as countOccurrences requires.
  const size_t n = countOccurrences(text, PartFinder(sep), sep.size()) + 1;
  if (n > kCollectionLimit) return false;
  parts = static_cast<int64_t>(n);
  return true;
}

bool execString(OpContext& cx, const Instruction& in, Value* r) {
  switch (in.Op) {
    case Opcode::STRINGIFY:
    case Opcode::DYNAMIC_STRINGIFY: {
      // An Int's text is far below the limit.
      if (cx.transient && r[in.B].isInt()) {
        r[in.A] = cachedIntText(*cx.transient, r[in.B]);
        return true;
      }
      if (r[in.B].isInt()) {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, r[in.B].asInt());
        (void)ec;  // 24 bytes hold every Int
        r[in.A] = value::makeStringOf(std::string_view(digits, static_cast<size_t>(end - digits)));
        return true;
      }
      std::optional<std::string> text = value::stringifyRegisterValueWithin(r[in.B], kStringLimit);
      if (!text) return cx.fail("stringify result exceeds VM string limit");
      r[in.A] = value::makeString(std::move(*text));
      return true;
    }
    case Opcode::CONCAT_STRING: {
      if (!cx.transient && in.Imm > 0 && in.Imm <= kShortConcat) return concatShort(cx, in, r, 0);
      // As in concatShort, types and the total are checked first; the views are collected only
      // afterwards.
      size_t total = 0;
      for (int32_t k = 0; k < in.Imm; ++k) {
        std::string_view t;
        if (!textOf(r[static_cast<uint8_t>(in.B + k)], t)) return cx.fail("concat expects String values");
        total += t.size();
        if (total > kStringLimit) return cx.fail("concat result exceeds VM string limit");
      }
      // Up to 16 views stay on the stack and a longer list moves to the vector. A count of 0 or
      // less gives no pieces and an empty String.
      std::array<std::string_view, 16> fixed;
      std::vector<std::string_view> spilled;
      size_t count = static_cast<size_t>(in.Imm > 0 ? in.Imm : 0);
      std::span<std::string_view> pieces(fixed.data(), std::min(count, fixed.size()));
      if (count > fixed.size()) {
        spilled.resize(count);
        pieces = spilled;
      }
      for (size_t k = 0; k < count; ++k) textOf(r[static_cast<uint8_t>(in.B + k)], pieces[k]);
      if (cx.transient) {
        r[in.A] = cachedConcat(*cx.transient, pieces, total);
        return true;
      }
      r[in.A] = Value::object(value::make<value::String>(std::span<const std::string_view>(pieces), total));
      return true;
    }
    case Opcode::STRING_CONTAINS: {
      std::string_view a, b;
      if (!textOf(r[in.B], a) || !textOf(r[in.C], b)) return cx.fail("contains? expects two String values");
      r[in.A] = Value::boolean(PartFinder(b).find(a) != std::string_view::npos);
      return true;
    }
    case Opcode::STRING_TRIM:
    case Opcode::STRING_UPPER:
    case Opcode::STRING_LOWER: {
      std::string_view t;
      if (!textOf(r[in.B], t)) {
        const char* name = in.Op == Opcode::STRING_TRIM ? "trim" : in.Op == Opcode::STRING_UPPER ? "upper" : "lower";
        return cx.fail(std::string(name) + " expects one String");
      }
      // One ASCII character changes case by itself, into a String that exists.
      if (in.Op != Opcode::STRING_TRIM && t.size() == 1 && static_cast<unsigned char>(t[0]) < 128) {
        const unsigned char c = static_cast<unsigned char>(t[0]);
        // The two cases of an ASCII letter are 32 apart: 'a' (97) becomes 'A' (65). Other
        // characters map to themselves.
        const unsigned char mapped = in.Op == Opcode::STRING_UPPER ? (c >= 'a' && c <= 'z' ? c - 32 : c)
                                                                   : (c >= 'A' && c <= 'Z' ? c + 32 : c);
        // An unchanged character keeps the String already in B.
        if (mapped == c && stringOf(r[in.B])) r[in.A] = Value(r[in.B]);
        else r[in.A] = value::asciiCharacter(mapped);
        return true;
      }
      std::string out;
      if (in.Op == Opcode::STRING_TRIM) {
        out = std::string(unicode::trimSpace(t));
      } else {
        out = value::caseMappedText(t, in.Op == Opcode::STRING_UPPER);
      }
      // Some characters take more bytes in the other case.
      if (out.size() > kStringLimit)
        return cx.fail(in.Op == Opcode::STRING_UPPER ? "upper result exceeds VM string limit"
                                                     : "lower result exceeds VM string limit");
      // Unchanged text shares B's String, and the new copy is dropped.
      if (out == t && stringOf(r[in.B])) {
        r[in.A] = Value(r[in.B]);
      } else {
        r[in.A] = value::makeString(std::move(out));
      }
      return true;
    }
    case Opcode::STRING_REPLACE: {
      std::string_view text, old, repl;
      // The third operand's register number is in the low byte of Imm.
      if (!textOf(r[in.B], text) || !textOf(r[in.C], old) || !textOf(r[in.Imm & 0xFF], repl))
        return cx.fail("replace expects three String values");
      if (text.size() > kStringLimit || old.size() > kStringLimit || repl.size() > kStringLimit)
        return cx.fail("replace result exceeds VM string limit");
      PartFinder finder(old);
      // An empty `old` matches before each character and at the end: "ab" with "-" has 3 places
      // and becomes "-a-b-".
      size_t n = old.empty() ? utf8::countRunes(text) + 1 : countOccurrences(text, finder, old.size());
      if (repl.size() > old.size()) {
        // The size is checked before anything is built. Four matches growing from 1 to 3 bytes add
        // 8. The product is taken in 128 bits so that it cannot wrap, and the subtraction cannot
        // go below zero because the text was held to the limit above.
        unsigned __int128 growth = static_cast<unsigned __int128>(n) * (repl.size() - old.size());
        if (growth > kStringLimit - text.size()) return cx.fail("replace result exceeds VM string limit");
      }
      std::string out;
      if (old.empty()) {
        out += repl;
        eachCharacter(text, [&](std::string_view ch) {
          out += ch;
          out += repl;
        });
      } else {
        size_t pos = 0;
        // The search goes on in the source text after each match, so inserted text is never
        // searched again: replacing "aa" with "a" in "aaa" gives "aa".
        for (size_t at = finder.find(text); at != std::string_view::npos; at = finder.find(text, pos)) {
          out.append(text.substr(pos, at - pos));
          out += repl;
          pos = at + old.size();
        }
        out.append(text.substr(pos));
      }
      if (out == text && stringOf(r[in.B])) {
        r[in.A] = Value(r[in.B]);
      } else {
        r[in.A] = value::makeString(std::move(out));
      }
      return true;
    }
    case Opcode::STRING_SPLIT: {
      std::string_view text, sep;
      if (!textOf(r[in.B], text) || !textOf(r[in.C], sep)) return cx.fail("split expects a String and separator");
      if (text.size() > kStringLimit || sep.size() > kStringLimit)
        return cx.fail("split result exceeds VM collection limit");
      PartFinder finder(sep);
      std::vector<Value> parts;
      if (sep.empty()) {
        // Splits into characters, so an empty text gives no parts at all, unlike the branch below,
        // which gives at least one.
        size_t count = utf8::countRunes(text);
        if (count > kCollectionLimit) return cx.fail("split result exceeds VM collection limit");
        parts.reserve(count);
        eachCharacter(text, [&](std::string_view ch) { parts.push_back(value::makeStringOf(ch)); });
      } else {
        // Only a text with room for more separators than a collection has
        // elements is counted first; any other is split in one pass.
        if (text.size() / sep.size() + 1 > kCollectionLimit) {
          // The bound above is the most parts that could fit: 10 bytes with a 3-byte separator
          // give at most 10 / 3 + 1 = 4.
          if (countOccurrences(text, finder, sep.size()) + 1 > kCollectionLimit)
            return cx.fail("split result exceeds VM collection limit");
        }
        parts.reserve(std::min<size_t>(text.size() / 16 + 1, 4096));  // a first guess; growth does the rest
        size_t pos = 0;
        // Separators at either end or side by side give empty parts: ",a," splits into "", "a" and
        // "".
        for (size_t at = finder.find(text); at != std::string_view::npos; at = finder.find(text, pos)) {
          parts.push_back(value::makeStringOf(text.substr(pos, at - pos)));
          pos = at + sep.size();
        }
        parts.push_back(value::makeStringOf(text.substr(pos)));
      }
      // Consumed at once: the parts stay in typed String storage.
      r[in.A] = cx.ephemeral ? value::makeStringVector(std::move(parts))
                             : Value::object(value::make<value::List>(std::move(parts)), value::kOwnedListPayload);
      return true;
    }
    case Opcode::STRING_JOIN: {
      auto view = value::collectionFromRegister(r[in.B]);
      std::string_view sep;
      if (!view || !textOf(r[in.C], sep)) return cx.fail("join expects a Vector of String values and a separator");
      value::JoinResult joined = value::joinCollectionStrings(*view, sep);
      if (joined.failure == value::JoinFailure::NotString) return cx.fail("join expects a Vector of String values");
      if (joined.failure == value::JoinFailure::TooLong) return cx.fail("join result exceeds VM string limit");
      r[in.A] = value::makeString(std::move(joined.text));
      return true;
    }
    case Opcode::STRING_SLICE: {
      int64_t lo, hi;
      // Bounds are checked before the text, so when both are wrong the bounds message is the one
      // reported.
      if (!sliceBounds(cx, r[in.C], r[in.Imm & 0xFF], lo, hi)) return false;
      std::string_view t;
      if (!textOf(r[in.B], t)) return cx.fail("string slice expects a String");
      // A may be the same register as B. That works because sliceText finishes its result before
      // assigning it, while `t` still views B's bytes.
      return sliceString(cx, r[in.B], t, lo, hi, r[in.A]);
    }
    // Any opcode without a case above lands here and is run as an equality test, so a new string
    // instruction needs its own case.
    default: {  // EQUAL_STRING
      std::string_view a, b;
      if (!textOf(r[in.B], a) || !textOf(r[in.C], b)) return cx.fail("string equality expects two String values");
      r[in.A] = Value::boolean(a == b);
      return true;
    }
  }
}

}  // namespace tavrine::bytecode::vm
