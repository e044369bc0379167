// The session bytecode compiler. It takes a subset of the language and gives
// up, all or nothing, on anything else: the function is then walked, and the
// walk reports whatever is wrong with it. It never reports a diagnostic and
// never evaluates anything.
//
// Record constructors whose fields the declaration decides at once (an
// unknown, repeated or missing field) are left to the walk too, so such a
// constructor fails with the walk's message at the walk's span either way.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check/eval/session_bytecode.h"
#include "check/session/resolution.h"
#include "phase0/special_forms.h"
#include "phase0/syntax/binding_patterns.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// Heads the machine never runs (the Refused rows of special_forms.def):
// their forms are walked. Valid `async` and `syntax` forms always have
// blocks; a one-line form of either is an error the walk reports with its
// own message.
bool refusedHead(std::string_view head) { return machineForm(head) == MachineForm::Refused; }

// A binder the machine stores in a slot: a one-part name or an annotation.
bool plainBinder(const Term& t) {
  if (t.kind == TermKind::Path) return t.parts().size() == 1;
  return t.kind == TermKind::Annotation && t.parts().size() <= 1;
}

// The builtins of an Int step: the comparisons, and arithmetic whose
// overflow the builtin's own road reports.
bool intComparison(BuiltinId id) {
  switch (id) {
    case BuiltinId::Less:
    case BuiltinId::Greater:
    case BuiltinId::LessEqual:
    case BuiltinId::GreaterEqual:
    case BuiltinId::Equal:
    case BuiltinId::NotEqual: return true;
    default: return false;
  }
}
bool intStepBuiltin(BuiltinId id) {
  return intComparison(id) || id == BuiltinId::Add || id == BuiltinId::Subtract || id == BuiltinId::Multiply;
}

class Compiler {
 public:
  Compiler(const Session& session, std::string_view module) : session_(session), module_(module) {}

  bool parameters(std::span<const Term> params) {
    for (const Term& p : params) {
      if (!plainBinder(p)) return false;
      bind(p);
    }
    return true;
  }

  bool block(std::span<const Form> forms, bool tail) {
    if (forms.empty()) return false;
    for (size_t i = 0; i < forms.size(); ++i) {
      const Form& f = forms[i];
      const bool last = i + 1 == forms.size();
      if (isFlatLet(&f)) {
        if (last || !plainBinder(f.terms[1])) return false;
        if (f.terms.size() == 3) {
          if (!term(f.terms[2])) return false;
        } else if (!form(f.children[0], false)) {
          return false;
        }
        int slot = bind(f.terms[1]);
        bytecodeInstruction& store = emit(bytecodeOp::StoreLocal, f.terms[1].span);
        store.slot = slot;
        // An annotated binder's value is checked as the walk checks it.
        if (f.terms[1].kind == TermKind::Annotation) store.letForm = &f;
        continue;
      }
      if (!form(f, tail && last)) return false;
      if (!last) emit(bytecodeOp::Pop, f.span);
    }
    return true;
  }

  // The body, once every slot, jump and stack depth is proved sound; null
  // otherwise (the function is then walked).
  std::shared_ptr<bytecodeFunction> finish(std::span<const Term> params, std::span<const Form> body) {
    std::optional<size_t> maxStack = provedStackDepth();
    if (!maxStack) return nullptr;
    markIntSteps();
    markResultCases();
    auto fn = std::make_shared<bytecodeFunction>();
    fn->instructions = std::move(code_);
    fn->span = body.front().span;
    fn->localNames = std::move(localNames_);
    fn->localCount = fn->localNames.size();
    fn->parameterCount = params.size();
    fn->maxStack = *maxStack;
    for (size_t i = 0; i < fn->parameterCount; ++i)
      for (size_t j = i + 1; j < fn->parameterCount; ++j)
        if (fn->localNames[i] == fn->localNames[j]) fn->distinctParameters = false;
    return fn;
  }

 private:
  int bind(const Term& binder) {
    int slot = static_cast<int>(localNames_.size());
    std::string name = binder.BindingRootName();
    localNames_.push_back(name);
    slots_.insert_or_assign(std::move(name), slot);
    return slot;
  }

  bytecodeInstruction& emit(bytecodeOp op, const Span& span) {
    bytecodeInstruction& in = code_.emplace_back();
    in.op = op;
    in.span = span;
    return in;
  }

