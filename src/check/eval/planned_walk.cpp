// Walking a planned body. Each function below mirrors the walk over
// environments (forms.cpp, bindings.cpp) step for step: the same checks in
// the same order, the same steps counted, the same diagnostics; a form it
// does not take goes to that walk in an environment made from the frame.
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "check/eval/builtin_families.h"
#include "check/eval/builtins.h"
#include "check/eval/eval_internal.h"
#include "check/eval/int_builtins.h"
#include "check/eval/plain_call.h"
#include "check/eval/session_bytecode.h"
#include "check/eval/walk_plan.h"
#include "phase0/syntax/binding_patterns.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"
#include "phase0/syntax/structure_messages.h"

namespace tavrine::check::eval {

using namespace tavrine::phase0;

namespace {

thread_local FrameStack tFrames;

// A form as the planned walk reads it: the view the walk would see, with
// its terms and children planned in parallel.
struct View {
  FormView form;
  std::span<const PlanTerm> terms;
  std::span<const PlanForm> children;
  int32_t scope = 0;
  bool generic = false;
  const PlanForm* plan = nullptr;  // the written form's own plan, when the view is all of it

  static View of(const Form& f, const PlanForm& p) {
    return {FormView::of(f), p.terms, p.children, p.scope, p.generic, &p};
  }
  static View ofTerm(const Term& t, const PlanTerm& p, int32_t scope) {
    return {FormView::ofTerm(t), std::span<const PlanTerm>(&p, 1), {}, scope, false, nullptr};
  }
  // Planned in step with the form it shows.
  bool planned() const {
    return !generic && terms.size() == form.terms.size() && children.size() == form.children.size();
  }
};

// Up to a few arguments without a heap allocation, and without making or
// dropping the slots a call does not use.
class Arguments {
 public:
  explicit Arguments(size_t count) {
    if (count > kInline) [[unlikely]]
      heap_.emplace().reserve(count);
  }
  ~Arguments() { std::destroy_n(inlined(), size_); }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  void push(value::Value v) {
    if (heap_) [[unlikely]] {
      heap_->push_back(std::move(v));
      return;
    }
    std::construct_at(inlined() + size_, std::move(v));
    ++size_;
  }
  std::span<value::Value> all() {
    if (heap_) [[unlikely]]
      return std::span<value::Value>(heap_->data(), heap_->size());
    return std::span<value::Value>(inlined(), size_);
  }
  std::vector<value::Value> vector() {
    std::span<value::Value> a = all();
    return std::vector<value::Value>(std::make_move_iterator(a.begin()), std::make_move_iterator(a.end()));
  }

 private:
  static constexpr size_t kInline = 4;
  value::Value* inlined() { return std::launder(reinterpret_cast<value::Value*>(storage_)); }
  alignas(value::Value) unsigned char storage_[kInline * sizeof(value::Value)];
  size_t size_ = 0;  // values made in storage_
  std::optional<std::vector<value::Value>> heap_;
};

class Walk {
 public:
  Walk(Session& session, const WalkPlan& plan, const std::shared_ptr<const Env>& moduleEnv, uint64_t generation,
       size_t base, bool async, bool update)
      : session_(session), plan_(plan), moduleEnv_(moduleEnv), module_(*moduleEnv), generation_(generation),
        slots_(tFrames.slots), base_(base), async_(async), update_(update) {}

  std::optional<Diagnostic> bind(const PlanPattern& p, const value::Value& v) {
    switch (p.kind) {
      case PlanPattern::Kind::Slot:
        slot(p.slot) = v;
        return std::nullopt;
      case PlanPattern::Kind::Vector: {
        const value::List* list = value::asList(v);
        if (!list || list->items.size() != p.items.size())
          return diagnostic(diag::kWrongKind, "vector pattern expects " + std::to_string(p.items.size()) + " values",
                            p.term->span);
        for (size_t i = 0; i < p.items.size(); ++i)
          if (auto d = bind(p.items[i], list->items[i])) return d;
        return std::nullopt;
      }
      case PlanPattern::Kind::Invalid: break;
    }
    return diagnostic(diag::kMalformedForm, "invalid binding pattern", p.term->span);
  }

  // Most blocks are one expression: its node straight from the caller,
  // without a frame of the block's own.
  [[gnu::always_inline]] EvalResult block(std::span<const Form> forms, std::span<const PlanForm> plans) {
    if (forms.size() == 1 && !plans[0].flatLet) [[likely]]
      return node(forms[0], plans[0]);
    return blockOfMany(forms, plans);
  }

