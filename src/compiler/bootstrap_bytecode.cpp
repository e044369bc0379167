// The module record of a self-hosted answer, read field by field into a
// bytecode module and then validated.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "bytecode/opcodes.h"
#include "bytecode/validate.h"
#include "compiler/bootstrap_reading.h"
#include "compiler/bootstrap_result.h"
#include "support/float_text.h"
#include "support/quote.h"
#include "value/kind_names.h"
#include "value/public_values.h"

namespace tavrine::compiler {

namespace {

using bootstrap::nonEmptyString;
using bootstrap::stringOf;
using bootstrap::taggedRecord;
using value::Value;

constexpr std::string_view kModuleTag = "tavrine-register-bytecode/1";
// Under error/1 the second element is a plain text; under error/2 it is a whole diagnostic record.
constexpr std::string_view kErrorTextTag = "tavrine-bootstrap-error/1";
constexpr std::string_view kErrorDiagnosticTag = "tavrine-bootstrap-error/2";
// Stays as a function's source path when its record has 5 or 6 fields and so carries no path.
constexpr std::string_view kDefaultSourcePath = "<tavrine-bootstrap>";
// Inclusive: op 112 passes the range test and op 113 is refused.
constexpr int64_t kHighestOpcode = 112;

// Deep enough for any field the answer puts in an instruction; a deeper
// value is shown by its kind alone.
constexpr int kNotationDepth = 4;

// Appends to `out` instead of returning a text, so the recursion builds one string. `depth` counts
// the containers around `v`: the outermost is at 0, and a Vector or Dict at depth 4 is cut to its
// length, which bounds the recursion. Scalars are written in full at whatever depth they are
// reached.
void appendNotation(std::string& out, const Value& v, int depth) {
  if (v.isNil()) {
    out += "nil";
  } else if (v.isBool()) {
    out += v.asBool() ? "Bool(true)" : "Bool(false)";
  } else if (v.isInt()) {
    out += fmt::format("Int({})", v.asInt());
  } else if (v.isFloat()) {
    out += "Float(" + floattext::display(v.asFloat()) + ")";
  } else if (auto text = stringOf(v)) {
    out += "String(" + quote(*text) + ")";
  } else if (const value::List* list = value::asList(v)) {
    if (depth >= kNotationDepth) {
      out += fmt::format("Vector(len {})", list->items.size());
      return;
    }
    out += "Vector[";
    for (size_t i = 0; i < list->items.size(); ++i) {
      if (i) out += ", ";
      appendNotation(out, list->items[i], depth + 1);
    }
    out += "]";
  } else if (const value::Map* map = value::asMap(v)) {
    if (depth >= kNotationDepth) {
      out += fmt::format("Dict(len {})", map->entries.size());
      return;
    }
    out += "Dict{";
    bool first = true;
    for (const auto& [key, item] : map->entries) {
      if (!first) out += ", ";
      first = false;
      out += quote(key) + ": ";
      appendNotation(out, item, depth + 1);
    }
    out += "}";
  } else {
    out += std::string(value::kindName(v)) + "(...)";
  }
}

// The value in a literal notation that shows its type (%#v).
std::string literalNotation(const Value& v) {
  std::string out;
  // The branches for containers look for lists and maps, so the value is brought to its plain form
  // first.
  appendNotation(out, value::jsonValue(v), 0);
  return out;
}

// Joins the parts with a NUL byte between them: "a" and "b" give the three bytes a, NUL, b. A part
// that is empty or no String fails with its position. An empty list would give an empty text, so
// the callers test the number of parts first.
Result<std::string> joinedDescriptor(std::span<const Value> parts, size_t index, std::string_view what) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto part = stringOf(parts[i]);
    if (!part || part->empty()) return fail(fmt::format("constant {} {} descriptor part {} is invalid", index, what, i));
    if (i) joined += '\0';
    joined += *part;
  }
  return joined;
}