  // Marks the runs `LoadLocal, LoadLocal or Int PushLiteral, Call of an Int
  // builtin` (and a JumpIfFalse on a comparison after them) that nothing
  // jumps into: see bytecodeInstruction::fused.
  void markIntSteps() {
    std::vector<bool> target(code_.size() + 1, false);
    for (const bytecodeInstruction& in : code_)
      if ((in.op == bytecodeOp::Jump || in.op == bytecodeOp::JumpIfFalse) && in.target >= 0 &&
          static_cast<size_t>(in.target) < target.size())
        target[static_cast<size_t>(in.target)] = true;
    for (size_t i = 0; i + 2 < code_.size(); ++i) {
      const bytecodeInstruction& first = code_[i];
      const bytecodeInstruction& second = code_[i + 1];
      const bytecodeInstruction& call = code_[i + 2];
      if (first.op != bytecodeOp::LoadLocal || first.fused != 0 || target[i + 1] || target[i + 2]) continue;
      if (second.op != bytecodeOp::LoadLocal && !(second.op == bytecodeOp::PushLiteral && second.value.isInt()))
        continue;
      if (call.op != bytecodeOp::Call || call.argc != 2 || !call.builtin || !intStepBuiltin(*call.builtin)) continue;
      const bool branch = i + 3 < code_.size() && code_[i + 3].op == bytecodeOp::JumpIfFalse && !target[i + 3] &&
                          intComparison(*call.builtin);
      code_[i].fused = branch ? 4 : 3;
    }
  }

  // Follows the stack depth along every way through the code (jumps only
  // go forwards): each instruction finds the operands it takes, each slot
  // is a local, each jump lands inside the code or at its end, every way
  // reaching an instruction agrees on the depth there, and the code ends
  // with one value. The run then tests none of it. The most values above
  // the locals at once, or nothing when any of it fails.
  std::optional<size_t> provedStackDepth() const {
    const size_t n = code_.size();
    const int64_t locals = static_cast<int64_t>(localNames_.size());
    std::vector<int64_t> depth(n + 1, -1);
    auto reach = [&](size_t at, int64_t d) {
      if (depth[at] < 0) depth[at] = d;
      return depth[at] == d;
    };
    depth[0] = 0;
    int64_t most = 0;
    for (size_t i = 0; i < n; ++i) {
      const bytecodeInstruction& in = code_[i];
      const int64_t d = depth[i];
      if (d < 0 || in.argc < 0) return std::nullopt;
      int64_t takes = 0;
      int64_t gives = 1;
      bool slot = false;
      bool jumps = false;
      bool falls = true;
      switch (in.op) {
        case bytecodeOp::PushLiteral:
        case bytecodeOp::EvalTerm: break;
        case bytecodeOp::LoadLocal:
        case bytecodeOp::LoadLocalPath: slot = true; break;
        case bytecodeOp::StoreLocal: slot = true, takes = 1, gives = 0; break;
        case bytecodeOp::Call:
        case bytecodeOp::TailCall:
        case bytecodeOp::MakeVector: takes = in.argc; break;
        case bytecodeOp::CallLocal:
        case bytecodeOp::TailCallLocal: slot = true, takes = in.argc; break;
        case bytecodeOp::MakeDict:
        case bytecodeOp::MakeRecord:
          if (in.entries.size() != static_cast<size_t>(in.argc)) return std::nullopt;
          takes = in.argc;
          break;
        case bytecodeOp::With:
          if (in.entries.size() != static_cast<size_t>(in.argc)) return std::nullopt;
          takes = in.argc + 1;
          break;
        case bytecodeOp::JumpIfFalse: takes = 1, gives = 0, jumps = true; break;
        case bytecodeOp::Jump: gives = 0, jumps = true, falls = false; break;
        case bytecodeOp::Pop: takes = 1, gives = 0; break;
        default: return std::nullopt;
      }
      if (slot && (in.slot < 0 || in.slot >= locals)) return std::nullopt;
      if (d < takes) return std::nullopt;
      const int64_t after = d - takes + gives;
      most = std::max(most, after);
      if (jumps && (in.target <= static_cast<int32_t>(i) || static_cast<size_t>(in.target) > n ||
                    !reach(static_cast<size_t>(in.target), after)))
        return std::nullopt;
      if (falls && !reach(i + 1, after)) return std::nullopt;
    }
    if (depth[n] != 1) return std::nullopt;
    return static_cast<size_t>(most);
  }