  [[gnu::noinline]] EvalResult blockOfMany(std::span<const Form> forms, std::span<const PlanForm> plans) {
    if (forms.empty()) return failed(diag::kMalformedForm, "block requires an expression", Span{});
    EvalResult last;
    for (size_t i = 0; i < forms.size(); ++i) {
      const Form& f = forms[i];
      const PlanForm& p = plans[i];
      if (p.flatLet) {
        if (i + 1 == forms.size()) return failed(diag::kMalformedForm, "let binding must be followed by an expression", f.span);
        EvalResult v = f.terms.size() == 3 ? term(f.terms[2], p.terms[2], p.scope)
                                           : node(f.children[0], p.children[0]);
        if (!v.ok()) return v;
        if (auto d = checkLetAnnotation(session_, FormView::of(f), v.value)) return failed(std::move(*d));
        if (auto d = bind(*p.pattern, v.value)) return failed(std::move(*d));
        continue;
      }
      last = node(f, p);
      if (!last.ok()) return last;
    }
    return last;
  }

 private:
  value::Value& slot(int32_t i) { return slots_[base_ + static_cast<size_t>(i)]; }

  // The environment the walk would have here: the module's, the call's
  // hidden flags, the locals in scope as they were bound.
  Env environment(int32_t scope) {
    Env env = module_;
    env.set(kHiddenAsync, value::Value::boolean(async_));
    env.set(kHiddenUpdate, value::Value::boolean(update_));
    for (int32_t s : plan_.scopes[static_cast<size_t>(scope)]) env.set(plan_.slotKeys[static_cast<size_t>(s)], slot(s));
    return env;
  }

  EvalResult genericForm(const View& v) {
    const Env env = environment(v.scope);
    return walkForm(session_, env, v.form);
  }
  EvalResult genericTerm(const Term& t, int32_t scope) {
    const Env env = environment(scope);
    return walkTerm(session_, env, t);
  }

  // What resolvePath finds for a planned path: the first part from its
  // slot or the module's environment, then Dict entries and record fields.
  [[gnu::always_inline]] const value::Value* lookup(const Term& t, const PlanTerm& p) {
    // Most paths are one name: a local's slot, or what the module's
    // environment gave this generation.
    if (t.partList().empty()) {
      if (p.kind == PlanTermKind::Local) return &slot(p.slot);
      if (p.generation == generation_) return p.found;
    }
    return lookupPath(t, p);
  }
  const value::Value* lookupPath(const Term& t, const PlanTerm& p) {
    const value::Value* current;
    if (p.kind == PlanTermKind::Local) {
      current = &slot(p.slot);
    } else {
      if (p.generation != generation_) {
        p.found = module_.find(p.key);
        p.foundRecordType = p.found && dynamic_cast<const RecordTypeValue*>(p.found->object());
        p.generation = generation_;
      }
      current = p.found;
    }
    if (!current) return nullptr;
    return followFieldPath(current, t.parts());
  }

  // Whether a path names a record type, whose form constructs a record.
  bool isRecordType(const Term& t, const PlanTerm& p) {
    const value::Value* found = lookup(t, p);
    if (!found || !found->object()) return false;
    if (p.kind == PlanTermKind::Global && t.parts().size() <= 1) return p.foundRecordType;
    return dynamic_cast<const RecordTypeValue*>(found->object()) != nullptr;
  }

  static bool isPath(const PlanTerm& p) { return p.kind == PlanTermKind::Local || p.kind == PlanTermKind::Global; }

  // A local or a literal read where it stands; everything else below.
  [[gnu::always_inline]] EvalResult term(const Term& t, const PlanTerm& p, int32_t scope) {
    if (p.kind == PlanTermKind::Local && t.partList().empty()) return EvalResult(slot(p.slot));
    if (p.kind == PlanTermKind::Literal) return EvalResult(p.literal);
    return anyTerm(t, p, scope);
  }

