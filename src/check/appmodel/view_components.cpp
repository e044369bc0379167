// Component calls: a view line that calls a declared function returning
// `View` or `Views`. The call runs under a render key of its own (the
// line's offset under the current key), which gives the component's
// handlers ids apart from every other call of it; the session's key is put
// back on every path out.
#include <string>

#include "check/appmodel/model_diagnostic.h"
#include "check/appmodel/view_rendering.h"
#include "check/eval/values.h"
#include "support/diagnostic_codes.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// The value a path names: its first part in the environment, each further
// part a field of a Dict or record; null when any step finds nothing.
const value::Value* resolvePath(const Env& env, const Term& path) {
  std::vector<std::string> parts = bindingParts(path);
  const value::Value* at = env.find(parts[0]);
  for (size_t i = 1; at && i < parts.size(); ++i) {
    if (const value::Map* m = value::asMap(*at)) at = m->find(parts[i]);
    else if (const value::Record* r = value::asRecord(*at)) at = r->get(parts[i]);
    else at = nullptr;
  }
  return at;
}

std::string joined(const TypeRef& type) {
  std::string out;
  for (const std::string& part : type) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

class RenderKeyScope {
 public:
  RenderKeyScope(Session& session, std::string key) : session_(session), saved_(std::move(session.renderKey)) {
    session.renderKey = std::move(key);
  }
  ~RenderKeyScope() { session_.renderKey = std::move(saved_); }
  RenderKeyScope(const RenderKeyScope&) = delete;
  RenderKeyScope& operator=(const RenderKeyScope&) = delete;

 private:
  Session& session_;
  std::string saved_;
};

}  // namespace

ComponentResult renderComponent(Session& session, const Form& form, const Env& env) {
  if (form.terms.empty() || form.terms[0].kind != TermKind::Path) return {};
  const value::Value* named = resolvePath(env, form.terms[0]);
  const FunctionValue* f =
      named && named->is(value::ObjectKind::Other) ? dynamic_cast<const FunctionValue*>(named->object()) : nullptr;
  if (!f || f->name.empty()) return {};
  auto declared = session.functions.find(f->name);
  if (declared == session.functions.end()) return {};
  std::string returns = joined(declared->second.returnType);
  if (returns != "View" && returns != "Views") return {};

  std::string outer = currentRenderKey(session, env);
  std::string segment = "c:" + std::to_string(form.span.start.offset);
  EvalResult r;
  {
    RenderKeyScope scope(session, outer.empty() ? segment : outer + "/" + segment);
    r = evalForm(session, env, form);
  }
  auto failed = [&](std::string message) {
    return ComponentResult{{{}, modelDiagnostic(diag::kWrongKind, std::move(message), form.span)}, true};
  };
  if (!r.ok()) return {std::move(r), true};
  if (r.value.is(value::ObjectKind::Other) && dynamic_cast<const TaskValue*>(r.value.object()))
    return failed("view components must be synchronous");
  if (returns == "View" && !asView(r.value)) return failed("view component must return View");
  if (returns == "Views" && !asViewSequence(r.value)) return failed("view component must return Views");
  return {std::move(r), true};
}

}  // namespace tavrine::check
