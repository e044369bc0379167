// Writes the syntax image of each standard module, for the compiler to load
// in place of parsing the module's text in every process.
//
//   tavrine_stdimages BASE OUTPUT_DIR FILE...
//
// Each FILE under BASE gets OUTPUT_DIR/<its path under BASE>.image. A module
// whose parse reports a problem gets an empty image, so that compiling it
// parses its text and reports the problem as ever.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_image.h"
#include "support/files.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tavrine_stdimages BASE OUTPUT_DIR FILE...\n";
    return 2;
  }
  const std::filesystem::path base = argv[1], output = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path file = argv[i];
    auto read = tavrine::files::readFile(file.string());
    if (!read) {
      std::cerr << "stdimages: cannot read " << file << "\n";
      return 1;
    }
    const std::string& text = *read;
    tavrine::phase0::ParseResult parsed = tavrine::phase0::Parse(text);
    std::string image;
    if (parsed.diagnostics.empty() && parsed.module) image = tavrine::phase0::WriteSyntaxImage(*parsed.module, text.size());
    std::filesystem::path target = output / std::filesystem::relative(file, base);
    target += ".image";
    if (!writeFile(target, image)) {
      std::cerr << "stdimages: cannot write " << target << "\n";
      return 1;
    }
  }
  return 0;
}