  [[gnu::noinline]] EvalResult anyTerm(const Term& t, const PlanTerm& p, int32_t scope) {
    switch (p.kind) {
      case PlanTermKind::Literal: return succeeded(p.literal);
      case PlanTermKind::Local:
      case PlanTermKind::Global: {
        const value::Value* found = lookup(t, p);
        if (found) return succeeded(*found);
        return pathResult(session_, nullptr, t);
      }
      case PlanTermKind::Vector: {
        std::vector<value::Value> items;
        items.reserve(t.items.size());
        for (size_t i = 0; i < t.items.size(); ++i) {
          EvalResult r = term(t.items[i], p.items[i], scope);
          if (!r.ok()) return r;
          items.push_back(std::move(r.value));
        }
        return succeeded(value::makeList(std::move(items)));
      }
      case PlanTermKind::Group: {
        const Form& inner = *t.expr;
        const PlanForm& g = *p.group;
        if (inner.terms.size() == 1 && inner.children.empty() && inner.terms[0].kind == TermKind::Path) {
          if (g.generic || g.terms.size() != 1 || !isPath(g.terms[0])) return genericTerm(t, scope);
          EvalResult r = pathResult(session_, lookup(inner.terms[0], g.terms[0]), inner.terms[0]);
          if (!r.ok()) return r;
          if (dynamic_cast<const FunctionValue*>(r.value.object()))
            return callValue(session_, r.value, {}, t.span);
          return r;
        }
        if (g.intOperation)
          if (std::optional<value::Value> r = intOperation(g)) return succeeded(std::move(*r));
        return node(inner, g);
      }
      case PlanTermKind::Generic: break;
    }
    return genericTerm(t, scope);
  }

  // A planned `- n 1` whose answer is an Int: what the walk of the form
  // gives (its head names no module value, so no record type; one step;
  // the operands read; the builtin's Int answer), or nothing, having done
  // nothing, when the form must be walked.
  [[gnu::always_inline]] std::optional<value::Value> intOperation(const PlanForm& p) {
    const PlanTerm& head = p.terms[0];
    if (head.generation != generation_ || head.found) return std::nullopt;
    const value::Value& a = operandValue(p.terms[1]);
    const value::Value& b = operandValue(p.terms[2]);
    if (!a.isInt() || !b.isInt()) return std::nullopt;
    std::optional<value::Value> r = intBuiltinResult(*head.builtin, a, b);
    if (!r) return std::nullopt;
    if (session_.evalBudget.steps >= kEvalStepLimit) return std::nullopt;
    ++session_.evalBudget.steps;
    return r;
  }
  const value::Value& operandValue(const PlanTerm& p) {
    return p.kind == PlanTermKind::Local ? slot(p.slot) : p.literal;
  }

  // No stack check per form: a plan is shallow (walk_plan.cpp), and each
  // call and each form handed to the walk checks it again.
  EvalResult form(const View& v) { return formHere(v); }

  // A written form by the node its plan made of it: what formHere would
  // do with it, without reading its shape again.
  EvalResult node(const Form& f, const PlanForm& p) {
    switch (p.node) {
      case PlanNode::Term: return termNode(f, p);
      case PlanNode::Call: return callNode(f, p);
      case PlanNode::If:
        if (auto over = countEvalStep(session_, f.span)) return failed(std::move(*over));
        return ifNode(f, p);
      case PlanNode::Match:
        if (auto over = countEvalStep(session_, f.span)) return failed(std::move(*over));
        return match(f, p);
      case PlanNode::Form: break;
    }
    return formHere(View::of(f, p));
  }

  // `f a (g b)`: the head a name of the module or a builtin, looked at
  // before the step (a record type's form builds a record), the
  // arguments in order, then the call.
  EvalResult callNode(const Form& f, const PlanForm& p) {
    const Term& first = f.terms[0];
    const PlanTerm& head = p.terms[0];
    // The head is one part no local binds (the plan checked): the module's
    // value, looked at once for the record test and the call.
    const value::Value* found = head.generation == generation_ ? head.found : lookupPath(first, head);
    if (found && found->object() && head.foundRecordType) return genericForm(View::of(f, p));
    if (auto over = countEvalStep(session_, f.span)) return failed(std::move(*over));
    // The same walked function of this module as last time, taking names
    // only: its frame is taken now and the arguments go straight into it.
    if (found && head.calleeSharesModule && head.calleeGeneration == generation_ &&
        head.callee.object() == found->object() && found->object() && session_.evalBudget.running) {
      const DeclaredCallShape& shape = head.calleeShape;
      if (shape.plan && shape.plan->slotParameters && p.operands.size() == head.calleeFunction->params.size() &&
          head.calleeFunction->walkPlan.get() == shape.plan) [[likely]]
        return enterPlanned(p, *head.calleeName, *head.calleeFunction, shape, f.span);
    }
    Arguments args(p.operands.size());
    for (const PlanOperand& o : p.operands) {
      switch (o.kind) {
        case PlanOperand::Kind::Local: args.push(slot(o.slot)); continue;
        case PlanOperand::Kind::Literal: args.push(*o.literal); continue;
        default: break;
      }
      EvalResult a = argument(o, p.scope);
      if (!a.ok()) return a;
      args.push(std::move(a.value));
    }
    return callFound(first, head, found, args, f.span);
  }

