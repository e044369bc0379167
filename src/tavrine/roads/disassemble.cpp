// `tavrine disassemble FILE`: a bytecode file printed as text.
#include "bytecode/disassemble.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"

namespace tavrine::cmd {

RoadOutcome disassembleRoad(const std::string& file) {
  auto path = absolutePath(file);
  if (!path) return errorOutcome(path.error().message);
  auto m = loadBytecodeFile(*path);
  if (!m) return errorOutcome(m.error().message);
  auto text = bytecode::Disassemble(*m);
  if (!text) return errorOutcome(text.error().message);
  return printed(std::move(*text));
}

}  // namespace tavrine::cmd
