/*
 * Builds small programs from test descriptions, lowers them to bytecode, and compares the
 * instruction text or the outcome of a run with what a test expects. lowerProgram does the main
 * work: declarations go into a programCompiler, module-level names in the parsed bodies are
 * rewritten to their qualified form, symbols are registered, and only then is a body lowered into
 * its numbered slot. The first error ends the work and is kept in the loweredProgram, so compile
 * errors are compared as text just like good results. The expect functions at the end loop over
 * tables of cases.
 */
#include "control_fixture.h"

#include <sstream>

#include "bytecode/validate.h"
#include "bytecode/vm/executor.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/type_reference.h"
#include "value/display.h"
#include "value/plain.h"

namespace tavrine::compiler::testing {

namespace {

// Serves as the prefix of qualified names, the builder's source path and the key in the module's
// sources; the error texts the tests expect begin with it.
const std::string kPath = "main.tvn";

// Answers every host task with its name and its argument count.
class echoHost final : public bytecode::Host {
 public:
  // The reply shows which task was reached and with how many arguments, without real I/O: `fs.read
  // p` yields "fs.read/1".
  Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) override {
    return value::makeString(std::string(name) + "/" + std::to_string(args.size()));
  }
};
std::string qualified(const std::string& name) { return kPath + "::" + name; }

std::string wrap(const std::string& body, const std::vector<std::string>& parameters) {
  std::string text = "fn [";
  for (size_t i = 0; i < parameters.size(); ++i) text += (i ? " " : "") + parameters[i];
  text += "]\n";
  std::istringstream lines{body};
  // getline yields no extra line for a trailing newline, and an empty body adds nothing after the
  // header.
  for (std::string line; std::getline(lines, line);) text += "  " + line + "\n";
  return text;
}

// Written module-level name to its qualified name.
using nameTable = std::map<std::string, std::string>;

// Module-level names as the core leaves them: qualified.
void qualifyTerm(phase0::Term& term, const nameTable& names);
// Recurses through terms and indented children alike, so a name is found at any depth of the body.
void qualifyForm(phase0::Form& form, const nameTable& names) {
  for (auto& term : form.terms) qualifyTerm(term, names);
  for (auto& child : form.children) qualifyForm(child, names);
}
// Only a path with binding 0 and at most one part is replaced by its table entry, so `zero`
// becomes "main.tvn::zero"; other paths keep their text.
void qualifyTerm(phase0::Term& term, const nameTable& names) {
  if (term.kind == phase0::TermKind::Path && term.binding() == 0 && term.parts().size() <= 1 && names.contains(term.text)) {
    term.text = names.at(term.text);
    // A part list left in place would still describe the name before the rewrite.
    term.clearPartList();
  }
  if (term.kind == phase0::TermKind::Annotation && !term.typeName().empty())
  {
    phase0::TypeNameParts parts(term.typeName().begin(), term.typeName().end());
    // A name missing from the table is handed back unchanged, which keeps types such as Int as
    // written while those of the module are qualified.
    parts = phase0::RewriteTypeReference(parts, [&](std::string_view name) {
      auto it = names.find(std::string(name));
      return it != names.end() ? it->second : std::string(name);
    });
    // Emptied first because the loop below appends; otherwise the old parts would stay in front of
    // the new ones.
    term.details().typeName = {};
    for (auto& part : parts) term.details().typeName.push_back(std::move(part));
  }
  for (auto& item : term.items) qualifyTerm(item, names);
  if (term.expr) qualifyForm(*term.expr, names);
  // Expressions embedded in strings can name module-level functions too, so they get the same
  // rewrite.
  for (auto& part : term.stringParts())
    if (part.expr) qualifyForm(*part.expr, names);
}

struct parsedFunction {
  phase0::ParseResult parsed;
  std::string error;
};

// Reports only the first diagnostic and returns before touching the form, so callers must check
// `error` before they read `parsed.module`.
parsedFunction parseFunction(const std::string& body, const std::vector<std::string>& parameters,
                             const nameTable& names) {
  parsedFunction out{phase0::Parse(wrap(body, parameters)), {}};
  if (!out.parsed.diagnostics.empty()) {
    out.error = out.parsed.diagnostics.front().Error();
    return out;
  }
  // The wrapped text holds a single top-level `fn`, hence front(); walking the whole form also
  // qualifies the types in its parameter list.
  qualifyForm(out.parsed.module->forms.front(), names);
  return out;
}

// Lowers one body as assembly does; the error text, empty on success.
std::string lowerFunction(programCompiler& program, const phase0::Form& fn, const std::string& name, uint32_t index,
                          const declaredFunction* declared, const testProgram* entry = nullptr) {
  // The builder is released on both ways out, after a failed lowering and after the finished
  // function has been taken from it.
  functionBuilder* b = program.transientBuilder();
  b->sourcePath = kPath;
  b->selfName = declared ? qualified(declared->name) : qualified("$entry");
  if (declared) {
    b->resultType = declared->resultType;
    b->async = declared->async;
    b->typeParams = declared->typeParams;
  } else if (entry) {
    b->async = entry->entryAsync;
    b->resultType = entry->entryResultType;
  }
  // The parameter vector is the second term of the form, right after `fn`.
  const auto& params = fn.terms[1].items;
  auto result = lowerParametersAndBody(*b, fn);
  if (!result) {
    program.releaseTransientBuilder(b);
    return result.error().text();
  }
  // Emitted whatever the body ended with, which is why expected code shows a RETURN even after a
  // TAIL_CALL_DIRECT. It takes its span from the last child, so the body needs at least one line.
  b->emit(bytecode::Opcode::RETURN, *result, 0, 0, 0, fn.children.back().span);
  bytecode::Function f = b->function(name, static_cast<uint16_t>(params.size()), index, *result);
  // Writes into a slot that must already exist; lowerProgram sizes the vector before the first
  // call.
  program.functions[index] = eraseFunctionTypeParameters(declared ? declared->typeParams : std::vector<std::string>{},
                                                         std::move(f));
  program.releaseTransientBuilder(b);
  return {};
}

// Describes a function to its callers before its body is lowered. The four parameter vectors run
// in parallel, one entry per parameter, so each pass of the loop must push to all of them.
functionSymbol symbolOf(programCompiler& program, const phase0::Form& fn, const declaredFunction& d, uint32_t index) {
  functionSymbol s;
  s.index = index;
  std::vector<valueKind> kinds;
  std::vector<std::string> records, variants, types;
  for (const auto& p : fn.terms[1].items) {
    typeKind k = program.annotation(p);
    // A destructuring parameter such as `[a b]` counts as a Vector whatever annotation() returns
    // for it.
    kinds.push_back(p.kind == phase0::TermKind::Vector ? valueKind::Vector : k.kind);
    records.push_back(k.record);
    variants.push_back(k.variant);
    std::string t;
    // The kind test sits in the loop condition, so a parameter without annotation gets an empty
    // type; two parts `a` and `b` join to "a.b".
    for (size_t i = 0; p.kind == phase0::TermKind::Annotation && i < p.typeName().size(); ++i)
      t += (i ? "." : "") + p.typeName()[i];
    types.push_back(t);
  }
  s.parameter = kinds;
  s.parameterRecord = records;
  s.parameterVariant = variants;
  s.parameterType = types;
  if (!d.resultType.empty()) {
    typeKind r = program.typeName(d.resultType);
    s.resultKind = r.kind;
    s.resultRecord = r.record;
    s.resultVariant = r.variant;
    s.resultType = d.resultType;
  }
  // Comes after the result type is read so that an explicit kind wins over the one the type names.
  if (d.resultKind) s.resultKind = *d.resultKind;
  s.async = d.async;
  s.typeParams = d.typeParams;
  return s;
}

}  // namespace