  // callPlainFunction of a planned body whose parameters are all names,
  // with each argument evaluated into its parameter's slot of the frame
  // taken before them. What the call site remembered is read before the
  // arguments, which may call this body again and remember other callees.
  EvalResult enterPlanned(const PlanForm& p, const std::string& name, const function& fn,
                          const DeclaredCallShape shape, const Span& span) {
    const WalkPlan& plan = *shape.plan;
    FrameStack& frames = tFrames;
    const size_t base = frames.push(plan.slotKeys.size());
    const size_t count = p.operands.size();
    for (size_t i = 0; i < count; ++i) {
      const size_t at = base + static_cast<size_t>(plan.paramPatterns[i].slot);
      const PlanOperand& o = p.operands[i];
      switch (o.kind) {
        case PlanOperand::Kind::Local: frames.slots[at] = slot(o.slot); continue;
        case PlanOperand::Kind::Literal: frames.slots[at] = *o.literal; continue;
        default: break;
      }
      EvalResult a = argument(o, p.scope);
      if (!a.ok()) [[unlikely]] {
        frames.pop(base);
        return a;
      }
      frames.slots[at] = std::move(a.value);
    }
    // The record holds another plan now (a walk of it for another session):
    // the call goes the dispatcher's way with the arguments as they are.
    if (fn.walkPlan.get() != &plan) [[unlikely]]
      return plannedFallback(p, name, fn, plan, base, span);
    NestedEvaluation nested(session_, spanOrElse(span, fn.span));
    if (nested.refused()) [[unlikely]] {
      frames.pop(base);
      return failed(*nested.refused());
    }
    PlannedCall planned(session_, plan, moduleEnv_, base);
    // The checks the plan decided, by marker; the full check (and its
    // message) for a value that fails one.
    for (size_t i = 0; i < count; ++i) {
      const value::Value& given = frames.slots[base + static_cast<size_t>(plan.paramPatterns[i].slot)];
      if (!passesParameterCheck(plan.parameterChecks[i], given)) [[unlikely]]
        if (auto d = plainArgumentRefusal(session_, fn, i, given, span)) return failed(std::move(*d));
    }
    EvalResult r = WithStackReserve([&] { return planned.run(); });
    if (r.ok() && passesParameterCheck(plan.resultCheck, r.value)) [[likely]]
      return r;
    r = endPlainCall(session_, fn, shape, std::move(r), span);
    if (!r.ok()) [[unlikely]]
      if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
    return r;
  }

  [[gnu::noinline, gnu::cold]] EvalResult plannedFallback(const PlanForm& p, const std::string& name,
                                                          const function& fn, const WalkPlan& plan, size_t base,
                                                          const Span& span) {
    FrameStack& frames = tFrames;
    Arguments args(p.operands.size());
    for (size_t i = 0; i < p.operands.size(); ++i)
      args.push(std::move(frames.slots[base + static_cast<size_t>(plan.paramPatterns[i].slot)]));
    frames.pop(base);
    EvalResult r = callDeclaredFunction(session_, name, fn, args.all(), span, false);
    if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
    return r;
  }

  // An operand as the walk of its term reads it: inline where it is read,
  // so that a call's arguments and a match's subject take no frame each.
  [[gnu::always_inline]] EvalResult argument(const PlanOperand& o, int32_t scope) {
    switch (o.kind) {
      case PlanOperand::Kind::Local: return EvalResult(slot(o.slot));
      case PlanOperand::Kind::Literal: return EvalResult(*o.literal);
      case PlanOperand::Kind::IntOperation:
        if (std::optional<value::Value> r = intOperation(*o.formPlan)) return EvalResult(std::move(*r));
        [[fallthrough]];
      case PlanOperand::Kind::Node: return node(*o.form, *o.formPlan);
      case PlanOperand::Kind::Term: break;
    }
    return term(*o.term, *o.termPlan, scope);
  }

  // A form of one term, no block: a path is looked at first as the head of
  // a form (a record type's name builds a record), then one step.
  EvalResult termNode(const Form& f, const PlanForm& p) {
    const Term& t = f.terms[0];
    const PlanTerm& plan = p.terms[0];
    if (t.kind == TermKind::Path && isRecordType(t, plan)) return genericForm(View::of(f, p));
    if (auto over = countEvalStep(session_, f.span)) return failed(std::move(*over));
    return term(t, plan, p.scope);
  }

