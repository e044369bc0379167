// Making a body's plan: the same reading of forms as the walk, recording
// for every name whether a local of the body binds it where it stands.
#include "check/eval/walk_plan.h"

#include <algorithm>
#include <string>

#include "check/eval/eval_internal.h"
#include "phase0/syntax/binding_patterns.h"

// Every special form is a case of the planner's switch: a new form is a
// build error here until it is planned or handed to the walk.
#pragma GCC diagnostic error "-Wswitch"

namespace tavrine::check::eval {

using namespace tavrine::phase0;

namespace {

// Deeper forms and terms are left to the walk over environments, which
// bounds its own recursion; the plan stays shallow enough to make and free
// recursively.
// The planned walk recurses once per level without checking its stack (a
// call checks it again), so the depth a plan reaches is also a bound on
// the stack one body uses.
constexpr int kPlanDepth = 48;
constexpr int kPatternDepth = 64;

std::string pathKey(const Term& term) {
  if (term.binding() != 0) return hygienicBindingName(term.binding());
  const PathParts parts = term.parts();
  return parts.empty() ? term.text : parts.front();
}

std::string patternKey(const Term& pattern) {
  if (pattern.binding() != 0) return hygienicBindingName(pattern.binding());
  return pattern.text;
}

class Planner {
 public:
  explicit Planner(WalkPlan& plan) : plan_(plan) { plan_.scopes.emplace_back(); }

  bool failed() const { return failed_; }

  // The parameters, bound in order for the whole body.
  void parameters(std::span<const Term> params) {
    for (const Term& p : params) {
      plan_.paramPatterns.push_back(pattern(p, 0));
      bind(plan_.paramPatterns.back());
    }
  }

  std::vector<PlanForm> block(std::span<const Form> forms, int depth) {
    const size_t saved = scope_.size();
    std::vector<PlanForm> out;
    out.reserve(forms.size());
    for (const Form& f : forms) {
      if (isFlatLet(&f)) {
        out.push_back(flatLet(f, depth));
        out.back().flatLet = true;
        bind(*out.back().pattern);
      } else {
        out.push_back(form(f, depth));
      }
    }
    unbindTo(saved);
    return out;
  }

 private:
  int32_t currentScope() {
    if (scopeChanged_) {
      plan_.scopes.push_back(scope_);
      scopeId_ = static_cast<int32_t>(plan_.scopes.size() - 1);
      scopeChanged_ = false;
    }
    return scopeId_;
  }

  void unbindTo(size_t size) {
    if (scope_.size() == size) return;
    scope_.resize(size);
    scopeChanged_ = true;
  }

  // A pattern's slots, made now and bound later (its value is evaluated
  // before the names exist).
  PlanPattern pattern(const Term& p, int depth) {
    PlanPattern out;
    out.term = &p;
    switch (p.kind) {
      case TermKind::Path:
      case TermKind::Annotation:
        if (p.parts().size() >= 2) break;
        out.kind = PlanPattern::Kind::Slot;
        out.slot = static_cast<int32_t>(plan_.slotKeys.size());
        plan_.slotKeys.push_back(patternKey(p));
        return out;
      case TermKind::Vector:
        if (depth >= kPatternDepth) {
          failed_ = true;
          return out;
        }
        out.kind = PlanPattern::Kind::Vector;
        for (const Term& item : p.items) out.items.push_back(pattern(item, depth + 1));
        return out;
      default: break;
    }
    return out;
  }

  // The pattern's names in scope, in the order bindPattern binds them.
  void bind(const PlanPattern& p) {
    if (p.kind == PlanPattern::Kind::Slot) {
      scope_.push_back(p.slot);
      scopeChanged_ = true;
    }
    for (const PlanPattern& item : p.items) bind(item);
  }

  std::optional<int32_t> local(const std::string& key) const {
    for (size_t i = scope_.size(); i-- > 0;)
      if (plan_.slotKeys[scope_[i]] == key) return scope_[i];
    return std::nullopt;
  }