  // Marks each call of `Ok` or `Error` on one value (see
  // bytecodeInstruction::fused).
  void markResultCases() {
    for (bytecodeInstruction& in : code_)
      if ((in.op == bytecodeOp::Call || in.op == bytecodeOp::TailCall) && in.argc == 1 && in.builtin &&
          (*in.builtin == BuiltinId::Ok || *in.builtin == BuiltinId::Error))
        in.fused = 5;
  }

  std::optional<int> slotOf(const Term& t) const {
    auto it = slots_.find(t.BindingRootName());
    if (it == slots_.end()) return std::nullopt;
    return it->second;
  }

  bool form(const Form& f, bool tail) {
    if (f.terms.empty()) return false;
    const Term& first = f.terms[0];
    std::string_view head = first.kind == TermKind::Path ? std::string_view(first.text) : std::string_view();
    if (machineForm(head) == MachineForm::Compiled) return compiledForm(f, head, tail);
    if (const recordType* record = recordHead(first)) return recordForm(f, *record);
    if (refusedHead(head)) return false;
    if (f.terms.size() > 1 || !f.children.empty()) return call(f, tail);
    if (tail && first.kind == TermKind::Group && first.expr) {
      const Form& inner = *first.expr;
      if (!(inner.terms.size() == 1 && inner.children.empty() && inner.terms[0].kind == TermKind::Path))
        return form(inner, true);
      if (!groupCallsDeclaredFunction(inner.terms[0])) return false;
      return zeroArgumentCall(inner.terms[0], first.span, false);
    }
    return wholeFormTerm(first);
  }

  // The one term of a form, read as that form: a path whose value turns
  // out to be a record type builds the record when the body runs.
  bool wholeFormTerm(const Term& t) {
    const size_t at = code_.size();
    if (!term(t)) return false;
    if (t.kind == TermKind::Path && code_.size() == at + 1) code_[at].fused = kWholeFormRead;
    return true;
  }

  bool call(const Form& f, bool tail) {
    const Term& head = f.terms[0];
    if (head.kind != TermKind::Path || !f.children.empty()) return false;
    for (size_t i = 1; i < f.terms.size(); ++i)
      if (!term(f.terms[i])) return false;
    emitCall(head, static_cast<int>(f.terms.size() - 1), f.span, tail);
    return true;
  }

  bool zeroArgumentCall(const Term& path, const Span& span, bool tail) {
    emitCall(path, 0, span, tail);
    return true;
  }

  void emitCall(const Term& head, int argc, const Span& span, bool tail) {
    std::optional<int> slot = slotOf(head);
    bytecodeInstruction& in = emit(slot ? (tail ? bytecodeOp::TailCallLocal : bytecodeOp::CallLocal)
                                        : (tail ? bytecodeOp::TailCall : bytecodeOp::Call),
                                   span);
    in.term = &head;
    in.argc = argc;
    if (slot) {
      in.slot = *slot;
    } else if (head.binding() == 0) {
      std::optional<BuiltinId> id = findBuiltin(head.text);
      const bool syntax = id && builtinInfo(*id).family == BuiltinFamily::Syntax;
      if (syntax) in.syntaxBuiltin = id;
      else if (id && head.parts().size() == 1) in.builtin = id;
    }
  }

  // `if COND` with then and else lines, or a bare `if` with three lines.
  bool ifForm(const Form& f, bool tail) {
    const Span* conditionSpan = nullptr;
    bool conditionIsTerm = false;
    if (f.terms.size() == 2 && f.children.size() == 2) {
      conditionIsTerm = true;
      conditionSpan = &f.terms[1].span;
    } else if (f.terms.size() == 1 && f.children.size() == 3) {
      conditionSpan = &f.children[0].span;
    } else {
      return false;
    }
    if (conditionIsTerm ? !operandTerm(f.terms[1]) : !form(f.children[0], false)) return false;
    size_t branch = code_.size();
    emit(bytecodeOp::JumpIfFalse, *conditionSpan);
    const size_t offset = conditionIsTerm ? 0 : 1;
    if (!form(f.children[offset], tail)) return false;
    size_t skip = code_.size();
    emit(bytecodeOp::Jump, f.span);
    code_[branch].target = static_cast<int32_t>(code_.size());
    if (!form(f.children[offset + 1], tail)) return false;
    code_[skip].target = static_cast<int32_t>(code_.size());
    return true;
  }

