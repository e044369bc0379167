// Result objects as the indented JSON text that `writeJSON` prints.
#pragma once

#include <string>

#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::cmd {

template <class Fill>
Result<std::string> jsonText(Fill&& fill) {
  json::Writer w;
  fill(w);
  auto text = w.finish();
  if (!text) return text;
  return *text + "\n";
}

}  // namespace tavrine::cmd
