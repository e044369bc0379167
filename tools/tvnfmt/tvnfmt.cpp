// Developer tool: writes .tvn files in their canonical layout, or with
// --check reports the files that are not canonical (exit status 1).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "phase0/syntax/format.h"

// Arguments are handled in order, so --check governs only the paths after it. A file that fails is
// reported and skipped, and the rest still run.
int main(int argc, char** argv) {
  bool check = false;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    if (path == "--check") {
      check = true;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read\n", path.c_str());
      status = 2;
      continue;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto formatted = tavrine::phase0::Format(text);
    if (!formatted.diagnostics.empty()) {
      for (const auto& d : formatted.diagnostics) std::fprintf(stderr, "%s: %s\n", path.c_str(), d.Error().c_str());
      status = 2;
      continue;
    }
    // Canonical files are never reopened for writing, so their modification times stay put.
    if (formatted.text == text) continue;
    if (check) {
      std::fprintf(stderr, "%s: not in canonical layout\n", path.c_str());
      // Keeps an earlier 2: a read or format failure outranks a layout mismatch in either order,
      // since those branches assign 2 unconditionally.
      if (status == 0) status = 1;
      continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << formatted.text;
  }
  return status;
}
