// `tavrine disassemble FILE`: a bytecode file printed as text.
#include "bytecode/disassemble.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"

namespace tavrine::cmd {
namespace {

Result<void> disassembleFile(const std::string& path) {
  auto m = loadBytecodeFile(path);
  if (!m) return std::unexpected(m.error());
  auto text = bytecode::Disassemble(*m);
  if (!text) return std::unexpected(text.error());
  writeStdout(*text);
  return {};
}

}  // namespace

int disassembleRoad(const std::string& file) {
  auto path = absolutePath(file);
  if (!path) errorExit(path.error().message);
  if (auto r = disassembleFile(*path); !r) errorExit(r.error().message);
  return kExitOk;
}

}  // namespace tavrine::cmd