// Does nothing when a Result is already there, so a setup may call it again although lowerProgram
// has done so.
void declareResult(programCompiler& p) {
  if (p.variants.contains("Result")) return;
  variantSchema result;
  result.name = "Result";
  for (const char* name : {"Ok", "Error"}) {
    variantCaseSchema c;
    c.name = name;
    c.hasPayload = true;
    // The size before the push is the index the case is about to get: Ok is 0, Error is 1.
    result.byName[name] = result.cases.size();
    result.cases.push_back(c);
  }
  // The assignment yields the stored schema, so the constructors are built from that and not from
  // the moved local.
  addVariantConstructors(p.constructors, p.variants["Result"] = std::move(result));
}

// Field types are resolved now, before the record itself is stored, so a setup should declare the
// types a record names ahead of it.
void declareRecord(programCompiler& p, const std::string& name, const std::vector<recordField>& fields,
                   std::vector<std::string> typeParams) {
  recordSchema schema;
  schema.name = name;
  schema.typeParams = std::move(typeParams);
  for (const auto& f : fields) {
    typeKind k = p.typeName(f.type);
    schema.byName[f.name] = schema.fields.size();
    schema.fields.push_back(recordFieldSchema{f.name, k.kind, k.record, k.variant, f.type});
  }
  p.records[name] = std::move(schema);
}

