#include "value/ascii_characters.h"

#include <array>
#include <string>

#include "value/plain.h"

namespace tavrine::value {

const Value& asciiCharacter(unsigned char c) {
  static const std::array<Value, 128>* table = [] {
    auto* made = new std::array<Value, 128>();  // never destroyed: every run's registers may hold them
    for (size_t i = 0; i < made->size(); ++i) {
      Ref<String> s = make<String>(std::string(1, static_cast<char>(i)));
      (void)s->ascii();  // known before any thread reads it
      s->makeImmortal();
      (*made)[i] = Value::object(std::move(s));
    }
    return made;
  }();
  return (*table)[c & 0x7F];
}

}  // namespace tavrine::value