// Needs 6 or 7 items, which the caller has tested together with the tag; the indexing below relies
// on it. The header numbers and the kinds of both lists are checked before any constant or
// function is read, so a wrong header is reported ahead of a wrong element.
Result<bytecode::Module> moduleRecord(std::span<const Value> items) {
  bytecode::Module m;
  auto major = bootstrapUint(items[1], 16, "module major version");
  if (!major) return std::unexpected(major.error());
  auto minor = bootstrapUint(items[2], 16, "module minor version");
  if (!minor) return std::unexpected(minor.error());
  auto entry = bootstrapUint(items[3], 32, "module entry");
  if (!entry) return std::unexpected(entry.error());
  auto constants = bootstrapVector(items[4], "module constants");
  if (!constants) return std::unexpected(constants.error());
  auto functions = bootstrapVector(items[5], "module functions");
  if (!functions) return std::unexpected(functions.error());
  m.VersionMajor = static_cast<uint16_t>(*major);
  m.VersionMinor = static_cast<uint16_t>(*minor);
  m.Entry = static_cast<uint32_t>(*entry);
  m.Constants.reserve(constants->size());
  for (size_t i = 0; i < constants->size(); ++i) {
    auto c = materializeBootstrapConstant((*constants)[i], i);
    if (!c) return std::unexpected(c.error());
    m.Constants.push_back(std::move(*c));
  }
  m.Functions.reserve(functions->size());
  for (size_t i = 0; i < functions->size(); ++i) {
    auto f = materializeBootstrapFunction((*functions)[i], i);
    if (!f) return std::unexpected(f.error());
    m.Functions.push_back(std::move(*f));
  }
  // The application comes after the functions because its indexes are checked against their final
  // number.
  if (items.size() == 7) {
    auto app = materializeBootstrapApplication(items[6], m.Functions.size());
    if (!app) return std::unexpected(app.error());
    m.Application = std::move(*app);
  }
  // The readers above look at one record at a time; this is the check of the module as a whole,
  // and its error gets a prefix that tells it from a reading error.
  if (auto valid = bytecode::Validate(m); !valid) return std::unexpected(wrap("bootstrap bytecode validation", valid.error()));
  return m;
}

}  // namespace

// A constant is the pair [kind payload], and the kind decides which payload is accepted. Kinds 5,
// 7 and 8 are descriptors: their parts are joined with NUL bytes and stored as ordinary String
// constants, so the kind number itself is not kept in the result.
Result<bytecode::Constant> materializeBootstrapConstant(const Value& v, size_t index) {
  auto fields = bootstrapVector(v, fmt::format("constant {}", index));
  if (!fields) return std::unexpected(fields.error());
  if (fields->size() != 2) return fail(fmt::format("constant {} has {} fields, want 2", index, fields->size()));
  auto kind = bootstrapUint((*fields)[0], 8, fmt::format("constant {} kind", index));
  if (!kind) return std::unexpected(kind.error());
  const Value& payload = (*fields)[1];
  switch (*kind) {
    case 0:
      if (!payload.isNil()) return fail(fmt::format("constant {} Nil payload has type {}", index, value::kindName(payload)));
      return bytecode::Constant::nil();
    case 1:
      if (!payload.isBool())
        return fail(fmt::format("constant {} Bool payload has type {}", index, value::kindName(payload)));
      return bytecode::Constant::boolean(payload.asBool());
    case 2: {
      // A whole Float is accepted too: a payload of 3.0 becomes the integer constant 3.
      auto n = bootstrapInt(payload, fmt::format("constant {} Int payload", index));
      if (!n) return std::unexpected(n.error());
      return bytecode::Constant::integer(*n);
    }
    case 3:
      // An Int is not converted here; it fails with the same message as NaN and the infinities.
      if (!payload.isFloat() || !std::isfinite(payload.asFloat()))
        return fail(fmt::format("constant {} Float payload is not finite", index));
      return bytecode::Constant::floating(payload.asFloat());
    case 4: {
      // Unlike the names in descriptors, a String constant may be empty.
      auto text = stringOf(payload);
      if (!text) return fail(fmt::format("constant {} String payload has type {}", index, value::kindName(payload)));
      return bytecode::Constant::string(std::string(*text));
    }
    case 5: {
      const value::List* names = value::asList(payload);
      if (!names || names->items.size() != 2)
        return fail(fmt::format("constant {} variant descriptor must contain type and case names", index));
      // Both names are tested here, which is what makes the unchecked dereferences of `stringOf`
      // below valid.
      if (!nonEmptyString(names->items[0]) || !nonEmptyString(names->items[1]))
        return fail(fmt::format("constant {} variant descriptor names are invalid", index));
      std::string joined(*stringOf(names->items[0]));
      joined += '\0';
      joined += *stringOf(names->items[1]);
      return bytecode::Constant::string(std::move(joined));
    }
    case 7: {
      const value::List* parts = value::asList(payload);
      // The tag alone is enough; further parts are optional and joined after it.
      if (!parts || parts->items.empty())
        return fail(fmt::format("constant {} view descriptor must contain a tag", index));
      auto joined = joinedDescriptor(parts->items, index, "view");
      if (!joined) return std::unexpected(joined.error());
      return bytecode::Constant::string(std::move(*joined));
    }
    case 8: {
      const value::List* parts = value::asList(payload);
      // One method and then whole pairs make an odd count of at least 3: 3 and 5 parts pass, 4
      // would leave a type without its target, and 1 has no pair at all.
      if (!parts || parts->items.size() < 3 || parts->items.size() % 2 == 0)
        return fail(
            fmt::format("constant {} protocol descriptor must contain a method and type/target pairs", index));
      auto joined = joinedDescriptor(parts->items, index, "protocol");
      if (!joined) return std::unexpected(joined.error());
      return bytecode::Constant::string(std::move(*joined));
    }
    default:
      // Kind 6 ends here as well, like the kinds from 9 to 255.
      return fail(fmt::format("constant {} uses unsupported bootstrap kind {}", index, *kind));
  }
}

