// A small session made from one source text, for the evaluator's tests:
// `def` (with generic parameters), `record`, `variant` and a final line or
// block whose value the case checks. Names are registered as the session
// registers them (qualified by "main.tvn"), and the value is evaluated in
// an environment holding the module's functions, record types and cases.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/eval/evaluator.h"
#include "check/eval/session_bytecode.h"
#include "check/eval/session_values.h"
#include "check/eval/values.h"
#include "value/plain.h"
#include "value/records.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::check::testing {

using namespace tavrine::phase0;

inline constexpr std::string_view kModule = "main.tvn";

inline std::string qualified(std::string_view local) { return std::string(kModule) + "::" + std::string(local); }

struct EvalFixture {
  Session session;
  Env env;
  std::vector<const Form*> tail;  // the forms evaluated as the case's value
  std::vector<Diagnostic> readProblems;
  std::set<std::string, std::less<>> declared;  // record and variant names of the module

  // An annotation's type, with the module's own type names qualified as the
  // session resolves them.
  TypeRef typeOf(const Term& annotated) const {
    if (annotated.typeName().empty()) return {};
    TypeNameParts parts(annotated.typeName().begin(), annotated.typeName().end());
    return RewriteTypeReference(parts, [&](std::string_view name) {
      return declared.contains(name) ? qualified(name) : std::string(name);
    });
  }

  explicit EvalFixture(const std::string& source) {
    ParseResult r = Parse(source);
    readProblems = r.diagnostics;
    if (!r.module) return;
    auto module = std::make_shared<Module>(std::move(*r.module));
    session.formStorage.push_back(module);
    const std::vector<Form>& forms = module->forms;
    for (const Form& f : forms)
      if ((f.Head() == "record" || f.Head() == "variant") && f.terms.size() > 1) declared.insert(f.terms[1].text);
    session.entryModule = std::string(kModule);
    variantType result{"Result", "Result", "", {}, {}};
    result.cases["Ok"] = variantCase{"Ok", "value", {"Any"}, {}};
    result.cases["Error"] = variantCase{"Error", "error", {"Any"}, {}};
    session.variants["Result"] = std::move(result);
    env.set(kHiddenModule, value::makeString(std::string(kModule)));
    for (const Form& f : forms) {
      const std::string_view head = f.Head();
      if (head == "def" || (head == "async" && f.terms.size() > 1 && f.terms[1].text == "def")) {
        const bool async = head == "async";
        const size_t at = async ? 1 : 0;
        function fn;
        fn.localName = f.terms[at + 1].text;
        fn.name = qualified(fn.localName);
        fn.module = std::string(kModule);
        fn.span = f.span;
        fn.async = async;
        for (const std::string& p : f.terms[at + 1].typeParameters()) fn.typeParams.push_back(p);
        const Term& params = f.terms[at + 2];
        fn.params = std::span<const Term>(params.items.data(), params.items.size());
        for (const Term& p : params.items) fn.paramTypes.push_back(typeOf(p));
        if (f.terms.size() > at + 3 && f.terms[at + 3].kind == TermKind::ReturnAnnotation)
          fn.returnType = typeOf(f.terms[at + 3]);
        fn.body = std::span<const Form>(f.children.data(), f.children.size());
        env.set(fn.localName, namedFunctionValue(fn.name));
        session.functions[fn.name] = std::move(fn);
      } else if (head == "record") {
        recordType rt;
        rt.localName = f.terms[1].text;
        rt.name = qualified(rt.localName);
        rt.module = std::string(kModule);
        for (const std::string& p : f.terms[1].typeParameters()) rt.typeParams.push_back(p);
        for (const Form& line : f.children) rt.fields.push_back({line.terms[0].text, typeOf(line.terms[0]), line.span});
        env.set(rt.localName, recordTypeValue(rt.name));
        session.records[rt.name] = std::move(rt);
      } else if (head == "variant") {
        variantType vt;
        vt.localName = f.terms[1].text;
        vt.name = qualified(vt.localName);
        vt.module = std::string(kModule);
        for (const std::string& p : f.terms[1].typeParameters()) vt.typeParams.push_back(p);
        for (const Form& line : f.children) {
          variantCase c;
          c.name = line.terms[0].text;
          c.span = line.span;
          if (line.terms.size() > 1) {
            c.payloadName = line.terms[1].text;
            c.payloadType = typeOf(line.terms[1]);
          }
          const std::string q = qualified(c.name);
          session.constructors[q] = c;
          session.constructorTypes[q] = vt.name;
          env.set(c.name, c.payloadName.empty() ? variantCaseValue(vt.name, c.name) : namedFunctionValue(q));
          vt.cases[c.name] = c;
        }
        session.variants[vt.name] = std::move(vt);
      } else {
        tail.push_back(&f);
      }
    }
  }