  // The Compiled rows of special_forms.def. Every row has its case: a form
  // added to the list fails to build until the machine says what it does
  // with it (the rows it does not compile are refused or called before).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
  bool compiledForm(const Form& f, std::string_view head, bool tail) {
    switch (findSpecialForm(head)) {
      case SpecialForm::If: return ifForm(f, tail);
      case SpecialForm::And:
      case SpecialForm::Or: return logicalForm(f, head);
      case SpecialForm::Let: return letForm(f, tail);
      case SpecialForm::Dict: return dictForm(f);
      case SpecialForm::With: return withForm(f);
      case SpecialForm::None:
      case SpecialForm::Propagate:
      case SpecialForm::Fn:
      case SpecialForm::Call:
      case SpecialForm::Pipe:
      case SpecialForm::Async:
      case SpecialForm::Await:
      case SpecialForm::Match:
      case SpecialForm::Syntax:
      case SpecialForm::Command:
      case SpecialForm::Terminal:
      case SpecialForm::Workspace:
      case SpecialForm::For:
      case SpecialForm::When:
      case SpecialForm::Views:
      case SpecialForm::Pane:
      case SpecialForm::Split:
      case SpecialForm::ViewKey:
      case SpecialForm::Def:
      case SpecialForm::Intrinsic:
      case SpecialForm::Implement: break;
    }
    return false;
  }
#pragma GCC diagnostic pop

  // A condition or operand written inline stands for the one-term form of
  // that term, outside tail position: its head word still decides.
  bool operandTerm(const Term& t) {
    std::string_view head = t.kind == TermKind::Path ? std::string_view(t.text) : std::string_view();
    const SpecialForm special = findSpecialForm(head);
    if (special == SpecialForm::Dict) {
      emit(bytecodeOp::MakeDict, t.span);
      return true;
    }
    if (machineForm(head) != MachineForm::Called) return false;
    if (const recordType* record = recordHead(t)) {
      if (!record->fields.empty()) return false;
      bytecodeInstruction& in = emit(bytecodeOp::MakeRecord, t.span);
      in.name = record->name;
      return true;
    }
    return wholeFormTerm(t);
  }

  // `and`/`or`: both operands must be Bool, as the walk requires; the
  // second is tested too, so it is never a tail call.
  bool logicalForm(const Form& f, std::string_view head) {
    struct Operand {
      const Term* term = nullptr;
      const Form* form = nullptr;
      Span span;
    };
    std::vector<Operand> operands;
    for (size_t i = 1; i < f.terms.size(); ++i) operands.push_back({&f.terms[i], nullptr, f.terms[i].span});
    for (const Form& c : f.children) operands.push_back({nullptr, &c, c.span});
    if (operands.size() != 2) return false;
    auto operand = [&](const Operand& o) { return o.term ? operandTerm(*o.term) : form(*o.form, false); };
    auto test = [&](const Operand& o) {
      size_t at = code_.size();
      bytecodeInstruction& jump = emit(bytecodeOp::JumpIfFalse, o.span);
      jump.name = std::string(head);
      return at;
    };
    const bool isAnd = head == "and";
    if (!operand(operands[0])) return false;
    size_t firstTest = test(operands[0]);
    std::vector<size_t> toEnd;
    if (!isAnd) {
      // A true first operand gives true without the second.
      pushBool(true, f.span);
      toEnd.push_back(code_.size());
      emit(bytecodeOp::Jump, f.span);
      code_[firstTest].target = static_cast<int32_t>(code_.size());
    }
    if (!operand(operands[1])) return false;
    size_t secondTest = test(operands[1]);
    pushBool(true, f.span);
    toEnd.push_back(code_.size());
    emit(bytecodeOp::Jump, f.span);
    size_t falseAt = code_.size();
    pushBool(false, f.span);
    if (isAnd) code_[firstTest].target = static_cast<int32_t>(falseAt);
    code_[secondTest].target = static_cast<int32_t>(falseAt);
    for (size_t j : toEnd) code_[j].target = static_cast<int32_t>(code_.size());
    return true;
  }

