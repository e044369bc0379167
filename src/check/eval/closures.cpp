// Forms that build values from parts: closures, pipelines, Dict literals,
// record construction and `with` updates.
#include <string>

#include "check/eval/eval_internal.h"
#include "check/eval/value_text.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

using namespace eval;

// Evaluates the forms that assemble a value out of smaller ones. Each evaluator checks the shape
// of its form, evaluates the parts in written order through walkTerm and walkForm, and hands the
// first failed EvalResult straight back to its caller. Keyword entries get their value from
// fieldValue, which accepts it either as the second term or as a single child form. Record
// construction and record updates also check each value against the declared field type before
// storing it. Values that already exist are not written to: an update works on a copy.
EvalResult fieldValue(Session& session, const Form& entry, const Env& env) {
  if (entry.terms.size() == 2 && entry.children.empty()) return walkTerm(session, env, entry.terms[1]);
  if (entry.terms.size() == 1 && entry.children.size() == 1) return walkForm(session, env, entry.children[0]);
  return failed(diag::kKeywordEntries, "field requires one value", entry.span);
}

namespace eval {
namespace {

// Looks only at the first term; whether the entry carries exactly one value is left to fieldValue.
bool isKeywordEntry(const Form& child) { return !child.terms.empty() && child.terms[0].kind == TermKind::Keyword; }

// Mirrors the two shapes fieldValue accepts, so a type mismatch points at the value and not at the
// whole entry. Change both together.
Span entryValueSpan(const Form& entry) {
  if (entry.terms.size() == 2 && entry.children.empty()) return entry.terms[1].span;
  if (entry.terms.size() == 1 && entry.children.size() == 1) return entry.children[0].span;
  return entry.span;
}

std::string fieldTypeMismatch(std::string_view name, const std::string& expected, const value::Value& got) {
  return std::string(name) + " must be " + expected + ", got " + runtimeSourceTypeName(got);
}

// The declared type with the inferred arguments substituted, in source
// spelling; the joined parts when it does not parse.
std::string expectedFieldType(const TypeRef& declared, const TypeSubstitution& bindings) {
  auto spec = parseTypeName(declared);
  if (!spec) return sourceSpelling(declared);
  return sourceSpelling(substituteTypeSpec(spec->name, spec->args, bindings));
}

}  // namespace

// Makes the function value without evaluating its body. Expects the parameter vector as the second
// term and the body as the children.
EvalResult evalFn(Session& session, const FormView& form, const Env& env, bool async) {
  if (form.terms.size() != 2 || form.terms[1].kind != TermKind::Vector || form.children.empty())
    return failed(diag::kMalformedForm, "fn requires a parameter vector and body", form.span);
  std::string module;
  // The module name is needed to resolve parameter annotations; it stays empty when the hidden
  // entry is absent or not a String.
  if (const value::Value* m = env.find(kHiddenModule))
    if (const value::String* s = value::asString(*m)) module = std::string(s->text());
  const Term& vector = form.terms[1];
  auto f = value::make<FunctionValue>();
  std::vector<std::string_view> names;
  for (const Term& item : vector.items) {
    if (item.kind != TermKind::Path && item.kind != TermKind::Annotation && item.kind != TermKind::Vector)
      return failed(diag::kMalformedForm, "fn parameters must be distinct names", item.span);
    if (item.kind != TermKind::Vector) {
      // In a vector naming a, b, a, the third item fails, and the error points at that second a.
      for (std::string_view seen : names)
        if (seen == item.text) return failed(diag::kMalformedForm, "fn parameters must be distinct names", item.span);
      names.push_back(item.text);
    }
    // Every item adds exactly one entry to paramTypes, so index i describes parameter i: three
    // items with only the second annotated give empty, type, empty.
    if (item.kind == TermKind::Annotation && !item.typeName().empty()) {
      std::vector<std::string> written(item.typeName().begin(), item.typeName().end());
      f->paramTypes.push_back(resolveTypeNameWithParameters(session, module, written, {}));
    } else {
      f->paramTypes.emplace_back();
    }
  }
  // This is a span over the form's own terms, not a copy, so the form tree has to outlive the
  // function value.
  f->params = std::span<const Term>(vector.items.data(), vector.items.size());
  f->body = form.children;
  // The closure keeps the bindings as they stand now; names the enclosing scope binds later do not
  // reach it. The copy is cheap because Env shares its frozen tables.
  f->env = std::make_shared<const Env>(env);
  f->async = async;
  return succeeded(value::Value::object(std::move(f)));
}

EvalResult evalAsyncFn(Session& session, const FormView& form, const Env& env) {
  if (form.terms.size() != 3 || form.terms[1].kind != TermKind::Path || form.terms[1].text != "fn" ||
      form.terms[2].kind != TermKind::Vector)
    return failed(diag::kMalformedForm, "async expression must be followed by fn [parameters]", form.span);
  // Dropping the leading term leaves fn first and the vector second, the layout evalFn expects.
  // The view itself may be a local, since evalFn keeps spans of the underlying terms and children,
  // not of the view.
  FormView fn{form.terms.subspan(1), form.children, form.span, nullptr};
  return evalFn(session, fn, env, true);
}

// Threads one value through the steps, passing each result as the first argument of the next call.
// Starting from 5, a step "add 2" calls add with 5 and 2, and its result leads the following
// step's arguments.
EvalResult evalPipe(Session& session, const FormView& form, const Env& env) {
  EvalResult current;
  std::span<const Form> steps;
  // With the initial value beside the head, all children are steps; otherwise the first child is
  // the initial value, so at least two children are needed.
  if (form.terms.size() == 2) {
    current = walkTerm(session, env, form.terms[1]);
    steps = form.children;
  } else if (form.terms.size() == 1 && form.children.size() >= 2) {
    current = walkForm(session, env, form.children[0]);
    steps = form.children.subspan(1);
  } else {
    return failed(diag::kMalformedForm, "pipe requires an initial value and at least one step", form.span);
  }
  if (!current.ok()) return current;
  if (steps.empty()) return failed(diag::kMalformedForm, "pipe requires at least one step", form.span);
  for (const Form& step : steps) {
    // Steps are checked as they are reached, so earlier steps have already run when a later one is
    // found malformed.
    if (step.terms.empty() || step.terms[0].kind != TermKind::Path || step.terms[0].text.empty())
      return failed(diag::kMalformedForm, "pipe steps must be function calls", step.span);
    std::vector<value::Value> args;
    // The head's slot goes to the piped value, so the sum is exact: three terms and one child make
    // 1 + 2 + 1 = 4 arguments.
    args.reserve(step.terms.size() + step.children.size());
    // Leaves current moved-from until callHead assigns it again; the early returns in between
    // return the argument's own failure.
    args.push_back(std::move(current.value));
    for (size_t i = 1; i < step.terms.size(); ++i) {
      EvalResult a = walkTerm(session, env, step.terms[i]);
      if (!a.ok()) return a;
      args.push_back(std::move(a.value));
    }
    for (const Form& child : step.children) {
      EvalResult a = walkForm(session, env, child);
      if (!a.ok()) return a;
      args.push_back(std::move(a.value));
    }
    current = callHead(session, env, step.terms[0], std::move(args), step.span, false);
    if (!current.ok()) return current;
  }
  return current;
}

EvalResult evalDict(Session& session, const FormView& form, const Env& env) {
  if (form.terms.size() != 1) return failed(diag::kArity, "dict fields must be indented keyword entries", form.span);
  value::Map::Entries entries;
  for (const Form& child : form.children) {
    if (!isKeywordEntry(child)) return failed(diag::kKeywordEntries, "dict fields begin with :name", child.span);
    const std::string& name = child.terms[0].text;
    // Tested before the value is evaluated, so a repeated field's second value never runs.
    if (entries.contains(name)) return failed(diag::kKeywordEntries, "duplicate dict field " + name, child.span);
    EvalResult v = fieldValue(session, child, env);
    if (!v.ok()) return v;
    entries.emplace(name, cloneValue(v.value));
  }
  return succeeded(value::makeMap(std::move(entries)));
}

// Works in three passes: evaluate and check the entries as written, confirm that no declared field
// is missing, then fill the record. A failure in an entry is therefore reported ahead of a missing
// field.
EvalResult evalRecordConstructor(Session& session, const FormView& form, const recordType& record, const Env& env) {
  if (form.terms.size() != 1)
    return failed(diag::kArity, record.name + " fields must be indented keyword entries", form.span);
  // Holds pointers to the record's own field declarations, so the duplicate, missing and ordering
  // steps compare addresses instead of names.
  std::vector<std::pair<const recordField*, value::Value>> given;
  TypeSubstitution bindings;
  for (const Form& child : form.children) {
    if (!isKeywordEntry(child)) return failed(diag::kKeywordEntries, record.name + " fields begin with :name", child.span);
    const std::string& name = child.terms[0].text;
    const recordField* field = nullptr;
    for (const recordField& f : record.fields)
      if (f.name == name) {
        field = &f;
        break;
      }
    if (!field) return failed(diag::kKeywordEntries, "unknown " + record.name + " field " + name, child.span);
    for (const auto& [g, v] : given)
      if (g == field) return failed(diag::kKeywordEntries, "duplicate " + record.name + " field " + name, child.span);
    EvalResult v = fieldValue(session, child, env);
    if (!v.ok()) return v;
    // The same bindings object is passed for every field, and it later supplies the type arguments
    // of the finished record's name.
    if (!inferTypeBindings(session, v.value, field->typeName, record.typeParams, bindings))
      return failed(diag::kWrongKind, fieldTypeMismatch(name, expectedFieldType(field->typeName, bindings), v.value),
                    entryValueSpan(child));
    given.emplace_back(field, cloneValue(v.value));
  }
  // Reports the first gap in declaration order: for fields a, b, c with only b given, the error
  // names a.
  for (const recordField& f : record.fields) {
    bool present = false;
    for (const auto& [g, v] : given) present = present || g == &f;
    if (!present) return failed(diag::kKeywordEntries, "missing " + record.name + " field " + f.name, form.span);
  }
  std::string typeName = record.name;
  if (!record.typeParams.empty()) {
    auto instance = instantiateNominalType(record.name, record.typeParams, bindings);
    if (!instance)
      return failed(diag::kWrongKind, record.localName + " cannot infer all generic type arguments from its fields",
                    form.span);
    typeName = std::move(*instance);
  }
  // Fields in declaration order, whatever order the entries were written in.
  auto out = value::make<value::Record>(std::move(typeName), record.fields.size());
  // The checks above leave exactly one entry per declared field, so each value is moved out once.
  for (const recordField& f : record.fields)
    for (auto& [g, v] : given)
      if (g == &f) out->put(f.name, std::move(v));
  return succeeded(value::Value::object(std::move(out)));
}

// Updates a record or a Dict. Record entries must name declared fields and match their types; Dict
// entries are open and untyped.
EvalResult evalWith(Session& session, const FormView& form, const Env& env) {
  if (form.terms.size() != 2) return failed(diag::kArity, "with expects one record", form.span);
  EvalResult target = walkTerm(session, env, form.terms[1]);
  if (!target.ok()) return target;
  if (const value::Record* record = value::asRecord(target.value)) {
    const std::string& typeName = record->typeName();
    // The lookup uses the bare name without type arguments. If no declaration is found, field
    // stays null below and any entry is rejected as unknown.
    auto declared = session.records.find(nominalTypeParts(typeName).name);
    TypeSubstitution substitution;
    if (declared != session.records.end())
      if (auto s = typeSubstitutions(declared->second.typeParams, typeName)) substitution = std::move(*s);
    // Updates are held back until every entry has passed, so the clone is made only once nothing
    // can fail.
    std::vector<std::pair<std::string, value::Value>> updates;
    for (const Form& child : form.children) {
      if (!isKeywordEntry(child)) return failed(diag::kKeywordEntries, "with fields begin with :name", child.span);
      const std::string& name = child.terms[0].text;
      const recordField* field = nullptr;
      if (declared != session.records.end())
        for (const recordField& f : declared->second.fields)
          if (f.name == name) {
            field = &f;
            break;
          }
      if (!field) return failed(diag::kKeywordEntries, "unknown record field " + name, child.terms[0].span);
      EvalResult v = fieldValue(session, child, env);
      if (!v.ok()) return v;
      // Uses the arguments the record already has instead of inferring new ones: a field declared
      // as T in a record made with T = Int accepts only an Int.
      TypeRef expected = instantiatedTypeName(field->typeName, substitution);
      if (!valueMatchesType(session, v.value, expected))
        return failed(diag::kWrongKind, fieldTypeMismatch(name, sourceSpelling(expected), v.value), entryValueSpan(child));
      updates.emplace_back(name, cloneValue(v.value));
    }
    value::Ref<value::Record> out = record->clone();
    for (auto& [k, v] : updates) out->put(k, std::move(v));
    return succeeded(value::Value::object(std::move(out)));
  }
  if (const value::Map* dict = value::asMap(target.value)) {
    // Copies the entries so that other holders of the same Dict keep seeing the old ones.
    value::Map::Entries entries = dict->entries;
    for (const Form& child : form.children) {
      if (!isKeywordEntry(child)) return failed(diag::kKeywordEntries, "with fields begin with :name", child.span);
      // A Dict's keys are open: an entry that is not there yet is added, as
      // the compiled update (DICT_ASSOC, RECORD_WITH) adds it.
      const std::string& name = child.terms[0].text;
      EvalResult v = fieldValue(session, child, env);
      if (!v.ok()) return v;
      // Repeated names are allowed here: both values are evaluated and the later one stays.
      entries[name] = cloneValue(v.value);
    }
    return succeeded(value::makeMap(std::move(entries)));
  }
  return failed(diag::kWrongKind, "with expects a record", form.terms[1].span);
}

}  // namespace eval
}  // namespace tavrine::check