  EvalResult formHere(const View& v) {
    const FormView& f = v.form;
    // Everything decided before the step is counted is free of effects:
    // a form handed to the walk counts its own step there.
    if (!v.planned() || f.terms.empty()) return genericForm(v);
    const std::string_view head = f.head();
    const Term& first = f.terms[0];
    const PlanTerm& firstPlan = v.terms[0];
    // The head word was read when the term was planned.
    const Special special = first.kind == TermKind::Path ? firstPlan.special : Special::None;
    if (special != Special::None) {
      // Only a written form was planned by its head word.
      if (!f.whole || !v.plan) return genericForm(v);
      switch (special) {
        case Special::If:
        case Special::Or:
        case Special::And:
        case Special::Let:
        case Special::Match:
        case Special::Propagate: break;
        default: return genericForm(v);
      }
      if (auto over = countEvalStep(session_, f.span)) return failed(std::move(*over));
      switch (special) {
        case Special::If: return evalIf(v);
        case Special::Or: return logical(v, false);
        case Special::And: return logical(v, true);
        case Special::Let: return scopedLet(v);
        case Special::Match: return match(*f.whole, *v.plan);
        default: return propagate(v);
      }
    }
    if (first.kind == TermKind::Path) {
      if (!isPath(firstPlan)) return genericForm(v);
      if (isRecordType(first, firstPlan)) return genericForm(v);
      if (firstPlan.qualified && session_.records.find(head) != session_.records.end()) return genericForm(v);
      if (firstPlan.isWith) return genericForm(v);
    }
    if (auto over = countEvalStep(session_, f.span)) return failed(std::move(*over));
    if (f.terms.size() == 1 && f.children.empty()) return term(first, firstPlan, v.scope);
    if (head.empty()) {
      if (f.terms.size() > 1) return failed(diag::kMalformedForm, "expected an expression", f.span);
      return term(first, firstPlan, v.scope);
    }
    Arguments args(f.terms.size() - 1 + f.children.size());
    for (size_t i = 1; i < f.terms.size(); ++i) {
      EvalResult a = term(f.terms[i], v.terms[i], v.scope);
      if (!a.ok()) return a;
      args.push(std::move(a.value));
    }
    for (size_t i = 0; i < f.children.size(); ++i) {
      EvalResult a = node(f.children[i], v.children[i]);
      if (!a.ok()) return a;
      args.push(std::move(a.value));
    }
    return call(first, firstPlan, args, f.span);
  }

  // callHead: the head resolved after the arguments. The two usual
  // answers here, the rest out of line.
  EvalResult call(const Term& head, const PlanTerm& p, Arguments& args, const Span& span) {
    return callFound(head, p, lookup(head, p), args, span);
  }

  // `found` is what lookup gives for the head, which evaluating the
  // arguments does not change (the module's environment is fixed for a
  // generation, and the head is no local).
  EvalResult callFound(const Term& head, const PlanTerm& p, const value::Value* found, Arguments& args,
                       const Span& span) {
    if (found) {
      // The same declared function as last time, in this module: called
      // as callDeclaredFunction would, without looking anything up.
      if (p.calleeSharesModule && p.calleeGeneration == generation_ && p.callee.object() == found->object() &&
          found->object() && session_.evalBudget.running) [[likely]]
        return plainCall(p, args, span);
    } else if (p.builtin && head.binding() == 0) {
      std::span<value::Value> a = args.all();
      if (a.size() == 2)
        if (std::optional<value::Value> r = intBuiltinResult(*p.builtin, a[0], a[1])) return succeeded(std::move(*r));
    }
    return otherCall(head, p, found, args, span);
  }

  [[gnu::noinline]] EvalResult otherCall(const Term& head, const PlanTerm& p, const value::Value* found,
                                         Arguments& args, const Span& span) {
    if (found) {
      value::Value callee = *found;
      return callValueAt(callee, p, args, span);
    }
    if (head.binding() != 0) return failed(diag::kUnknownName, "unknown lexical binding " + head.text, head.span);
    if (p.builtin) {
      std::span<value::Value> a = args.all();
      BuiltinOutcome b = performBuiltin(session_, *p.builtin, a, span);
      if (b.handled) {
        EvalResult r{std::move(b.value), std::move(b.diagnostic)};
        if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
        return r;
      }
    }
    return dispatchCall(session_, head.text, args.vector(), span, false);
  }

  EvalResult plainCall(const PlanTerm& p, Arguments& args, const Span& span) {
    const function& fn = *p.calleeFunction;
    std::span<value::Value> a = args.all();
    // Plain while the record still holds the plan it had (a walk of the
    // same record for another session remakes it).
    const bool plain = a.size() == fn.params.size() && (!p.calleeShape.plan || fn.walkPlan.get() == p.calleeShape.plan);
    if (plain && p.calleeShape.compiled && fn.bytecode && fn.bytecode->simpleCallee) [[likely]]
      return enterCompiled(fn, p.calleeShape, a, span);
    if (plain) {
      EvalResult r = callPlainFunction(session_, fn, p.calleeShape, moduleEnv_, a, span);
      if (!r.ok()) [[unlikely]]
        if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
      return r;
    }
    EvalResult r = callDeclaredFunction(session_, *p.calleeName, fn, a, span, false);
    if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
    return r;
  }

