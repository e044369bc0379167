#include "bytecode/vm/prepared/following_steps/record_patch_merge.h"

#include <cstdint>
#include <utility>

#include "bytecode/vm/register_copies.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/registers.h"

namespace tavrine::bytecode::vm {

namespace {

// What a field keeps of a register: a number or a Bool as it is, an
// object as it outlives the run (as MAKE_DICT stores it).
value::Value fieldValue(const value::Value& v) { return v.isObject() ? value::persistentRegister(v) : v; }

}  // namespace

bool mergePatchIntoRecord(const Instruction* make, value::Value* r, bool inPlace) {
  const Instruction& merge = make[1];
  const int32_t n = make->Imm;
  value::Value& target = r[merge.B];
  if (n < 1 || n > value::Record::kCompactFields || !target.is(value::ObjectKind::Record)) return false;
  const value::Record* rec = target.as<value::Record>();
  if (!rec->compact()) return false;
  const value::RecordShape& shape = rec->shape();
  int slots[value::Record::kCompactFields];
  unsigned seen = 0;
  for (int32_t k = 0; k < n; ++k) {
    const value::Value& name = r[static_cast<uint8_t>(make->B + 2 * k)];
    const value::String* text = value::asString(name);
    if (!text) return false;
    // A patch whose first key is the screen values' tag is a screen value
    // of its own (MAKE_DICT makes those compact), never a field.
    if (k == 0 && text->text() == "$tavrine") return false;
    int slot = shape.findIdentity(name.object());
    if (slot < 0) slot = shape.find(text->text());
    // An unknown field, or one given twice: the plain steps refuse it.
    if (slot < 0 || (seen >> slot & 1u)) return false;
    seen |= 1u << slot;
    slots[k] = slot;
  }
  if (inPlace && target.object()->uniquelyOwned()) {
    value::Record* own = target.as<value::Record>();
    for (int32_t k = 0; k < n; ++k)
      own->setSlot(slots[k], fieldValue(r[static_cast<uint8_t>(make->B + 2 * k + 1)]));
    if (merge.A != merge.B) moveInto(r[merge.A], std::move(target));
    return true;
  }
  value::Ref<value::Record> next = rec->clone();
  for (int32_t k = 0; k < n; ++k)
    next->setSlot(slots[k], fieldValue(r[static_cast<uint8_t>(make->B + 2 * k + 1)]));
  r[merge.A] = value::Value::object(std::move(next));
  return true;
}

}  // namespace tavrine::bytecode::vm
