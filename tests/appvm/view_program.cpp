/*
 * Turns a Node tree into bytecode by walking it depth first, with each node claiming its result
 * register before its children claim theirs. viewModule runs a separate Compiler for each tree,
 * but they all append to one constant pool, so constant indexes hold across the whole module. Node
 * trees name functions by index, which makes the order of the function list part of the contract:
 * stub, view, helpers, extras. appModule relies on that order by passing its init and update as
 * the first extras.
 */
#include "view_program.h"

#include <stdexcept>

namespace tavrine::appvm::testing {

namespace {

using bytecode::Instruction;
using bytecode::Opcode;
using bytecode::testing::I;

// Uses registers like a stack: children go above their parent and are dropped once the parent's
// instruction is emitted. For V("p", {}, {S("a"), S("")}) the view is in register 1, its property
// list in 2, its child list in 3 and the two strings in 4 and 5.
class Compiler {
 public:
  explicit Compiler(std::vector<bytecode::Constant>& pool) : constants(pool) {}
  std::vector<bytecode::Constant>& constants;
  std::vector<Instruction> code;
  int next = 1;  // register 0 holds the model
  // Largest value next has reached, which is one above the highest register used.
  int highest = 1;

  // Compiles `n` into register `next`, leaving next one above it.
  void compile(const Node& n) {
    int at = take();
    switch (n.kind) {
      case Node::Kind::Constant:
        code.push_back(I(Opcode::LOAD_CONST, reg(at), 0, 0, constant(n.constant)));
        break;
      case Node::Kind::Model:
        code.push_back(I(Opcode::MOVE, reg(at), 0));
        break;
      case Node::Kind::Function:
        code.push_back(I(Opcode::LOAD_FUNCTION, reg(at), 0, 0, static_cast<int32_t>(n.function)));
        break;
      case Node::Kind::Assembly:
      case Node::Kind::Vector: {
        // Each item leaves next exactly one higher, so the items fill consecutive registers from
        // first, as the start and count operands need.
        int first = next;
        for (const Node& item : n.items) compile(item);
        code.push_back(I(Opcode::MAKE_VECTOR, reg(at), reg(first), n.kind == Node::Kind::Assembly ? 1 : 0,
                         static_cast<int32_t>(n.items.size())));
        break;
      }
      case Node::Kind::Dict: {
        int first = next;
        for (const auto& [key, value] : n.entries) {
          compile(S(key));
          compile(value);
        }
        // The count is in pairs: two entries fill four registers but are counted as 2.
        code.push_back(I(Opcode::MAKE_DICT, reg(at), reg(first), 0, static_cast<int32_t>(n.entries.size())));
        break;
      }
      case Node::Kind::View: {
        std::string descriptor = n.tag;
        // The zero byte needs the count constructor, because the literal "\0" would append
        // nothing. A button with on-click gives button, a zero byte, then on-click.
        for (const auto& [name, _] : n.entries) descriptor += std::string(1, '\0') + name;
        int props = next;
        Node p{Node::Kind::Assembly};
        for (const auto& [_, value] : n.entries) p.items.push_back(value);
        // Property values go first and children second, so the lists land in props and props + 1.
        // The values must keep the order of the names in the descriptor.
        compile(p);
        Node c{Node::Kind::Assembly};
        c.items = n.items;
        compile(c);
        code.push_back(I(Opcode::MAKE_VIEW, reg(at), reg(props), reg(props + 1),
                         constant(bytecode::Constant::string(descriptor))));
        break;
      }
      case Node::Kind::Map: {
        compile(Fn(n.function));
        compile(n.items[0]);
        code.push_back(I(Opcode::MAP, reg(at), reg(at + 1), reg(at + 2)));
        break;
      }
      case Node::Kind::Draw: {
        int x = next;
        compile(n.items[0]);
        compile(n.items[1]);
        compile(S(n.tag));
        compile(n.items[2]);
        // x, y, colour and content sit in x to x + 3; the last two registers share the immediate
        // with the draw kind.
        int32_t packed = bytecode::PackTerminalDraw(static_cast<bytecode::TerminalDrawKind>(n.drawKind), reg(x + 2),
                                                    reg(x + 3));
        code.push_back(I(Opcode::MAKE_TERMINAL_DRAW, reg(at), reg(x), reg(x + 1), packed));
        break;
      }
    }
    // Releases the children's registers; only the result at `at` survives for the parent.
    next = at + 1;
  }

 private:
  int take() {
    int r = next++;
    if (next > highest) highest = next;
    // Register operands are one byte, so a larger number would wrap in reg and name the wrong
    // register.
    if (r > 255) throw std::runtime_error("view program needs more than 256 registers");
    return r;
  }
  static uint8_t reg(int r) { return static_cast<uint8_t>(r); }
  int32_t constant(const bytecode::Constant& c) {
    constants.push_back(c);
    return static_cast<int32_t>(constants.size() - 1);
  }
};

}  // namespace

bytecode::Module viewModule(const Node& tree, std::vector<bytecode::testing::Fn> extra) {
  return viewModule(tree, {}, std::move(extra));
}

bytecode::Module viewModule(const Node& tree, const std::vector<Node>& helpers,
                            std::vector<bytecode::testing::Fn> extra) {
  std::vector<bytecode::Constant> pool;
  std::vector<bytecode::testing::Fn> functions;
  functions.push_back({{I(Opcode::RETURN, 0)}, 1, 0});
  auto add = [&](const Node& body) {
    Compiler c(pool);
    c.compile(body);
    // The root is the first node to take a register, so its result is in 1.
    c.code.push_back(I(Opcode::RETURN, 1));
    // When register 255 is in use highest is 256, and the cap keeps the count from becoming 257.
    functions.push_back({std::move(c.code), static_cast<uint16_t>(std::min(c.highest + 1, 256)), 1});
  };
  add(tree);
  for (const Node& h : helpers) add(h);
  for (auto& f : extra) functions.push_back(std::move(f));
  return bytecode::testing::assemble(std::move(pool), std::move(functions));
}

bytecode::Module appModule(const Node& view, std::string name, std::string surface,
                           std::vector<bytecode::testing::Fn> extra) {
  bytecode::testing::Fn init;
  init.code = {I(Opcode::MAKE_DICT, 0, 0, 0, 0), I(Opcode::RETURN, 0)};
  init.registers = 1;
  bytecode::testing::Fn update = handlerFunction(2);
  update.name = "update";
  init.name = "init";
  std::vector<bytecode::testing::Fn> functions{std::move(init), std::move(update)};
  for (auto& f : extra) functions.push_back(std::move(f));
  // With no helpers, init and update become functions 2 and 3, and the caller's extras start at 4.
  bytecode::Module m = viewModule(view, {}, std::move(functions));
  m.Functions[1].Name = "view";
  bytecode::Application app;
  app.Name = std::move(name);
  app.Surface = std::move(surface);
  app.View = 1;
  app.Init = 2;
  app.Update = 3;
  m.Application = std::move(app);
  return m;
}

bytecode::testing::Fn handlerFunction(uint16_t parameters, bool async) {
  bytecode::testing::Fn f;
  f.parameters = parameters;
  // RETURN reads register 0, so one register is needed even without parameters.
  f.registers = std::max<uint16_t>(parameters, 1);
  f.async = async;
  f.code = {I(Opcode::RETURN, 0)};
  return f;
}

}  // namespace tavrine::appvm::testing