  // callPlainFunction of a compiled body whose checks its bytecode decided
  // (simpleCallee): each argument and the result tested by its marker. A
  // value that fails the test gets the full check, and its message, from
  // the same code callPlainFunction runs.
  [[gnu::always_inline]] EvalResult enterCompiled(const function& fn, const DeclaredCallShape& shape,
                                                  std::span<value::Value> a, const Span& span) {
    const bytecodeFunction& code = *fn.bytecode;
    NestedEvaluation nested(session_, spanOrElse(span, fn.span));
    if (nested.refused()) [[unlikely]]
      return failed(*nested.refused());
    for (size_t i = 0; i < a.size(); ++i)
      if (!passesParameterCheck(code.parameterChecks[i], a[i])) [[unlikely]]
        if (auto d = plainArgumentRefusal(session_, fn, i, a[i], span)) return failed(std::move(*d));
    EvalResult r = WithStackReserve([&] { return runBytecodeFromArguments(session_, code, moduleEnv_, a); });
    if (r.ok() && passesParameterCheck(code.resultCheck, r.value)) [[likely]]
      return r;
    r = endPlainCall(session_, fn, shape, std::move(r), span);
    if (!r.ok()) [[unlikely]]
      if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
    return r;
  }

  // callValue, with the declared function a named value stands for
  // remembered on the head's plan.
  EvalResult callValueAt(const value::Value& callee, const PlanTerm& p, Arguments& args, const Span& span) {
    // The same declared function as last time: nothing to look up again.
    if (p.calleeFunction && p.calleeGeneration == generation_ && p.callee.object() == callee.object() &&
        callee.object()) {
      EvalResult r = callDeclaredFunction(session_, *p.calleeName, *p.calleeFunction, args.all(), span, false);
      if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
      return r;
    }
    const auto* f = dynamic_cast<const FunctionValue*>(callee.object());
    if (!f) return failed(diag::kWrongKind, "expected a function", span);
    if (!f->name.empty()) {
      if (p.calleeGeneration != generation_ || p.callee.object() != callee.object()) {
        p.callee = callee;
        p.calleeGeneration = generation_;
        p.calleeFunction = nullptr;
        p.calleeName = nullptr;
        p.calleeShape = {};
        p.calleeSharesModule = false;
        declaredCallee(f->name, p);
      }
      if (p.calleeFunction) {
        EvalResult r = callDeclaredFunction(session_, *p.calleeName, *p.calleeFunction, args.all(), span, false);
        if (std::optional<value::Value> error = takePropagation(session_, r)) return succeeded(std::move(*error));
        return r;
      }
    }
    return callFunction(session_, *f, args.vector(), span, false);
  }

  // The declared function dispatchCall reaches for `name`, when nothing
  // before it (a builtin, a constructor, a protocol method) claims the name.
  void declaredCallee(const std::string& calledName, const PlanTerm& p) {
    if (findBuiltin(calledName) || hasNamespacedPrefix(calledName)) return;
    std::string name = isQualified(calledName) ? calledName : session_.entryModule + "::" + calledName;
    if (session_.constructors.contains(name) || session_.protocolMethods.contains(name)) return;
    auto it = session_.functions.find(name);
    if (it == session_.functions.end()) return;
    p.calleeName = &it->first;
    p.calleeFunction = &it->second;
    // The plain path runs the callee in this frame's module environment,
    // which is the one callDeclaredFunction would find only for a callee of
    // the same module within a running evaluation.
    if (!session_.evalBudget.running || it->second.module != plan_.module) return;
    std::shared_ptr<const Env> outside;
    if (evaluationModuleEnv(session_, it->second.module, outside).get() != &module_) return;
    p.calleeShape = declaredCallShape(session_, it->first, it->second);
    p.calleeSharesModule = p.calleeShape.plain;
  }

