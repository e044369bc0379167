// Application modules assembled for the runtime's tests, a host that
// records what reaches it, and a renderer that records what it is given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "appvm/renderer.h"
#include "appvm/session.h"
#include "bytecode/vm/assembler.h"
#include "value/display.h"
#include "value/plain.h"

namespace tavrine::appvm::testing {

using bytecode::Constant;
using bytecode::Instruction;
using bytecode::Module;
using bytecode::Opcode;
using bytecode::testing::Fn;
using bytecode::testing::I;
using value::Value;

inline Constant KS(std::string s) { return Constant::string(std::move(s)); }
inline Constant K(int64_t i) { return Constant::integer(i); }
// A variant descriptor constant: type, NUL, case.
inline Constant variantConstant(const std::string& type, const std::string& caseName) {
  return Constant::string(type + std::string(1, '\0') + caseName);
}

// Every task it receives as "name(arg, ...)" with the arguments displayed;
// answers with `answer` (or the error when `refuse` is set).
class RecordingHost final : public bytecode::Host {
 public:
  Result<Value> RunTask(std::string_view name, std::vector<Value> args) override {
    std::string call(name);
    call += "(";
    for (size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + value::Display(args[i]);
    call += ")";
    calls.push_back(call);
    if (!refuse.empty()) return fail(refuse);
    if (answer) return answer(name);
    return Value::integer(42);
  }

  std::vector<std::string> calls;
  std::string refuse;
  std::function<Value(std::string_view)> answer;
};

// Records the display of every value handed to it; answers with what
// `view` and `screen` make.
class RecordingRenderer final : public Renderer {
 public:
  Result<View> RenderView(Session&, const Value& v) override {
    rendered.push_back(value::Display(v));
    if (view) return view();
    View node;
    node.Tag = "main";
    return node;
  }
  Result<TerminalRender> RenderTerminal(Session& s, const Value& v, TerminalScreen reuse) override {
    rendered.push_back(value::Display(v));
    reused.push_back(reuse.Width);
    if (!refuse.empty()) return fail(refuse);
    TerminalScreen screen;
    screen.Width = static_cast<int64_t>(rendered.size());
    screen.Height = 1;
    screen.Cells.assign(static_cast<size_t>(screen.Width), TerminalCell());
    return TerminalRender{std::move(screen), s.tuiFocus + "."};
  }
  value::Ref<PropertyMap> RootProperties(Session&) override { return value::make<PropertyMap>(); }

  std::vector<std::string> rendered;
  std::vector<int64_t> reused;  // the width of each screen handed over for reuse
  std::function<View()> view;
  std::string refuse;
};

}  // namespace tavrine::appvm::testing
