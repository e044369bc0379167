// What hosts use to read the values a run produced and to build values
// they pass in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "value/dicts.h"
#include "value/plain.h"
#include "value/records.h"
#include "value/terminal.h"

namespace tavrine::value {

struct CaseAndPayload {
  std::string_view caseName;
  Value payload;  // plain
};
// A "Result" variant with a payload whose case is "Ok" or "Error".
std::optional<CaseAndPayload> ResultValue(const Value& value);

struct VariantParts {
  std::string_view typeName;
  std::string_view caseName;
  Value payload;  // plain; nil without one
  bool hasPayload = false;
};
std::optional<VariantParts> VariantValue(const Value& value);

std::optional<std::string_view> RecordType(const Value& value);
struct RecordParts {
  std::string_view typeName;
  Ref<Map> fields;
};
std::optional<RecordParts> RecordValue(const Value& value);
// Into `map` (emptied first; a new one when it is null). False when the
// value is no record.
bool RecordValueInto(const Value& value, Ref<Map>& map);
bool PublicRecordValueInto(const Value& value, Ref<Map>& map);

// Converts values of successive runs with little allocation: the box of
// the last large Int and the public forms of the last four owned lists
// and replacements. One host object, one thread at a time.
class PublicValueCache {
 public:
  Value materialize(const Value& reg, bool publicForm);
  std::optional<Value> aggregate(const Value& reg);

 private:
  struct Entry {
    Ref<Object> genericSource;  // held, so its address cannot be reused
    const Value* genericFirst = nullptr;
    size_t genericLength = 0;
    Ref<Object> replacement;
    Value publicValue;
  };
  int64_t integer_ = 0;
  Value integerBox_;
  Entry aggregates_[4];
  uint8_t nextAggregate_ = 0;
};

// Entries of a VM dictionary into `map` as plain values (or public values
// through the first cache). False for anything but a VM dictionary; a plain
// map is used by the caller as it stands.
bool DictValueInto(const Value& value, Ref<Map>& map);
bool PublicDictValueInto(const Value& value, Ref<Map>& map, std::span<PublicValueCache*> caches = {});

// A record for the machine; fields in the map's order.
Value NewRecordValue(std::string typeName, const Map::Entries& fields);

struct DictInspection {
  bool isDict = false;
  bool isCommand = false;
};
DictInspection InspectDict(const Value& value);

class KeyedSequenceReader {
 public:
  KeyedSequenceReader() = default;
  KeyedSequenceReader(Ref<ViewAssemblyVector> compact, Value plain)
      : compact_(std::move(compact)), plain_(std::move(plain)) {}
  size_t Count() const;
  struct Item {
    Value key;   // plain
    Value view;  // host value
  };
  std::optional<Item> ItemAt(size_t index) const;

 private:
  Ref<ViewAssemblyVector> compact_;
  Value plain_;  // a generic List
};
std::optional<KeyedSequenceReader> InspectKeyedSequence(const Value& value);
std::optional<KeyedSequenceReader::Item> KeyedViewValue(const Value& value);

const TerminalValue* TerminalValueOf(const Value& value);
const TerminalWorkspace* TerminalWorkspaceValue(const Value& value);
const TerminalPane* TerminalPaneValue(const Value& value);
const TerminalSplit* TerminalSplitValue(const Value& value);

// Whether two application models are equal, decided in place for two VM
// dictionaries or two records; nothing when undecided.
std::optional<bool> CompactModelsEqual(const Value& a, const Value& b);
bool compactRegistersEqual(const Value& x, const Value& y);
bool identicalAggregateRegisters(const Value& x, const Value& y);
bool ValuesEqual(const Value& a, const Value& b);

std::string ValueTypeIdentity(const Value& value);
// The object of a VM dictionary or record (never changed in place), else null.
const Object* ImmutableValueIdentity(const Value& value);

}  // namespace tavrine::value