  // A planned `if` of either shape (its plan checked which): the same
  // reading as evalIf.
  EvalResult ifNode(const Form& f, const PlanForm& p) {
    EvalResult c;
    Span at;
    size_t thenIndex;
    if (f.terms.size() == 2) {
      const Term& t = f.terms[1];
      // A condition that is no path names no head word and no record
      // type: one step, then the term.
      if (t.kind == TermKind::Path) {
        c = form(View::ofTerm(t, p.terms[1], p.scope));
      } else if (auto over = countEvalStep(session_, t.span)) {
        return failed(std::move(*over));
      } else {
        c = term(t, p.terms[1], p.scope);
      }
      at = t.span;
      thenIndex = 0;
    } else {
      c = node(f.children[0], p.children[0]);
      at = f.children[0].span;
      thenIndex = 1;
    }
    if (!c.ok()) return c;
    if (!c.value.isBool()) return failed(diag::kWrongKind, "if condition must be Bool", at);
    const size_t branch = c.value.asBool() ? thenIndex : thenIndex + 1;
    return node(f.children[branch], p.children[branch]);
  }

  // The shapes the plan does not take: the three operands on the line, or
  // the condition on the line and the branches below (see evalIf).
  EvalResult evalIf(const View& v) {
    const FormView& f = v.form;
    if (f.terms.size() == 2 && f.children.size() != 2)
      return failed(diag::kArity, std::string(phase0::kIfShapeMessage), f.span);
    if (f.terms.size() - 1 + f.children.size() != 3)
      return failed(diag::kArity, std::string(phase0::kIfShapeMessage), f.span);
    const View condition = operand(v, 0);
    EvalResult c = form(condition);
    if (!c.ok()) return c;
    if (!c.value.isBool()) return failed(diag::kWrongKind, "if condition must be Bool", condition.form.span);
    return form(operand(v, c.value.asBool() ? 1 : 2));
  }

  View operand(const View& v, size_t i) {
    const size_t inline_ = v.form.terms.size() - 1;
    if (i < inline_) return View::ofTerm(v.form.terms[i + 1], v.terms[i + 1], v.scope);
    return View::of(v.form.children[i - inline_], v.children[i - inline_]);
  }

  EvalResult logical(const View& v, bool isAnd) {
    const std::string_view message = isAnd ? "and expects two Bool values" : "or expects two Bool values";
    const size_t count = v.form.terms.size() - 1 + v.form.children.size();
    if (count != 2) return failed(diag::kArity, std::string(message), v.form.span);
    const View a = operand(v, 0);
    EvalResult first = form(a);
    if (!first.ok()) return first;
    if (!first.value.isBool()) return failed(diag::kWrongKind, std::string(message), a.form.span);
    if (first.value.asBool() != isAnd) return first;
    const View b = operand(v, 1);
    EvalResult second = form(b);
    if (!second.ok()) return second;
    if (!second.value.isBool()) return failed(diag::kWrongKind, std::string(message), b.form.span);
    return second;
  }

  EvalResult propagate(const View& v) {
    const FormView& f = v.form;
    View inner;
    if (f.terms.size() >= 2) {
      inner = {{f.terms.subspan(1), f.children, f.span, nullptr}, v.terms.subspan(1), v.children, v.scope, false, nullptr};
    } else if (f.terms.size() == 1 && f.children.size() == 1) {
      inner = View::of(f.children[0], v.children[0]);
    } else {
      return failed(diag::kArity, "? expects one Result expression", f.span);
    }
    EvalResult r = form(inner);
    if (!r.ok()) return r;
    const value::Variant* variant = value::asVariant(r.value);
    if (!variant || variant->typeName != "Result") return failed(diag::kWrongKind, "? expects a Result value", inner.form.span);
    if (variant->caseName == "Error") return failed(raisePropagation(session_, r.value, f.span));
    return succeeded(variant->hasPayload ? cloneValue(variant->payload) : value::Value());
  }

  EvalResult scopedLet(const View& v) {
    const FormView& f = v.form;
    // The plan took only the shapes the walk binds: anything else went
    // to the walk before the step was counted.
    EvalResult bound;
    size_t bodyFrom;
    if (f.terms.size() == 3) {
      bound = term(f.terms[2], v.terms[2], v.scope);
      bodyFrom = 0;
    } else {
      bound = node(f.children[0], v.children[0]);
      bodyFrom = 1;
    }
    if (!bound.ok()) return bound;
    if (auto d = checkLetAnnotation(session_, f, bound.value)) return failed(std::move(*d));
    if (f.children.size() == bodyFrom) return failed(diag::kMalformedForm, "let requires a body", f.span);
    if (auto d = bind(*v.plan->pattern, bound.value)) return failed(std::move(*d));
    EvalResult last;
    for (size_t i = bodyFrom; i < f.children.size(); ++i) {
      last = node(f.children[i], v.children[i]);
      if (!last.ok()) return last;
    }
    return last;
  }