  // What every planned term knows, however it is evaluated: its head word.
  static PlanTerm headWord(const Term& t) {
    PlanTerm out;
    if (t.kind == TermKind::Path) {
      out.special = specialForm(t.text);
      out.isWith = findSpecialForm(t.text) == SpecialForm::With;
    }
    return out;
  }

  // Terms the walk of this form reads only as words (a `let` whose value
  // is its child form).
  static void wordsOnly(const Form& f, PlanForm& out) {
    out.terms.reserve(f.terms.size());
    for (const Term& t : f.terms) out.terms.push_back(headWord(t));
  }

  PlanTerm term(const Term& t, int depth) {
    PlanTerm out = headWord(t);
    if (depth >= kPlanDepth) return out;
    switch (t.kind) {
      case TermKind::Nil:
      case TermKind::Bool:
      case TermKind::Integer:
      case TermKind::Float:
        // An out-of-range literal keeps its diagnostic on the walk's road.
        if (auto v = literalValue(t)) {
          out.kind = PlanTermKind::Literal;
          out.literal = std::move(*v);
        }
        return out;
      case TermKind::String:
        if (t.stringParts().empty()) {
          out.kind = PlanTermKind::Literal;
          out.literal = value::makeString(t.text);
        }
        return out;
      case TermKind::Vector:
        out.kind = PlanTermKind::Vector;
        out.items.reserve(t.items.size());
        for (const Term& item : t.items) out.items.push_back(term(item, depth + 1));
        return out;
      case TermKind::Group:
        if (!t.expr) return out;
        out.kind = PlanTermKind::Group;
        out.group = std::make_unique<PlanForm>(form(*t.expr, depth + 1));
        return out;
      case TermKind::Path: {
        // The empty Dict, whatever the scope binds: the walk builds it.
        if (t.text == "dict") return out;
        std::string key = pathKey(t);
        out.qualified = t.text.find("::") != std::string::npos;
        if (std::optional<int32_t> slot = local(key)) {
          out.kind = PlanTermKind::Local;
          out.slot = *slot;
          return out;
        }
        out.kind = PlanTermKind::Global;
        // A one-part builtin name (never a namespaced one) is what a call
        // of it dispatches to when the module binds nothing by that name.
        if (t.binding() == 0 && t.text.find('.') == std::string::npos) out.builtin = findBuiltin(t.text);
        out.key = std::move(key);
        return out;
      }
      default: return out;
    }
  }

  void termsOf(const Form& f, PlanForm& out, int depth) {
    out.terms.reserve(f.terms.size());
    for (const Term& t : f.terms) out.terms.push_back(term(t, depth + 1));
  }

  void childrenOf(const Form& f, PlanForm& out, int depth) {
    out.children.reserve(f.children.size());
    for (const Form& c : f.children) out.children.push_back(form(c, depth + 1));
  }

  PlanForm genericForm() {
    PlanForm out;
    out.generic = true;
    out.scope = currentScope();
    return out;
  }

  // A flat `let` of a block: its value planned where it stands, its
  // pattern bound by the caller for the forms after it.
  PlanForm flatLet(const Form& f, int depth) {
    PlanForm out;
    out.scope = currentScope();
    if (f.terms.size() == 3) {
      termsOf(f, out, depth);
    } else {
      wordsOnly(f, out);
      childrenOf(f, out, depth);
    }
    out.pattern = std::make_unique<PlanPattern>(pattern(f.terms[1], 0));
    return out;
  }

