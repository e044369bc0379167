// Arbitrary bytes through the text codecs; each invariant failing aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/base64.h"
#include "support/float_text.h"
#include "support/json_writer.h"
#include "support/quote.h"
#include "support/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tavrine;

  // Repair may neither merge nor drop runes: the count taken over the raw bytes must survive. Text
  // that is already valid must come back unchanged.
  const std::string repaired = utf8::repair(text);
  if (!utf8::isValid(repaired) || utf8::countRunes(repaired) != utf8::countRunes(text)) std::abort();
  if (utf8::isValid(text) && repaired != text) std::abort();

  // Quoted and JSON texts are valid UTF-8 whatever the input.
  if (!utf8::isValid(quote(text))) std::abort();
  std::string js;
  json::appendString(js, text);
  if (!utf8::isValid(js)) std::abort();

  // Decoding may accept only the one canonical spelling. "QQ==" stands for "A"; a decoder that
  // ignored spare bits would also take "QR==", which encodes back as "QQ==" and aborts.
  if (auto bytes = base64::decode(text); bytes && base64::encode(*bytes) != text) std::abort();
  if (auto bytes = base64::decodeUrlUnpadded(text); bytes && base64::encodeUrlUnpadded(*bytes) != text)
    std::abort();

  // Both spellings must read back as the same number. A failed second parse compares unequal and
  // aborts as well.
  if (auto x = floattext::parseDecimal(text)) {
    if (floattext::parseDecimal(floattext::display(*x)) != *x) std::abort();
    if (floattext::parseDecimal(*floattext::json(*x)) != *x) std::abort();
  }
  // The number is compared, not the text, so the input's spelling need not survive.
  if (auto n = floattext::parseInt(text); n && floattext::parseInt(std::to_string(*n)) != *n) std::abort();
  return 0;
}
