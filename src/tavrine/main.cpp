#include <string>
#include <vector>

#include "tavrine/dispatch.h"
#include "tavrine/startup.h"

int main(int argc, char** argv) {
  tavrine::cmd::prepareStartupValues();
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tavrine::cmd::dispatch(words);
}