  void pushBool(bool b, const Span& span) { emit(bytecodeOp::PushLiteral, span).value = value::Value::boolean(b); }

  bool letForm(const Form& f, bool tail) {
    if (f.terms.size() < 2 || !plainBinder(f.terms[1])) return false;
    std::span<const Form> body;
    if (f.terms.size() == 3) {
      if (!term(f.terms[2])) return false;
      body = std::span<const Form>(f.children.begin(), f.children.end());
    } else if (f.terms.size() == 2 && f.children.size() >= 2) {
      if (!form(f.children[0], false)) return false;
      body = std::span<const Form>(f.children.begin() + 1, f.children.end());
    } else {
      return false;
    }
    if (body.empty()) return false;
    std::map<std::string, int, std::less<>> saved = slots_;
    int slot = bind(f.terms[1]);
    bytecodeInstruction& store = emit(bytecodeOp::StoreLocal, f.terms[1].span);
    store.slot = slot;
    bool ok = block(body, tail);
    slots_ = std::move(saved);
    return ok;
  }

  // Keyword entries: `:name VALUE`, or `:name` with one indented value form;
  // each name once.
  bool keywordValues(const Form& f, std::vector<bytecodeEntry>& entries) {
    for (const Form& child : f.children) {
      if (child.terms.empty() || child.terms[0].kind != TermKind::Keyword) return false;
      const Term& keyword = child.terms[0];
      for (const bytecodeEntry& e : entries)
        if (e.name == keyword.text) return false;
      bytecodeEntry entry{keyword.text, child.span, keyword.span, {}};
      if (child.terms.size() == 2 && child.children.empty()) {
        if (!term(child.terms[1])) return false;
        entry.valueSpan = child.terms[1].span;
      } else if (child.terms.size() == 1 && child.children.size() == 1) {
        if (!form(child.children[0], false)) return false;
        entry.valueSpan = child.children[0].span;
      } else {
        return false;
      }
      entries.push_back(std::move(entry));
    }
    return true;
  }

  bool dictForm(const Form& f) {
    if (f.terms.size() != 1) return false;
    std::vector<bytecodeEntry> entries;
    if (!keywordValues(f, entries)) return false;
    bytecodeInstruction& in = emit(bytecodeOp::MakeDict, f.span);
    in.argc = static_cast<int32_t>(entries.size());
    in.entries = std::move(entries);
    return true;
  }

  bool withForm(const Form& f) {
    if (f.terms.size() != 2) return false;
    if (!term(f.terms[1])) return false;
    std::vector<bytecodeEntry> entries;
    if (!keywordValues(f, entries)) return false;
    bytecodeInstruction& in = emit(bytecodeOp::With, f.span);
    in.term = &f.terms[1];
    in.argc = static_cast<int32_t>(entries.size());
    in.entries = std::move(entries);
    return true;
  }

  // `(name)` is compiled as a call only when the name is a declared
  // function; a local or a case in parentheses is a call only when its
  // value turns out to be a function, which the walk decides as it runs.
  bool groupCallsDeclaredFunction(const Term& t) const {
    if (t.kind != TermKind::Path || t.parts().empty() || slotOf(t)) return false;
    PathParts parts = t.parts();
    std::string qualified =
        resolveDeclaredName(session_, module_, std::span<const std::string>(parts.begin(), parts.size()));
    return session_.functions.contains(qualified);
  }

  const recordType* recordHead(const Term& t) const {
    if (t.kind != TermKind::Path || t.parts().empty()) return nullptr;
    PathParts parts = t.parts();
    std::string qualified =
        resolveDeclaredName(session_, module_, std::span<const std::string>(parts.begin(), parts.size()));
    auto it = session_.records.find(qualified);
    return it == session_.records.end() ? nullptr : &it->second;
  }

  bool recordForm(const Form& f, const recordType& record) {
    if (f.terms.size() != 1) return false;
    std::vector<bytecodeEntry> entries;
    if (!keywordValues(f, entries)) return false;
    // The declaration decides now whether every field is given and known.
    if (entries.size() != record.fields.size()) return false;
    for (const bytecodeEntry& e : entries) {
      bool declared = false;
      for (const recordField& field : record.fields) declared = declared || field.name == e.name;
      if (!declared) return false;
    }
    bytecodeInstruction& in = emit(bytecodeOp::MakeRecord, f.span);
    in.name = record.name;
    in.argc = static_cast<int32_t>(entries.size());
    in.entries = std::move(entries);
    return true;
  }

