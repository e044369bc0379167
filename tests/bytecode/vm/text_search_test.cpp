// The string instructions' part search gives the library's answer for every
// part length: one byte (scanned directly), short parts and long ones (the
// prefix table), from every start, including past the end.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bytecode/vm/text_search.h"

namespace tavrine::bytecode::vm {
namespace {

TEST(PartFinder, AgreesWithTheLibraryFromEveryStart) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string part;
  } cases[] = {
      {"a,b,,c,", ","},
      {",leading", ","},
      {"no separator here", ","},
      {"nul\0inside\0"s, "\0"s},
      {"high \xFF bytes \xFF", "\xFF"},
      {"", "-"},
      {"abababab", "aba"},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", "xxxxxxxxxxxxxxxxxy"},  // longer than the direct search
  };
  for (const auto& c : cases) {
    PartFinder finder(c.part);
    for (size_t from = 0; from <= c.text.size() + 1; ++from) {
      EXPECT_EQ(finder.find(c.text, from), std::string_view(c.text).find(c.part, from))
          << "part of " << c.part.size() << " bytes in \"" << c.text << "\" from " << from;
    }
  }
}

}  // namespace
}  // namespace tavrine::bytecode::vm
