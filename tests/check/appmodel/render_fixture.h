// Views rendered in a checking session built from one source text, as the
// tests compare them: the runtime's compact JSON, or the diagnostic as
// "line:column CODE message".
#pragma once

#include <charconv>
#include <string>
#include <string_view>

#include "check/appmodel/app_model.h"
#include "check/session_fixture.h"
#include "support/fnv1a.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;

inline std::string viewJson(const value::Value& v) {
  json::Writer w(json::WriterOptions{.indent = false});
  if (const View* view = asView(v)) {
    writeViewJson(w, *view);
  } else if (const ViewSequence* views = asViewSequence(v)) {
    w.beginArray();
    for (const auto& item : views->Items) writeViewJson(w, *item);
    w.endArray();
  } else {
    return "not a view";
  }
  auto text = w.finish();
  return text ? *text : "! " + text.error().message;
}

inline std::string shortDiagnostic(const Diagnostic& d) {
  return std::to_string(d.primary.start.line) + ":" + std::to_string(d.primary.start.column) + " " + d.code + " " +
         d.message;
}

// The session of `source` as module "main.tvn", then `expression` in its
// environment: the rendered JSON or the diagnostic.
struct Rendering {
  std::unique_ptr<Session> session;
  std::string outcome;
};

inline Rendering renderIn(const std::string& source, std::string_view expression = "call page") {
  Rendering r;
  SessionResult built = sessionFromTexts({{"main.tvn", source}});
  if (!built.session) {
    r.outcome = "session: " + describe(built.diagnostics.front());
    return r;
  }
  r.session = std::move(built.session);
  EvalResult v = evalIn(*r.session, "main.tvn", expression);
  r.outcome = v.diagnostic ? shortDiagnostic(*v.diagnostic) : viewJson(v.value);
  return r;
}

inline std::string rendered(const std::string& source, std::string_view expression = "call page") {
  return renderIn(source, expression).outcome;
}

// The byte offset of the first `needle` in `source` (after `from`).
inline int offsetOf(std::string_view source, std::string_view needle, size_t from = 0) {
  size_t at = source.find(needle, from);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A handler id as the session makes it.
inline std::string handlerId(std::string_view name, int offset, std::string_view renderKey = {}) {
  std::string id = std::string(name) + "-" + std::to_string(offset);
  if (renderKey.empty()) return id;
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, Fnv1a64(renderKey), 16).ptr;
  return id + "-" + std::string(digits, end);
}

}  // namespace tavrine::check::testing
