// How types are named to users: qualifiers removed, arguments in square
// brackets, kinds by their shown name; and the filling of message formats.
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

// Converts internal type strings and value kinds into the wording users read, and builds messages
// around it. Type strings are split and shown recursively, so "Result<lib.tvn::Item,String>" reads
// "Result[Item, String]". A text that does not split is merely cut after its last "::". Kinds go
// through diagnosticType, which hands record and variant names back to the same conversion, and
// fillMessage places finished texts into a format.
std::string sourceTypeName(const std::string& type) {
  compilerTypeReference ref = splitTypeReference(type);
  if (!ref.ok) return std::string(afterLastQualifier(type));
  std::string out(afterLastQualifier(ref.base));
  if (ref.arguments.empty()) return out;
  out += '[';
  for (size_t i = 0; i < ref.arguments.size(); ++i) {
    if (i) out += ", ";
    out += sourceTypeName(ref.arguments[i]);
  }
  out += ']';
  return out;
}

// A record or variant name may carry type arguments (Box<lib.tvn::Item>);
// it is shown as any other type is, so the arguments read in brackets.
std::string diagnosticType(valueKind kind, const std::string& record, const std::string& variant) {
  switch (kind) {
    case valueKind::Nil: return "Nil";
    case valueKind::Bool: return "Bool";
    case valueKind::Int: return "Int";
    case valueKind::Float: return "Float";
    case valueKind::Number: return "Number";
    case valueKind::String: return "String";
    case valueKind::Function: return "Function";
    case valueKind::Vector: return "Vector";
    case valueKind::Dict: return "Dict";
    case valueKind::Record: return record.empty() ? "Record" : sourceTypeName(record);
    case valueKind::Variant: return variant.empty() ? "Variant" : sourceTypeName(variant);
    case valueKind::Task: return "Task";
    case valueKind::View: return "View";
    case valueKind::Terminal: return "Terminal";
    case valueKind::TerminalDraw: return "TerminalDraw";
    case valueKind::TerminalLayout: return "TerminalLayout";
    // Covers Any as well as kinds without a shown name of their own.
    default: return "Any";
  }
}

std::string sourceRegisterType(valueKind kind, const std::string& record, const std::string& variant,
                               const std::string& type) {
  // The type string is preferred because it may carry arguments that the kind alone lacks.
  return type.empty() ? diagnosticType(kind, record, variant) : sourceTypeName(type);
}

std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  // The sixteen bytes per value are an estimate that saves regrowth; longer values still fit.
  out.reserve(format.size() + 16 * values.size());
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // "%%" gives one percent sign and "%s" takes the next value; a lone "%" at the end or before
    // another character is copied as it is.
    if (c == '%' && i + 1 < format.size()) {
      char d = format[i + 1];
      if (d == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (d == 's') {
        // Values are appended without being scanned, so a "%s" inside one stays literal. A
        // placeholder with no value left disappears, and surplus values are ignored.
        if (next != values.end()) out.append(*next++);
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string escapeMessageFormat(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    // Needed for text that becomes part of a format: "50%" turns into "50%%", which fillMessage
    // turns back into "50%". Values passed to fillMessage need no escaping and would show doubled
    // signs.
    if (c == '%') out += '%';
  }
  return out;
}

}  // namespace tavrine::compiler
