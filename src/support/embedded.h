// A data file compiled into the program (see cmake/TavrineEmbed.cmake).
#pragma once

#include <span>
#include <string_view>

namespace tavrine::embedded {

struct File {
  std::string_view path;   // relative to the embedding's base directory
  std::string_view bytes;  // followed in memory by a NUL that is not counted
};

}  // namespace tavrine::embedded