void declareVariant(programCompiler& p, const std::string& name, const std::vector<variantCase>& cases,
                    std::vector<std::string> typeParams) {
  variantSchema schema;
  schema.name = name;
  schema.typeParams = std::move(typeParams);
  p.variants[name] = schema;  // known before the payload types are read
  for (const auto& c : cases) {
    variantCaseSchema cs;
    cs.name = c.name;
    // A payload type implies a payload; the flag alone gives a payload without a type, and
    // payloadKind then keeps its default.
    cs.hasPayload = c.payload || !c.payloadType.empty();
    cs.payloadType = c.payloadType;
    if (!c.payloadType.empty()) {
      typeKind k = p.typeName(c.payloadType);
      cs.payloadKind = k.kind;
      cs.payloadRecord = k.record;
      cs.payloadVariant = k.variant;
    }
    schema.byName[c.name] = schema.cases.size();
    schema.cases.push_back(cs);
  }
  // Replaces the caseless entry stored above with the full schema before the constructors are
  // made.
  addVariantConstructors(p.constructors, p.variants[name] = std::move(schema));
}

void declareProtocolMethod(programCompiler& p, const std::string& name, int parameterCount,
                           const std::vector<std::pair<std::string, std::string>>& implementations) {
  protocolMethodSchema m;
  m.name = qualified(name);
  m.parameterCount = parameterCount;
  for (const auto& [type, function] : implementations) m.implementations[type] = qualified(function);
  // std::move is only a cast here, so the key is read from `m.name` before the assignment moves
  // the schema.
  p.protocolMethods[m.name] = std::move(m);
}

loweredProgram lowerProgram(const testProgram& t) {
  loweredProgram out;
  programCompiler program;
  program.path = kPath;
  program.options.optimise = t.optimise;
  // Precedes setup so that the types declared there can mention Result.
  declareResult(program);
  if (t.setup) t.setup(program);

  // Imports go in first, so a function declared in the test replaces an import of the same name.
  nameTable names = t.imports;
  auto local = [&](const std::string& name) {
    // Strips the path and the two colons, ten characters for "main.tvn::". Names without that
    // prefix, such as Result, get no entry and stay as written.
    if (name.starts_with(kPath + "::")) names[name.substr(kPath.size() + 2)] = name;
  };
  for (const auto& f : t.functions) names[f.name] = qualified(f.name);
  for (const auto& [name, schema] : program.records) local(name);
  for (const auto& [name, method] : program.protocolMethods) local(name);
  for (const auto& [name, schema] : program.variants) local(name);

  std::vector<parsedFunction> parsed;
  for (const auto& f : t.functions) {
    parsed.push_back(parseFunction(f.body, f.parameters, names));
    if (!parsed.back().error.empty()) {
      out.error = parsed.back().error;
      return out;
    }
  }
  parsedFunction entry = parseFunction(t.entry, t.entryParameters, names);
  if (!entry.error.empty()) {
    out.error = entry.error;
    return out;
  }
  // Slot 0 is the entry and slot i + 1 is functions[i]. Closures found during lowering come after
  // these: with four functions the first one is fn[5].
  program.functions.resize(1 + t.functions.size());
  // Every symbol is registered before any body is lowered, so a body may call itself or a function
  // listed later.
  for (size_t i = 0; i < t.functions.size(); ++i)
    program.symbols[qualified(t.functions[i].name)] =
        symbolOf(program, parsed[i].parsed.module->forms.front(), t.functions[i], static_cast<uint32_t>(i + 1));
  // The entry first, so that its constants are numbered from 0.
  out.error = lowerFunction(program, entry.parsed.module->forms.front(), "$entry", 0, nullptr, &t);
  if (!out.error.empty()) return out;
  for (size_t i = 0; i < t.functions.size(); ++i) {
    out.error = lowerFunction(program, parsed[i].parsed.module->forms.front(), qualified(t.functions[i].name),
                              static_cast<uint32_t>(i + 1), &t.functions[i]);
    if (!out.error.empty()) return out;
  }
  out.module.Constants = program.constants;
  out.module.Functions = program.functions;
  // Reads the finished module, so constants and functions must be in place by now.
  out.module.VersionMinor = bytecode::LeastReadingMinor(out.module);
  out.module.Sources[kPath] = t.entry;
  // Keeps only strings, so an index here differs from the pool index once another kind of constant
  // precedes it.
  for (const auto& c : program.constants)
    if (c.Kind == bytecode::ConstantKind::String) out.constants.push_back(c.String);
  return out;
}