  EvalResult run() {
    if (tail.empty()) return {};
    // The case's value: the forms after the declarations, as one block.
    std::span<const Form> block(tail.front(), tail.size());
    return evalBlock(session, block, env);
  }
};

// A value as the cases write it: Ints, Bools and nil as written, Strings
// quoted, [a b], {:k v}, records as Type{:k v} and variants as Case(payload),
// type names without their module.
inline std::string show(const value::Value& v) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.isFloat()) return "float:" + std::to_string(v.asFloat());
  if (const value::String* s = value::asString(v)) return "\"" + std::string(s->text()) + "\"";
  if (const value::List* l = value::asList(v)) {
    std::string out = "[";
    for (size_t i = 0; i < l->items.size(); ++i) out += (i ? " " : "") + show(l->items[i]);
    return out + "]";
  }
  if (const value::Map* m = value::asMap(v)) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, e] : m->entries) {
      out += (first ? ":" : " :") + k + " " + show(e);
      first = false;
    }
    return out + "}";
  }
  if (const value::Record* r = value::asRecord(v)) {
    std::map<std::string, std::string> fields;
    r->each([&](std::string_view k, const value::Value& e) { fields[std::string(k)] = show(e); });
    std::string type = r->typeName();
    for (size_t at; (at = type.find("main.tvn::")) != std::string::npos;) type.erase(at, 10);
    std::string out = type + "{";
    bool first = true;
    for (const auto& [k, e] : fields) {
      out += (first ? ":" : " :") + k + " " + e;
      first = false;
    }
    return out + "}";
  }
  if (const value::Variant* x = value::asVariant(v))
    return x->caseName + (x->hasPayload ? "(" + show(x->payload) + ")" : "");
  if (dynamic_cast<const FunctionValue*>(v.object())) return "<function>";
  if (dynamic_cast<const TaskValue*>(v.object())) return "<task>";
  return "<value>";
}

// A case's outcome as one text: the value, or the diagnostic as
// "CODE line:column message".
inline std::string outcome(const EvalResult& r) {
  if (r.diagnostic)
    return r.diagnostic->code + " " + std::to_string(r.diagnostic->primary.start.line) + ":" +
           std::to_string(r.diagnostic->primary.start.column) + " " + r.diagnostic->message;
  return show(r.value);
}

// Compiles every function of the fixture's session to session bytecode as
// registration does; the number the compiler took.
inline size_t compileFunctions(EvalFixture& f) {
  size_t compiled = 0;
  for (auto& [name, fn] : f.session.functions) {
    if (fn.body.empty()) continue;
    fn.bytecode = compileBytecodeFunction(f.session, fn.module, fn.params, fn.body);
    if (!fn.bytecode) continue;
    fn.bytecode->name = fn.name;
    fn.bytecode->returnType = fn.returnType;
    fn.bytecode->resultSpan = fn.body.back().span;
    ++compiled;
  }
  return compiled;
}

// A case run both ways: every function walked, and every function the
// bytecode compiler takes running compiled. Each must give what is wanted.
struct BothWays {
  std::string walked;
  std::string compiled;
  size_t compiledFunctions = 0;
};
inline BothWays runBothWays(const std::string& source) {
  BothWays r;
  EvalFixture walked(source);
  r.walked = outcome(walked.run());
  EvalFixture compiled(source);
  r.compiledFunctions = compileFunctions(compiled);
  r.compiled = outcome(compiled.run());
  return r;
}

}  // namespace tavrine::check::testing
