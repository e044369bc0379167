// The generated project the editor and checking benchmarks read, loaded
// once per process from TAVRINE_LANGUAGE_PROJECT (the "tavrine" directory
// bench/language/generate_project.py writes): its .tvn files by name, or
// null when the variable is not set.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tavrine::bench {

// The .tvn files of a directory by file name.
inline std::map<std::string, std::string> tvnFilesOf(const char* dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".tvn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    out[entry.path().filename().string()] = s.str();
  }
  return out;
}

inline const std::map<std::string, std::string>* generatedProject() {
  static const std::map<std::string, std::string>* files = []() -> const std::map<std::string, std::string>* {
    const char* dir = std::getenv("TAVRINE_LANGUAGE_PROJECT");
    if (!dir) return nullptr;
    return new std::map<std::string, std::string>(tvnFilesOf(dir));
  }();
  return files;
}

}  // namespace tavrine::bench

// Ends a benchmark that has no project to read, saying how to give it one.
#define NEED_PROJECT(state)                                                     \
  if (!tavrine::bench::generatedProject()) {                                    \
    state.SkipWithError("set TAVRINE_LANGUAGE_PROJECT to a generated project"); \
    return;                                                                     \
  }