  bool term(const Term& t) {
    switch (t.kind) {
      case TermKind::Group: {
        if (!t.expr) return false;
        const Form& inner = *t.expr;
        if (inner.terms.size() == 1 && inner.children.empty() && inner.terms[0].kind == TermKind::Path)
        {
          if (inner.terms[0].text == "dict") return term(inner.terms[0]);
          if (!groupCallsDeclaredFunction(inner.terms[0])) return false;
          return zeroArgumentCall(inner.terms[0], t.span, false);
        }
        return form(inner, false);
      }
      case TermKind::Path: {
        // The empty Dict, bare or in parentheses, as the walk reads it.
        if (t.text == "dict") {
          emit(bytecodeOp::MakeDict, t.span);
          return true;
        }
        if (std::optional<int> slot = slotOf(t)) {
          bytecodeInstruction& in =
              emit(t.parts().size() == 1 ? bytecodeOp::LoadLocal : bytecodeOp::LoadLocalPath, t.span);
          in.slot = *slot;
          in.term = &t;
          return true;
        }
        emit(bytecodeOp::EvalTerm, t.span).term = &t;
        return true;
      }
      case TermKind::Vector: {
        for (const Term& item : t.items)
          if (!term(item)) return false;
        emit(bytecodeOp::MakeVector, t.span).argc = static_cast<int32_t>(t.items.size());
        return true;
      }
      default: {
        std::optional<value::Value> literal = literalValue(t);
        if (!literal) return false;
        emit(bytecodeOp::PushLiteral, t.span).value = std::move(*literal);
        return true;
      }
    }
  }

  const Session& session_;
  std::string module_;
  std::vector<bytecodeInstruction> code_;
  std::map<std::string, int, std::less<>> slots_;
  std::vector<std::string> localNames_;
};

}  // namespace

std::shared_ptr<bytecodeFunction> compileBytecodeFunction(const Session& session, std::string_view module,
                                                          std::span<const Term> params,
                                                          std::span<const Form> body) {
  Compiler c(session, module);
  if (!c.parameters(params) || !c.block(body, true)) return nullptr;
  return c.finish(params, body);
}

namespace {

// What the compiled body keeps of the record's types: its result type and
// its check, and whether calls take the simple path with which checks.
void decideChecks(const function& fn, bytecodeFunction& code) {
  code.returnType = fn.returnType;
  code.resultCheck = parameterCheckOf(fn.returnType);
  code.simpleCallee = false;
  code.directCallee = false;
  code.intParameters = false;
  code.parameterChecks.clear();
  if (!fn.typeParams.empty() || fn.params.size() != code.parameterCount || !code.distinctParameters) return;
  std::vector<bytecodeParameterCheck> checks;
  bool allInt = true;
  for (size_t i = 0; i < code.parameterCount; ++i) {
    const bytecodeParameterCheck check = parameterCheckOf(i < fn.paramTypes.size() ? fn.paramTypes[i] : TypeRef{});
    if (check == bytecodeParameterCheck::Other) return;
    allInt = allInt && check == bytecodeParameterCheck::Int;
    checks.push_back(check);
  }
  code.parameterChecks = std::move(checks);
  code.simpleCallee = true;
  code.directCallee = code.resultCheck != bytecodeParameterCheck::Other;
  code.intParameters = allInt;
}

}  // namespace

const bytecodeFunction* functionBytecode(const Session& session, const function& fn) {
  if (fn.bytecodePending) {
    // The records and imports the compiler reads are complete before any
    // function is registered, so compiling now gives what registration
    // would have.
    fn.bytecodePending = false;
    if (auto code = compileBytecodeFunction(session, fn.module, fn.params, fn.body)) {
      code->name = fn.name;
      code->resultSpan = fn.body.back().span;
      decideChecks(fn, *code);
      fn.bytecode = std::move(code);
    }
  }
  return fn.bytecode.get();
}

void bytecodeTypesChanged(const function& fn) {
  if (fn.bytecode) decideChecks(fn, *fn.bytecode);
}

}  // namespace tavrine::check