std::string loweredProgram::code(size_t function) const { return loweredSnippet{error, module}.code(function); }

// The prefix tells how far the program got: "error: " for lowering, "invalid: " for validation or
// executor set-up, "! " for a run-time error and "= " for a value.
std::string loweredProgram::run(std::vector<value::Value> arguments) const {
  if (!error.empty()) return "error: " + error;
  if (auto valid = bytecode::Validate(module); !valid) return "invalid: " + valid.error().message;
  echoHost host;
  auto executor = bytecode::validatedExecutor(bytecode::Limits{}, &host, module);
  if (!executor) return "invalid: " + executor.error().message;
  auto result = (*executor)->executeFunction(0, std::move(arguments));
  // An async entry yields a task, which is resolved here so that its outcome is displayed; plain
  // results take the same path.
  if (result) result = (*executor)->ResolveTask(*result);
  if (!result) return "! " + result.error().text();
  return "= " + value::Display(*result);
}

// Compares with the stored names, so a declared function must be given qualified, as
// "main.tvn::keep", and the entry as "$entry".
int loweredProgram::functionIndex(const std::string& name) const {
  for (size_t i = 0; i < module.Functions.size(); ++i)
    if (module.Functions[i].Name == name) return static_cast<int>(i);
  return -1;
}

// Probes one known answer, the bare name of a qualified type, to decide whether tests that depend
// on type checks can run.
bool typeServicesReady() { return sourceTypeName("m.tvn::T") == "T"; }

}  // namespace tavrine::compiler::testing

namespace tavrine::compiler::testing {

namespace {

// Works on a copy, so one case cannot change the base that the next one uses.
loweredProgram programFor(const testProgram& base, const std::string& body, const std::vector<std::string>& parameters) {
  testProgram t = base;
  t.entry = body;
  t.entryParameters = parameters;
  return lowerProgram(t);
}

}  // namespace

void expectCodes(const std::vector<codeCase>& cases, snippetOptions options) {
  for (const auto& c : cases) {
    loweredSnippet s = lowerSnippet(c.body, c.parameters, options);
    EXPECT_EQ(s.code(), c.code) << c.body;
  }
}

void expectRuns(const std::vector<runCase>& cases, snippetOptions options) {
  for (const auto& c : cases) {
    loweredSnippet s = lowerSnippet(c.body, c.parameters, options);
    EXPECT_EQ(s.run(c.arguments), c.expected) << c.body;
  }
}

void expectProgramCodes(const testProgram& base, const std::vector<codeCase>& cases) {
  for (const auto& c : cases) {
    loweredProgram p = programFor(base, c.body, c.parameters);
    EXPECT_EQ(p.code(), c.code) << c.body;
  }
}

// Each program runs as lowered and once more through the optimiser, with
// the same outcome.
void expectProgramRuns(const testProgram& base, const std::vector<runCase>& cases) {
  for (const auto& c : cases) {
    // A fresh program is lowered for each setting, and the message names the optimised run so that
    // a failure can be told apart.
    for (bool optimise : {false, true}) {
      testProgram t = base;
      t.optimise = optimise;
      loweredProgram p = programFor(t, c.body, c.parameters);
      EXPECT_EQ(p.run(c.arguments), c.expected) << c.body << (optimise ? " (optimised)" : "");
    }
  }
}

}  // namespace tavrine::compiler::testing