// Reads the five numbers op, a, b, c and imm in that order. They are held as 64-bit integers until
// all five are read, so the range test sees the values as written and its message can show the
// whole instruction.
Result<bytecode::Instruction> materializeBootstrapInstruction(const Value& v, size_t function, size_t instruction) {
  auto fields = bootstrapVector(v, fmt::format("function {} instruction {}", function, instruction));
  if (!fields) return std::unexpected(fields.error());
  if (fields->size() != 5)
    return fail(fmt::format("function {} instruction {} has {} fields, want 5", function, instruction, fields->size()));
  int64_t n[5];
  for (size_t k = 0; k < 5; ++k) {
    auto field = bootstrapInt((*fields)[k], fmt::format("function {} instruction {} field {}", function, instruction, k));
    // The reading error names the place but not the value, so the value is added: a Bool in the
    // field ends the message with "(value Bool(true))".
    if (!field) return fail(fmt::format("{} (value {})", field.error().message, literalNotation((*fields)[k])));
    n[k] = *field;
  }
  // The cast to unsigned turns a negative number into a huge one, so one comparison refuses both
  // -1 and 256.
  auto byte = [](int64_t x) { return static_cast<uint64_t>(x) <= 255; };
  // The immediate is signed and is therefore compared at both ends of the 32-bit range.
  bool inRange = static_cast<uint64_t>(n[0]) <= static_cast<uint64_t>(kHighestOpcode) && byte(n[1]) && byte(n[2]) &&
                 byte(n[3]) && n[4] >= INT32_MIN && n[4] <= INT32_MAX;
  if (!inRange)
    return fail(fmt::format("function {} instruction {} contains an out-of-range operand: op={} a={} b={} c={} imm={}",
                            function, instruction, n[0], n[1], n[2], n[3], n[4]));
  bytecode::Instruction in;
  // The narrowing casts from here on keep the values unchanged because of the range test above.
  in.Op = static_cast<bytecode::Opcode>(n[0]);
  in.A = static_cast<uint8_t>(n[1]);
  in.B = static_cast<uint8_t>(n[2]);
  in.C = static_cast<uint8_t>(n[3]);
  in.Imm = static_cast<int32_t>(n[4]);
  return in;
}