  PlanForm form(const Form& f, int depth) {
    if (depth >= kPlanDepth || f.terms.empty()) return genericForm();
    switch (specialForm(f.Head())) {
      case Special::None:
      case Special::If:
      case Special::Or:
      case Special::And:
      case Special::Propagate: {
        PlanForm out;
        out.scope = currentScope();
        termsOf(f, out, depth);
        childrenOf(f, out, depth);
        out.intOperation = isIntOperation(f, out);
        out.node = nodeOf(f, out);
        if (out.node == PlanNode::Call) operandsOf(f, out);
        return out;
      }
      case Special::Let: return scopedLet(f, depth);
      case Special::Match: {
        PlanForm out = match(f, depth);
        if (!out.generic) {
          out.node = PlanNode::Match;
          out.operands.push_back(operandOf(f.terms[1], out.terms[1]));
        }
        return out;
      }
      // Handed whole to the walk over an environment made of the locals in
      // scope, which binds what they bind for their own terms and children.
      // A form that binds names for the forms after it in a block must be
      // planned (as a flat `let` is, in `block`) or fail the plan: the
      // forms after it would read those names as the module's.
      case Special::Fn:
      case Special::Call:
      case Special::Dict:
      case Special::Pipe:
      case Special::With:
      case Special::Async:
      case Special::Await:
      case Special::Syntax:
      case Special::Command:
      case Special::Terminal:
      case Special::Workspace:
      case Special::For:
      case Special::When:
      case Special::Views:
      case Special::Pane:
      case Special::Split:
      case Special::ViewKey:
      case Special::Def:
      case Special::Intrinsic:
      case Special::Implement: return genericForm();
    }
    return genericForm();
  }

  // The node a form of no binding head word is: a call of a name the
  // module or the builtins answer, or an `if` of the shape it needs.
  static PlanNode nodeOf(const Form& f, const PlanForm& p) {
    const Term& first = f.terms[0];
    const PlanTerm& head = p.terms[0];
    if (first.kind != TermKind::Path) {
      return f.terms.size() == 1 && f.children.empty() ? PlanNode::Term : PlanNode::Form;
    }
    if (head.special == Special::If) {
      const bool onLine = f.terms.size() == 2 && f.children.size() == 2;
      const bool asChildren = f.terms.size() == 1 && f.children.size() == 3;
      return onLine || asChildren ? PlanNode::If : PlanNode::Form;
    }
    if (head.special != Special::None || head.qualified || head.isWith) return PlanNode::Form;
    if (f.terms.size() == 1 && f.children.empty()) {
      const bool path = head.kind == PlanTermKind::Local || head.kind == PlanTermKind::Global;
      return path ? PlanNode::Term : PlanNode::Form;
    }
    if (head.kind != PlanTermKind::Global || first.text.empty() || !first.partList().empty()) return PlanNode::Form;
    return PlanNode::Call;
  }

  // A call node's arguments, once its terms and children are planned (the
  // vectors they point into do not change after).
  static void operandsOf(const Form& f, PlanForm& out) {
    out.operands.reserve(f.terms.size() - 1 + f.children.size());
    for (size_t i = 1; i < f.terms.size(); ++i) out.operands.push_back(operandOf(f.terms[i], out.terms[i]));
    for (size_t i = 0; i < f.children.size(); ++i) {
      PlanOperand o;
      o.kind = PlanOperand::Kind::Node;
      o.form = &f.children[i];
      o.formPlan = &out.children[i];
      out.operands.push_back(o);
    }
  }

  static PlanOperand operandOf(const Term& t, const PlanTerm& p) {
    PlanOperand o;
    o.term = &t;
    o.termPlan = &p;
    if (p.kind == PlanTermKind::Local && t.partList().empty()) {
      o.kind = PlanOperand::Kind::Local;
      o.slot = p.slot;
    } else if (p.kind == PlanTermKind::Literal) {
      o.kind = PlanOperand::Kind::Literal;
      o.literal = &p.literal;
    } else if (p.kind == PlanTermKind::Group && !isCalledName(*t.expr)) {
      o.kind = p.group->intOperation ? PlanOperand::Kind::IntOperation : PlanOperand::Kind::Node;
      o.form = t.expr.get();
      o.formPlan = p.group.get();
    }
    return o;
  }

  // `(name)`: a group the walk reads as a call of the value without
  // arguments when the value is a function.
  static bool isCalledName(const Form& inner) {
    return inner.terms.size() == 1 && inner.children.empty() && inner.terms[0].kind == TermKind::Path;
  }

  static bool isIntOperation(const Form& f, const PlanForm& p) {
    if (f.terms.size() != 3 || !f.children.empty() || p.terms.size() != 3) return false;
    const PlanTerm& head = p.terms[0];
    if (head.kind != PlanTermKind::Global || !head.builtin || head.special != Special::None || head.qualified ||
        head.isWith ||
        f.terms[0].kind != TermKind::Path || !f.terms[0].partList().empty())
      return false;
    for (size_t i = 1; i < 3; ++i) {
      const PlanTermKind k = p.terms[i].kind;
      const bool oneLocal = k == PlanTermKind::Local && f.terms[i].partList().empty();
      if (!oneLocal && k != PlanTermKind::Literal) return false;
    }
    return true;
  }