  EvalResult match(const Form& written, const PlanForm& plan) {
    const FormView f = FormView::of(written);
    EvalResult subject = argument(plan.operands[0], plan.scope);
    if (!subject.ok()) return subject;
    const value::Variant* variant = value::asVariant(subject.value);
    if (!variant) return failed(diag::kWrongKind, "match expects a variant value", f.terms[1].span);
    // A case record seen here before, in this generation: its type passed
    // the check then.
    std::optional<size_t> index;
    if (plan.matchGeneration == generation_)
      for (size_t i = 0; i < plan.selectedBy.size(); ++i)
        if (plan.selectedBy[i] == variant->variantCase) {
          index = i;
          break;
        }
    if (!index) {
      // The cases' check depends only on the variant's type, which the
      // session's tables fix for as long as the module's environment.
      if (plan.matchGeneration != generation_ || plan.matchedType != variant->typeName) {
        if (auto d = checkMatchCases(session_, f, *variant)) return failed(std::move(*d));
        plan.matchGeneration = generation_;
        plan.matchedType = variant->typeName;
        plan.selectedBy.assign(f.children.size(), nullptr);
      }
      index = selectedMatchCase(f, *variant);
      if (!index) return failed(diag::kMalformedForm, "match has no selected case", f.span);
      // Only a record kept for the life of the process may be remembered:
      // one a value owns could be freed and its address reused.
      if (variant->variantCase == value::internVariantCase(variant->typeName, variant->caseName))
        plan.selectedBy[*index] = variant->variantCase;
    }
    const Form& selected = f.children[*index];
    if (selected.terms.size() == 2) {
      const PlanPattern& pattern = *plan.casePatterns[*index];
      // The subject holds the payload for as long as it is bound.
      const value::Value none;
      const value::Value& payload = variant->hasPayload ? variant->payload : none;
      if (pattern.kind == PlanPattern::Kind::Slot) {
        slot(pattern.slot) = payload;
      } else if (auto d = bind(pattern, payload)) {
        return failed(std::move(*d));
      }
    }
    const PlanForm& body = plan.children[*index];
    return block(std::span<const Form>(selected.children.data(), selected.children.size()), body.children);
  }

  Session& session_;
  const WalkPlan& plan_;
  const std::shared_ptr<const Env>& moduleEnv_;
  const Env& module_;
  uint64_t generation_;
  // This thread's frames, found once (the vector stays; its items move).
  std::vector<value::Value>& slots_;
  size_t base_;
  bool async_;
  bool update_;
};

}  // namespace

PlannedCall::PlannedCall(Session& session, const WalkPlan& plan, const std::shared_ptr<const Env>& moduleEnv,
                         bool async, bool update)
    : session_(session), plan_(plan), moduleEnv_(moduleEnv), frames_(tFrames), async_(async), update_(update) {
  // A new module environment starts a new generation of remembered
  // lookups; the plan keeps it alive, so its address is not reused while
  // lookups of its generation may be trusted.
  if (plan_.moduleEnv != moduleEnv_) {
    plan_.moduleEnv = moduleEnv_;
    ++plan_.generation;
  }
  generation_ = plan_.generation;
  ++plan_.runningCalls;
  base_ = frames_.push(plan_.slotKeys.size());
}

[[gnu::always_inline]] PlannedCall::PlannedCall(Session& session, const WalkPlan& plan,
                                                const std::shared_ptr<const Env>& moduleEnv, size_t base)
    : session_(session), plan_(plan), moduleEnv_(moduleEnv), frames_(tFrames), base_(base), async_(false),
      update_(false) {
  if (plan_.moduleEnv != moduleEnv_) {
    plan_.moduleEnv = moduleEnv_;
    ++plan_.generation;
  }
  generation_ = plan_.generation;
  ++plan_.runningCalls;
}

[[gnu::always_inline]] PlannedCall::~PlannedCall() {
  frames_.pop(base_);
  // While the declarations are registered each evaluation has module
  // environments of its own: the last call of the body lets go of it.
  if (--plan_.runningCalls == 0 && !session_.moduleValuesReady) plan_.moduleEnv.reset();
}

std::optional<Diagnostic> PlannedCall::bindPattern(const PlanPattern& pattern, const value::Value& argument) {
  Walk walk(session_, plan_, moduleEnv_, generation_, base_, async_, update_);
  return walk.bind(pattern, argument);
}

[[gnu::always_inline]] EvalResult PlannedCall::run() {
  Walk walk(session_, plan_, moduleEnv_, generation_, base_, async_, update_);
  return walk.block(std::span<const Form>(plan_.body, plan_.bodySize), plan_.forms);
}

}  // namespace tavrine::check::eval