// Reads a record of 5 fields (tag, name, parameters, registers, code), 6 with the async marker, or
// 8 with a source path and locations as well. The code's elements are read last, so a fault in the
// other fields is reported before one in an instruction.
Result<bytecode::Function> materializeBootstrapFunction(const Value& v, size_t index) {
  auto fields = bootstrapVector(v, fmt::format("function {}", index));
  if (!fields) return std::unexpected(fields.error());
  size_t size = fields->size();
  // The size is tested first because an empty Vector has no element to look at.
  auto tag = size > 0 ? stringOf((*fields)[0]) : std::nullopt;
  // Seven fields are refused: the source path and the locations come together or not at all.
  if ((size != 5 && size != 6 && size != 8) || !tag || *tag != "function")
    return fail(fmt::format("function {} has an invalid tag or field count", index));
  bytecode::Function f;
  auto name = stringOf((*fields)[1]);
  if (!name) return fail(fmt::format("function {} name has type {}", index, value::kindName((*fields)[1])));
  f.Name = std::string(*name);
  auto parameters = bootstrapUint((*fields)[2], 16, fmt::format("function {} parameters", index));
  if (!parameters) return std::unexpected(parameters.error());
  auto registers = bootstrapUint((*fields)[3], 16, fmt::format("function {} registers", index));
  if (!registers) return std::unexpected(registers.error());
  auto code = bootstrapVector((*fields)[4], fmt::format("function {} code", index));
  if (!code) return std::unexpected(code.error());
  f.Parameters = static_cast<uint16_t>(*parameters);
  f.Registers = static_cast<uint16_t>(*registers);
  f.SourcePath = std::string(kDefaultSourcePath);
  if (size >= 6) {
    const Value& async = (*fields)[5];
    if (!async.isBool()) return fail(fmt::format("function {} async marker has type {}", index, value::kindName(async)));
    f.Async = async.asBool();
  }
  if (size == 8) {
    if (!nonEmptyString((*fields)[6])) return fail(fmt::format("function {} source path is invalid", index));
    f.SourcePath = std::string(*stringOf((*fields)[6]));
    const value::List* lines = value::asList((*fields)[7]);
    // Locations are matched to instructions by position, so the two lists must have the same
    // length.
    if (!lines || lines->items.size() != code->size())
      return fail(fmt::format("function {} location count does not match its code", index));
    f.Locations.reserve(lines->items.size());
    // A location is its line alone (column 1) or the pair [line column].
    for (size_t i = 0; i < lines->items.size(); ++i) {
      const Value& place = lines->items[i];
      const value::List* pair = value::asList(place);
      if (pair && pair->items.size() != 2)
        return fail(fmt::format("function {} location {} is no [line column] pair", index, i));
      auto line = bootstrapUint(pair ? pair->items[0] : place, 32, "location");
      // Lines and columns count from 1, so zero is refused along with values that do not fit 32
      // bits. The reader's own message is replaced by one that names the function and the
      // location.
      if (!line || *line == 0) return fail(fmt::format("function {} location {} line is invalid", index, i));
      uint64_t column = 1;
      if (pair) {
        auto written = bootstrapUint(pair->items[1], 32, "location");
        if (!written || *written == 0) return fail(fmt::format("function {} location {} column is invalid", index, i));
        column = *written;
      }
      f.Locations.push_back(bytecode::Location{static_cast<uint32_t>(*line), static_cast<uint32_t>(column)});
    }
  }
  f.Code.reserve(code->size());
  for (size_t i = 0; i < code->size(); ++i) {
    auto in = materializeBootstrapInstruction((*code)[i], index, i);
    // The inner message has the function's index alone; its name is put in front.
    if (!in) return fail("function " + quote(f.Name) + ": " + in.error().message);
    f.Code.push_back(*in);
  }
  return f;
}

