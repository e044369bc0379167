#include <optional>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/record_fields.h"
#include "bytecode/vm/record_making.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/value_ops.h"
#include "value/foreign.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "value/views.h"

namespace tavrine::bytecode::vm {

namespace {

std::string unknownField(const value::Record& r, std::string_view name) {
  return "unknown " + r.typeName() + " field " + std::string(name);
}

}  // namespace

Value persistentField(const Value& field) { return value::persistentRegister(field); }

bool variantDescriptorNames(const Constant& c, std::string_view& typeName, std::string_view& caseName) {
  size_t nul = c.Kind == ConstantKind::String ? c.String.find('\0') : std::string::npos;
  if (nul == std::string::npos || nul == 0 || nul + 1 >= c.String.size()) return false;
  typeName = std::string_view(c.String).substr(0, nul);
  caseName = std::string_view(c.String).substr(nul + 1);
  return true;
}

const value::VariantCase* internedVariantCase(const Constant& c) {
  std::string_view typeName, caseName;
  if (!variantDescriptorNames(c, typeName, caseName)) return nullptr;
  return value::internVariantCase(typeName, caseName);
}

// The value layer's tag test, except that a VM dictionary of view shape or
// tagged as a terminal is no Dict (as its plain map would not be), and
// every form of function is a Function.
bool unboxDynamicTagMatches(const Value& v, uint8_t tag) {
  using value::DynamicTag;
  if (tag == static_cast<uint8_t>(DynamicTag::Dict) && v.is(ObjectKind::Dict))
    return !value::dynamicValueHasTag(v, static_cast<uint8_t>(DynamicTag::View)) &&
           !value::dynamicValueHasTag(v, static_cast<uint8_t>(DynamicTag::Terminal));
  if (tag == static_cast<uint8_t>(DynamicTag::Function))
    return v.isFunctionMarker() || v.isDirectFunction() || v.is(ObjectKind::Function) ||
           v.is(ObjectKind::CapturedFunction);
  return value::dynamicValueHasTag(v, tag);
}

// The known-shape record maker, out of line here: the instructions that
// take this function often (a variant's making and payload) would
// otherwise pay for its registers on entry.
namespace {
[[gnu::noinline]] bool makeRecordOfCachedShape(OpContext& cx, const Instruction& in, Value* r) {
  return makeRecordOfKnownShape(cx, in, r);
}
}  // namespace

namespace {
// Puts the window's name and value pairs (registers B, B+1, ..., C pairs)
// into `rec`, in order; a name that is no String, or one `rec` already
// holds, fails the instruction.
bool putWindowFields(OpContext& cx, const Instruction& in, const Value* r, value::Record& rec) {
  for (int k = 0; k < in.C; ++k) {
    const value::String* name = stringOf(r[static_cast<uint8_t>(in.B + 2 * k)]);
    if (!name) return cx.fail("record field name must be String");
    if (rec.get(name->text())) return cx.fail("duplicate record field " + std::string(name->text()));
    rec.put(name->text(), value::persistentRegister(r[static_cast<uint8_t>(in.B + 2 * k + 1)]));
  }
  return true;
}
}  // namespace

bool execNominal(OpContext& cx, const Instruction& in, Value* r) {
  const Module& m = cx.module;
  switch (in.Op) {
    case Opcode::MAKE_RECORD: {
      const Constant& c = m.Constants[in.Imm];
      if (c.Kind != ConstantKind::String) return cx.fail("record type name must be String");
      if (in.C <= value::Record::kCompactFields) {
        if (makeRecordOfCachedShape(cx, in, r)) return true;
        RecordShapeSlot& slot = recordShapeSlot(cx, in);
        {
          auto shape = value::make<value::RecordShape>(c.String);
          for (int k = 0; k < in.C; ++k) {
            const Value& nameRegister = r[static_cast<uint8_t>(in.B + 2 * k)];
            const value::String* name = stringOf(nameRegister);
            if (!name) return cx.fail("record field name must be String");
            if (shape->find(name->text()) >= 0) return cx.fail("duplicate record field " + std::string(name->text()));
            shape->add(name->text(), nameRegister);
          }
          slot.site = &in;
          slot.shape = std::move(shape);
        }
        makeRecordOfCachedShape(cx, in, r);  // the shape just cached holds these names
        return true;
      }
      auto rec = value::make<value::Record>(c.String, in.C);
      if (!putWindowFields(cx, in, r, *rec)) return false;
      r[in.A] = Value::object(std::move(rec));
      return true;
    }
    case Opcode::RECORD_GET: {
      Value field;  // read first: A may be B, whose record holds the field
      if (!readNamedField(cx, r[in.B], r[in.C], field)) return false;
      r[in.A] = std::move(field);
      return true;
    }
    case Opcode::RECORD_WITH: return writeNamedField(cx, in, r, r[in.C], r[in.Imm & 0xFF]);
    case Opcode::RECORD_EXTEND: {
      // The fields of a record too wide for one window, added a window at
      // a time to the record made from the first.
      const uint8_t source = static_cast<uint8_t>(in.Imm);
      const value::Record* rec = value::asRecord(r[source]);
      if (!rec) return cx.fail("record extension expects a Record");
      // A record extended into its own register that nothing else holds
      // takes the fields itself, once every name is known to be new, so
      // that a record made a window at a time costs its fields once.
      if (in.A == source && cx.fastPaths && !rec->compact() && r[source].object()->uniquelyOwned()) {
        for (int k = 0; k < in.C; ++k) {
          const value::String* name = stringOf(r[static_cast<uint8_t>(in.B + 2 * k)]);
          if (!name) return cx.fail("record field name must be String");
          bool given = rec->get(name->text()) != nullptr;
          for (int j = 0; j < k && !given; ++j)
            given = stringOf(r[static_cast<uint8_t>(in.B + 2 * j)])->text() == name->text();
          if (given) return cx.fail("duplicate record field " + std::string(name->text()));
        }
        value::Record* own = r[source].as<value::Record>();
        for (int k = 0; k < in.C; ++k)
          own->put(stringOf(r[static_cast<uint8_t>(in.B + 2 * k)])->text(),
                   value::persistentRegister(r[static_cast<uint8_t>(in.B + 2 * k + 1)]));
        return true;
      }
      // Sized for the whole: a compact record that grows past eight fields
      // becomes a map record, as one MAKE_RECORD of them all would be.
      auto next = value::make<value::Record>(rec->typeName(), rec->fieldCount() + in.C);
      rec->each([&](std::string_view name, const Value& v) { next->put(name, v); });
      if (!putWindowFields(cx, in, r, *next)) return false;
      r[in.A] = Value::object(std::move(next));
      return true;
    }
    case Opcode::RECORD_MERGE: {
      const value::Record* rec = value::asRecord(r[in.B]);
      if (!rec) return cx.fail("record merge expects a Record and Dict patch");
      Ref<value::Record> next = rec->clone();
      if (const value::DictValue* d = value::asDict(r[in.C])) {
        std::optional<std::string> missing;
        d->each([&](std::string_view k, const Value& v) {
          if (missing) return;
          // A compact record's field is its slot, found once.
          if (next->compact()) {
            const int slot = next->shape().find(k);
            if (slot < 0) missing = std::string(k);
            else next->setSlot(slot, v);
            return;
          }
          if (!next->get(k)) missing = std::string(k);
          else next->put(k, v);
        });
        if (missing) return cx.fail(unknownField(*rec, *missing));
        r[in.A] = Value::object(std::move(next));
        return true;
      }
      Value holder;
      const value::Map* patch = nullptr;
      if (const value::Map* direct = value::asMap(r[in.C])) patch = direct;
      else if (r[in.C].is(ObjectKind::SourceToken)) patch = dictOf(r[in.C], holder);
      if (!patch) return cx.fail("record merge expects a Record and Dict patch");
      for (const auto& [k, v] : patch->entries) {
        if (!next->get(k)) return cx.fail(unknownField(*rec, k));
        next->put(k, value::persistentRegister(value::valueRegister(v)));
      }
      r[in.A] = Value::object(std::move(next));
      return true;
    }
    case Opcode::MAKE_VARIANT: {
      // A prepared module names the interned case of each descriptor; an
      // unprepared one (or one changed since) looks it up here.
      const value::VariantCase* known =
          m.plans.variantCases.size() == m.Constants.size() ? m.plans.variantCases[in.Imm] : nullptr;
      std::string_view typeName, caseName;
      if (!known && !variantDescriptorNames(m.Constants[in.Imm], typeName, caseName))
        return cx.fail("variant descriptor is invalid");
      // The payload outlives the run's arenas: a range is copied out of them.
      Ref<value::Variant> v;
      if (in.C == 1) {
        Value payload = value::persistentRegister(r[in.B]);
        v = known ? value::make<value::Variant>(*known, std::move(payload))
                  : value::make<value::Variant>(typeName, caseName, std::move(payload));
      } else if (const value::VariantCase* c = known ? known : value::internVariantCase(typeName, caseName)) {
        r[in.A] = value::bareVariant(*c);
        return true;
      } else {
        v = value::make<value::Variant>(typeName, caseName);
      }
      r[in.A] = Value::object(std::move(v));
      return true;
    }
    case Opcode::VARIANT_TAG: {
      const value::Variant* v = value::asVariant(r[in.B]);
      if (!v) return cx.fail("variant tag expects a Variant");
      // Every tag of a case is its one String: no text is made per test.
      r[in.A] = v->variantCase->caseString;
      return true;
    }
    case Opcode::VARIANT_PAYLOAD: {
      const value::Variant* v = value::asVariant(r[in.B]);
      if (!v || !v->hasPayload) return cx.fail("variant case has no payload");
      Value payload = v->payload;  // A may be B, whose variant owns the payload
      r[in.A] = std::move(payload);
      return true;
    }
    case Opcode::BOX_DYNAMIC:
    case Opcode::BOX_VECTOR_DYNAMIC:
    case Opcode::UNBOX_VECTOR_DYNAMIC:
      r[in.A] = Value(r[in.B]);
      return true;
    case Opcode::UNBOX_DYNAMIC: {
      uint8_t tag = static_cast<uint8_t>(in.Imm & 0xFF);
      if (!unboxDynamicTagMatches(r[in.B], tag)) return cx.fail("dynamic value is not " + std::string(value::dynamicTagName(tag)));
      r[in.A] = Value(r[in.B]);
      return true;
    }
    case Opcode::DICT_GET: {
      std::string_view key;
      if (!textOf(r[in.C], key)) return cx.fail("Dict keys are String values");
      const Value& b = r[in.B];
      if (b.is(ObjectKind::LazyJson) && static_cast<const value::LazyJson*>(b.object())->isObject()) {
        auto e = static_cast<const value::LazyJson*>(b.object())->field(key);
        r[in.A] = e ? *e : Value();
        return true;
      }
      if (const value::DictValue* d = value::asDict(b)) {
        const Value* e = d->get(key);
        r[in.A] = e ? *e : Value();
        return true;
      }
      Value holder;
      const value::Map* dict = dictOf(b, holder);
      if (!dict) return cx.fail("get expects a Dict");
      const Value* e = dict->find(key);
      r[in.A] = e ? value::valueRegister(*e) : Value();
      return true;
    }
    case Opcode::JSON_STRINGIFY: {
      r[in.A] = value::jsonStringify(r[in.B]);
      return true;
    }
    default:
      return cx.fail(std::string(String(in.Op)) + " is not available in this build");
  }
}

}  // namespace tavrine::bytecode::vm
