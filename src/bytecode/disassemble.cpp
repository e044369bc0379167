/*
 * Renders a module as text: a header line, the application if there is one, the constants, then
 * each function with its instructions. Disassemble validates first and then appends everything to
 * one string in that order. The fields A, B, C and Imm have no fixed meaning, so
 * instructionOperands looks up the opcode's operand format and lets it decide whether a field
 * prints as a register, an index, a count or packed bits. The helpers for a single constant or
 * instruction do not validate what they are given.
 */
#include "bytecode/disassemble.h"

#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bytecode/validate.h"
#include "support/float_text.h"
#include "support/quote.h"

namespace tavrine::bytecode {
namespace {

// Kinds 1 and 2 have names of their own; 0 and any other value read as "text".
std::string_view terminalDrawKindName(int32_t imm) {
  switch (TerminalDrawKindOf(imm)) {
    case 1: return "glyph";
    case 2: return "cursor";
    default: return "text";
  }
}

void appendFunctionLine(std::string& out, size_t i, const Function& f) {
  fmt::format_to(std::back_inserter(out), "  fn[{}] {} params={} registers={}", i, f.Name, f.Parameters, f.Registers);
  if (f.Async) out += " async";
  // Optional parts are left out when empty, so a function without source path or types gets a
  // shorter line, not empty fields.
  if (!f.SourcePath.empty()) {
    out += " source=";
    appendQuoted(out, f.SourcePath);
  }
  if (!f.ParameterTypes.empty()) fmt::format_to(std::back_inserter(out), " types=[{}]", fmt::join(f.ParameterTypes, ","));
  if (!f.ResultType.empty()) fmt::format_to(std::back_inserter(out), " result={}", f.ResultType);
  out += '\n';
}

}  // namespace

std::string dynamicVectorDescriptorString(int32_t imm) {
  uint8_t tag = DynamicVectorDescriptorTag(imm);
  // The any-element marker is handled before the tag lookup and printed as "Dynamic".
  std::string_view name = tag == kAnyDynamicElement ? std::string_view("Dynamic") : String(DynamicTag(tag));
  uint8_t depth = DynamicVectorDescriptorDepth(imm);
  std::string out;
  // Each level adds eight characters, seven for "Vector<" and one for the closing bracket. Depth 2
  // over "Dynamic" gives "Vector<Vector<Dynamic>>", 7 + 16 = 23 characters.
  out.reserve(name.size() + depth * 8);
  for (int d = 0; d < depth; ++d) out += "Vector<";
  out += name;
  out.append(depth, '>');
  return out;
}

std::string disassembleConstant(const Constant& c) {
  switch (c.Kind) {
    case ConstantKind::Nil: return "nil";
    case ConstantKind::Bool: return c.Bool ? "bool true" : "bool false";
    case ConstantKind::Int: return fmt::format("int {}", c.Int);
    case ConstantKind::Float: return "float " + floattext::display(c.Float);
    case ConstantKind::String: return "string " + quote(c.String);
  }
  return fmt::format("kind {}", static_cast<int>(c.Kind));  // unreachable in a valid module
}

std::string instructionOperands(const Instruction& ins) {
  const int a = ins.A, b = ins.B, c = ins.C, imm = ins.Imm;
  // The opcode table is consulted only for a byte that is a known opcode; any other gives empty
  // operands.
  if (!isOpcode(static_cast<uint8_t>(ins.Op))) return {};
  switch (opcodeInfo(ins.Op).format) {
    case OperandFormat::RegisterConstant: return fmt::format("r{}, const[{}]", a, imm);
    case OperandFormat::RegisterRegister: return fmt::format("r{}, r{}", a, b);
    case OperandFormat::RegisterFunction: return fmt::format("r{}, fn[{}]", a, imm);
    case OperandFormat::Call: return fmt::format("r{}, r{}, r{}, {}", a, b, c, imm);
    case OperandFormat::Register: return fmt::format("r{}", a);
    // Jump targets use the same four-digit form as the index column in Disassemble, so target 12
    // prints as 0012 and can be searched for in the listing.
    case OperandFormat::Jump: return fmt::format("{:04d}", imm);
    case OperandFormat::RegisterJump: return fmt::format("r{}, {:04d}", a, imm);
    case OperandFormat::ThreeRegisters: return fmt::format("r{}, r{}, r{}", a, b, c);
    case OperandFormat::RegisterRegisterCount: return fmt::format("r{}, r{}, {}", a, b, imm);
    // A, B and C hold three registers, so the fourth travels in Imm.
    case OperandFormat::FourRegisters: return fmt::format("r{}, r{}, r{}, r{}", a, b, c, imm);
    case OperandFormat::RegisterFunctionRegisterCount: return fmt::format("r{}, fn[{}], r{}, {}", a, imm, b, c);
    case OperandFormat::RegisterCapture: return fmt::format("r{}, capture[{}]", a, imm);
    case OperandFormat::RegisterConstantRegisterCount: return fmt::format("r{}, const[{}], r{}, {}", a, imm, b, c);
    case OperandFormat::RegisterRegisterCountRegister: return fmt::format("r{}, r{}, {}, r{}", a, b, c, imm);
    case OperandFormat::RecordFieldRead:
      // C packs the slot together with an optional type check; the tag is printed only when the
      // check is present.
      if (!RecordFieldReadChecks(c)) return fmt::format("r{}, r{}, const[{}], slot {}", a, b, imm, RecordFieldReadSlot(c));
      return fmt::format("r{}, r{}, const[{}], slot {}, {}", a, b, imm, RecordFieldReadSlot(c),
                         String(DynamicTag(RecordFieldReadTag(c))));
    // Imm carries three things here: the draw kind, the content register and the colour register.
    case OperandFormat::TerminalDraw:
      return fmt::format("r{}, {}, r{}, r{}, r{}, r{}", a, terminalDrawKindName(imm), b, c,
                         TerminalDrawContentRegister(imm), TerminalDrawColorRegister(imm));
    case OperandFormat::ThreeRegistersConstant: return fmt::format("r{}, r{}, r{}, const[{}]", a, b, c, imm);
    // C selects the operation here and is not a register; it is printed between the destination
    // and the left operand.
    case OperandFormat::IntBinaryConstant:
      return fmt::format("r{}, {}, r{}, const[{}]", a, String(IntBinaryOperation(c)), b, imm);
    case OperandFormat::IntCompareJump:
      return fmt::format("{}, r{}, r{}, {:04d}", String(IntBinaryOperation(c)), a, b, imm);
    case OperandFormat::TailCallDirect: return fmt::format("fn[{}], r{}, {}", imm, a, b);
    case OperandFormat::RemainderPredicate:
      return fmt::format("r{}, {}, r{}, const[{}]", a, c == 1 ? "nonzero" : "zero", b, imm);
    // The sign of Imm chooses the second operand: negative means register B, while zero and up is
    // a constant index, so 0 prints const[0].
    case OperandFormat::IntReturn:
      if (imm < 0) return fmt::format("{}, r{}, r{}", String(IntReturnOperation(c)), a, b);
      return fmt::format("{}, r{}, const[{}]", String(IntReturnOperation(c)), a, imm);
    case OperandFormat::TailCallDirect3: return fmt::format("fn[{}], r{}, r{}, r{}", imm, a, b, c);
    // Imm is split into a constant index and the register for the second printed argument, since
    // A, B and C are already taken.
    case OperandFormat::AddRemainderTailSelf3:
      return fmt::format("(r{} + r{}) % const[{}], r{}, r{}", a, b, IntAddRemainderTailSelf3Constant(imm), c,
                         IntAddRemainderTailSelf3Second(imm));
    // Only the low byte of Imm names the comparison; an Imm of 0x0103 is looked up as 3.
    case OperandFormat::MixedComparison:
      return fmt::format("r{}, r{}, r{}, {}", a, b, c, String(MixedComparisonOperation(imm & 0xFF)));
    case OperandFormat::DynamicTagName: return fmt::format("r{}, r{}, {}", a, b, String(DynamicTag(imm & 0xFF)));
    case OperandFormat::DynamicVector:
      return fmt::format("r{}, r{}, elements={}", a, b, dynamicVectorDescriptorString(imm));
    case OperandFormat::DynamicGet: return fmt::format("r{}, r{}, r{}, key-mode={}", a, b, c, imm);
  }
  return {};
}

Result<std::string> Disassemble(const Module& m) {
  // Must come first, because the loops below rely on the shape of a valid module, such as its
  // locations matching its code.
  if (auto r = Validate(m); !r) return std::unexpected(r.error());
  std::string out;
  // The iterator refers to the string itself, not to a position in it, so it stays usable when
  // appends made directly to the string cause it to reallocate.
  auto it = std::back_inserter(out);
  fmt::format_to(it, "TVNC {}.{} flags=0x{:08x} entry={}\n", m.VersionMajor, m.VersionMinor, m.Flags, m.Entry);
  if (m.Application) {
    const Application& a = *m.Application;
    out += "application ";
    appendQuoted(out, a.Name);
    // An absent Start or Main prints "none", which keeps it apart from function index 0.
    fmt::format_to(it, " surface={} init={} update={} view={} start={} main={} capabilities={}\n", a.Surface, a.Init,
                   a.Update, a.View, a.Start ? fmt::to_string(*a.Start) : "none",
                   a.Main ? fmt::to_string(*a.Main) : "none", fmt::join(a.Capabilities, ","));
  }
  fmt::format_to(it, "constants {}\n", m.Constants.size());
  for (size_t i = 0; i < m.Constants.size(); ++i)
    fmt::format_to(it, "  [{}] {}\n", i, disassembleConstant(m.Constants[i]));
  fmt::format_to(it, "functions {}\n", m.Functions.size());
  for (size_t i = 0; i < m.Functions.size(); ++i) {
    const Function& f = m.Functions[i];
    appendFunctionLine(out, i, f);
    for (size_t j = 0; j < f.Code.size(); ++j) {
      // Names are padded to 13 columns and never cut; a longer one pushes its operands to the
      // right.
      fmt::format_to(it, "    {:04d} {:<13} {}", j, String(f.Code[j].Op), instructionOperands(f.Code[j]));
      // Testing for empty is enough, since Locations holds either nothing or one entry per
      // instruction.
      if (!f.Locations.empty())
        fmt::format_to(it, " ; {}:{}:{}", f.SourcePath, f.Locations[j].Line, f.Locations[j].Column);
      out += '\n';
    }
  }
  return out;
}

}  // namespace tavrine::bytecode