// The record has nine fields: tag, name, surface, five function indexes and the capabilities.
// `functionCount` is the number of functions in the finished module and bounds the indexes. Which
// of the five must be present depends on the surface.
Result<bytecode::Application> materializeBootstrapApplication(const Value& v, size_t functionCount) {
  auto fields = bootstrapVector(v, "module application");
  if (!fields) return std::unexpected(fields.error());
  if (!taggedRecord(*fields, 9, "application")) return fail("bootstrap application has an invalid tag or field count");
  if (!nonEmptyString((*fields)[1]) || !nonEmptyString((*fields)[2]))
    return fail("bootstrap application has an invalid name or surface");
  bytecode::Application app;
  app.Name = std::string(*stringOf((*fields)[1]));
  app.Surface = std::string(*stringOf((*fields)[2]));
  std::optional<uint32_t> lifecycle[5];
  for (size_t k = 0; k < 5; ++k) {
    auto n = bootstrapInt((*fields)[3 + k], "application function");
    // -1 stands for an absent function. With 3 functions, -1 to 2 pass and 3 is refused; a value
    // that is no integer gets the same message.
    if (!n || *n < -1 || *n >= static_cast<int64_t>(functionCount))
      return fail(fmt::format("bootstrap application function {} is out of range", k));
    // For -1 the slot stays empty, which the tests for required functions below rely on.
    if (*n >= 0) lifecycle[k] = static_cast<uint32_t>(*n);
  }
  auto capabilities = bootstrapVector((*fields)[8], "application capabilities");
  if (!capabilities) return std::unexpected(capabilities.error());
  for (size_t i = 0; i < capabilities->size(); ++i) {
    if (!nonEmptyString((*capabilities)[i])) return fail(fmt::format("application capability {} is invalid", i));
    app.Capabilities.emplace_back(*stringOf((*capabilities)[i]));
  }
  // The names are bound by position, so fields 3 to 7 of the record must hold init, update, view,
  // start and main in this order.
  const auto& [init, update, view, start, main] = lifecycle;
  // These two surfaces need main alone. The other four indexes have passed the range test but are
  // not carried into the result.
  if (app.Surface == "cli" || app.Surface == "server") {
    if (!main) return fail(fmt::format("bootstrap application {} has no main function", app.Surface));
    app.Main = main;
    return app;
  }
  // For any other surface init, update and view are required and start may be absent; a main index
  // is dropped.
  if (!init || !update || !view)
    return fail(fmt::format("bootstrap application {} has incomplete lifecycle functions", app.Surface));
  app.Init = *init;
  app.Update = *update;
  app.View = *view;
  app.Start = start;
  return app;
}

// Tells the kinds of answer apart by tag and element count together. A known tag with the wrong
// number of elements matches none of the branches and ends at the header error on the last line.
Expected<bytecode::Module> MaterializeBootstrapBytecode(const Value& result) {
  auto items = bootstrapVector(result, "module");
  if (!items) return failWith(Failure::plain(items.error()));
  if (taggedRecord(*items, 2, kErrorTextTag)) {
    if (!nonEmptyString((*items)[1])) return failWith(Failure::plain("bootstrap compiler returned an invalid error payload"));
    return failWith(Failure::plain("bootstrap compilation failed: " + std::string(*stringOf((*items)[1]))));
  }
  if (taggedRecord(*items, 2, kErrorDiagnosticTag)) {
    auto diagnostic = materializeBootstrapDiagnostic((*items)[1]);
    if (!diagnostic) return failWith(Failure::plain(diagnostic.error()));
    Error e;
    // The position and message are copied out before the diagnostic is moved into the shared
    // detail below; after that move its strings can no longer be relied on.
    e.Path = diagnostic->path;
    e.Line = diagnostic->primary.start.line;
    e.Column = diagnostic->primary.start.column;
    e.Message = diagnostic->message;
    e.Detail = std::make_shared<const phase0::Diagnostic>(std::move(*diagnostic));
    return failWith(std::move(e));
  }
  // Six elements are a module without an application; the seventh is the application record.
  if (taggedRecord(*items, 6, kModuleTag) || taggedRecord(*items, 7, kModuleTag)) {
    auto m = moduleRecord(*items);
    if (!m) return failWith(Failure::plain(m.error()));
    return std::move(*m);
  }
  return failWith(Failure::plain("bootstrap bytecode module has an invalid header or field count"));
}

}  // namespace tavrine::compiler
