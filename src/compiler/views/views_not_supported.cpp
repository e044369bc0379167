// Views, terminal drawings, workspaces and commands are not in this build
// yet: each form is refused where it stands with a compile error.
#include "compiler/function_builder.h"

namespace tavrine::compiler {

namespace {
// The failure carries the span of the refused form, and `what` is the plural subject of the
// message. Returning std::unexpected lets each caller pass it straight on as its own
// Expected<Reg>.
std::unexpected<Failure> notSupported(const functionBuilder& b, const phase0::Form& form, const char* what) {
  return b.fail(form.span, std::string(what) + " are not supported in this build");
}
}  // namespace

// These members fail before reserving a register or emitting code. compileViews, compileFor,
// compileWhen and compileViewKey are also defined in view_sequences.cpp, so a program can link one
// of the two files but not both.
Expected<Reg> functionBuilder::compileViewBuilder(const phase0::Form& f) { return notSupported(*this, f, "views"); }
Expected<Reg> functionBuilder::compileViews(const phase0::Form& f) { return notSupported(*this, f, "views"); }
Expected<Reg> functionBuilder::compileFor(const phase0::Form& f) { return notSupported(*this, f, "views"); }
Expected<Reg> functionBuilder::compileWhen(const phase0::Form& f) { return notSupported(*this, f, "views"); }
Expected<Reg> functionBuilder::compileViewKey(const phase0::Form& f) { return notSupported(*this, f, "views"); }
// The three terminal members share one wording, so the message does not tell which form was met;
// the span does.
Expected<Reg> functionBuilder::compileTerminal(const phase0::Form& f) {
  return notSupported(*this, f, "terminal drawings");
}
Expected<Reg> functionBuilder::compileTerminalDrawing(const phase0::Form& f) {
  return notSupported(*this, f, "terminal drawings");
}
Expected<Reg> functionBuilder::compileTerminalCursor(const phase0::Form& f) {
  return notSupported(*this, f, "terminal drawings");
}
Expected<Reg> functionBuilder::compileWorkspace(const phase0::Form& f) { return notSupported(*this, f, "workspaces"); }
Expected<Reg> functionBuilder::compileCommand(const phase0::Form& f) { return notSupported(*this, f, "commands"); }

}  // namespace tavrine::compiler