  PlanForm scopedLet(const Form& f, int depth) {
    if (f.terms.size() < 2 || !isBindingPattern(f.terms[1])) return genericForm();
    std::span<const Form> body;
    PlanForm out;
    out.scope = currentScope();
    if (f.terms.size() == 3) {
      termsOf(f, out, depth);
      body = std::span<const Form>(f.children.data(), f.children.size());
    } else if (f.terms.size() == 2 && f.children.size() >= 2) {
      wordsOnly(f, out);
      out.children.push_back(form(f.children[0], depth + 1));
      body = std::span<const Form>(f.children.data() + 1, f.children.size() - 1);
    } else {
      return genericForm();
    }
    out.pattern = std::make_unique<PlanPattern>(pattern(f.terms[1], 0));
    const size_t saved = scope_.size();
    bind(*out.pattern);
    // Each body form alone, as the walk reads them: not a block.
    for (const Form& b : body) out.children.push_back(form(b, depth + 1));
    unbindTo(saved);
    return out;
  }

  PlanForm match(const Form& f, int depth) {
    if (f.terms.size() != 2 || f.children.empty()) return genericForm();
    for (const Form& c : f.children)
      if (c.terms.empty() || c.terms.size() > 2 || c.terms[0].kind != TermKind::Path || c.children.empty())
        return genericForm();
    PlanForm out;
    out.scope = currentScope();
    termsOf(f, out, depth);
    for (const Form& c : f.children) {
      const size_t saved = scope_.size();
      std::unique_ptr<PlanPattern> payload;
      if (c.terms.size() == 2) {
        payload = std::make_unique<PlanPattern>(pattern(c.terms[1], 0));
        bind(*payload);
      }
      PlanForm planned;
      planned.scope = currentScope();
      planned.children = block(std::span<const Form>(c.children.data(), c.children.size()), depth + 1);
      out.children.push_back(std::move(planned));
      out.casePatterns.push_back(std::move(payload));
      unbindTo(saved);
    }
    return out;
  }

  WalkPlan& plan_;
  std::vector<int32_t> scope_;
  int32_t scopeId_ = 0;
  bool scopeChanged_ = false;
  bool failed_ = false;
};

std::shared_ptr<WalkPlan> makePlan(const Session& session, const function& fn) {
  auto plan = std::make_shared<WalkPlan>();
  plan->session = &session;
  plan->body = fn.body.data();
  plan->bodySize = fn.body.size();
  plan->params = fn.params.data();
  plan->paramCount = fn.params.size();
  plan->module = fn.module;
  if (fn.body.empty()) return plan;
  Planner planner(*plan);
  planner.parameters(fn.params);
  plan->forms = planner.block(fn.body, 0);
  plan->usable = !planner.failed();
  plan->slotParameters = std::all_of(plan->paramPatterns.begin(), plan->paramPatterns.end(),
                                     [](const PlanPattern& p) { return p.kind == PlanPattern::Kind::Slot; });
  const auto decided = [](const TypeRef& type) {
    return type.empty() ? bytecodeParameterCheck::Other : parameterCheckOf(type);
  };
  for (size_t i = 0; i < fn.params.size(); ++i)
    plan->parameterChecks.push_back(i < fn.paramTypes.size() ? decided(fn.paramTypes[i]) : bytecodeParameterCheck::Other);
  plan->resultCheck = decided(fn.returnType);
  return plan;
}

}  // namespace

std::shared_ptr<const WalkPlan> walkPlanOf(const Session& session, const function& fn) {
  if (!session.walkPlans) return nullptr;
  if (!fn.walkPlan || !fn.walkPlan->madeFor(session, fn)) fn.walkPlan = makePlan(session, fn);
  if (!fn.walkPlan->usable) return nullptr;
  return fn.walkPlan;
}

}  // namespace tavrine::check::eval
