/*
 * Gives the names bound inside forms scope ids of their own and writes the same id on the paths
 * that refer to them, so that equal names from different binders can be told apart. `form` picks a
 * handler by the form's head; the handler creates ids for its binders, pushes them on the shared
 * table, walks the block they reach and cuts the table back. What stands outside a binder's reach
 * has to be marked before the push. The two entry points differ in the names they exempt and in
 * whether top-level macros are walked.
 */
#include "phase0/expander/binder_hygiene.h"

#include <algorithm>
#include <utility>

#include "support/stack_reserve.h"

namespace tavrine::phase0 {

namespace {

using Binding = std::pair<std::string, ScopeID>;

// The rename table as a stack: the bindings visible at a point of the walk,
// most recent last. A nested reach pushes its binders and truncates back on
// leaving, which is what working on a copy of the table would give, without
// the copies.
class BinderWalk {
 public:
  BinderWalk(const ParameterSet& params, SyntaxContext& context) : params_(params), context_(context) {}

  // `skipMacros`: the module's top level, whose `macro` declarations are
  // not code.
  template <typename List>
  void list(List& forms, bool skipMacros = false) {
    const size_t mark = table_.size();
    for (Form& form : forms) {
      if (skipMacros && form.Head() == "macro") continue;
      // What a form hands back, as a flat `let` does, becomes visible to the forms after it and
      // goes away at the end of this list.
      std::vector<Binding> added = this->form(form);
      table_.insert(table_.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    }
    table_.resize(mark);
  }

  void single(Form& form) {
    const size_t mark = table_.size();
    // Bindings handed back are dropped here, since a form inside a term has no later siblings to
    // see them.
    this->form(form);
    table_.resize(mark);
  }

 private:
  bool isParameter(const std::string& name) const {
    return std::find(params_.begin(), params_.end(), name) != params_.end();
  }

  ScopeID lookup(const std::string& name) const {
    // Searched from the end so that the innermost binder of a name wins. 0 means unbound, and
    // `mark` then leaves the term as it is.
    for (auto it = table_.rbegin(); it != table_.rend(); ++it)
      if (it->first == name) return it->second;
    return 0;
  }

  void mark(Term& t) {
    WithStackReserve([&] {
      if (t.kind == TermKind::Path) {
        const PathParts parts = t.parts();
        // The first part alone decides: for a path of the parts `point` and `x`, the binding of
        // `point` is written on the whole term.
        if (!parts.empty())
          if (ScopeID id = lookup(parts.front())) t.details().binding = id;
      } else if (t.kind == TermKind::Group) {
        if (t.expr) single(*t.expr);
      } else if (t.kind == TermKind::Vector) {
        for (Term& item : t.items) mark(item);
      }
      // Checked apart from the kind, so expressions embedded in strings are walked whatever branch
      // was taken above.
      if (t.hasDetails())
        for (StringPart& part : t.details().stringParts)
          if (part.expr) single(*part.expr);
      return 0;
    });
  }

  // Fresh ids for the pattern's names, appended to `binders`.
  void pattern(Term& t, std::vector<Binding>& binders) {
    if (t.kind == TermKind::Vector) {
      for (Term& item : t.items) pattern(item, binders);
      return;
    }
    // Names in the parameter set get no id and are not pushed. `collect` has to exempt the same
    // names.
    if ((t.kind != TermKind::Path && t.kind != TermKind::Annotation) || t.text.empty() || isParameter(t.text)) return;
    const Scope scope = context_.NewScope("lexical", "", t.span);
    // The binder's own term carries the id too, which ties it to its uses.
    t.details().binding = scope.id;
    binders.emplace_back(t.text, scope.id);
  }

  void push(const std::vector<Binding>& binders) { table_.insert(table_.end(), binders.begin(), binders.end()); }

  // Parameters in the vector at `at`; the terms around it marked with the
  // enclosing table, the block walked with the parameters.
  void function(Form& f, size_t at, size_t keptName) {
    // Ids are created first but pushed after the other terms are marked, so those terms do not see
    // the parameters. `keptName` is the index of the declared name, which stays unmarked; SIZE_MAX
    // matches no index and so keeps none.
    std::vector<Binding> binders;
    for (Term& item : f.terms[at].items)
      if (isBindingPattern(item)) pattern(item, binders);
    for (size_t i = 0; i < f.terms.size(); ++i)
      if (i != at && i != keptName) mark(f.terms[i]);
    const size_t outer = table_.size();
    push(binders);
    list(f.children);
    table_.resize(outer);
  }

  std::vector<Binding> letForm(Form& f) {
    std::vector<Binding> binders;
    pattern(f.terms[1], binders);
    // The value is marked before the binders are pushed: in `let x x` the second `x` means an
    // outer one.
    for (size_t i = 0; i < f.terms.size(); ++i)
      if (i != 1) mark(f.terms[i]);
    const size_t outer = table_.size();
    // With no value among the terms, the first child is the value and is walked without the new
    // names; the remaining children are the body.
    if (f.terms.size() == 2 && !f.children.empty()) {
      single(f.children[0]);
      push(binders);
      // The body after the value, as one list.
      const size_t mark = table_.size();
      for (size_t i = 1; i < f.children.size(); ++i) {
        std::vector<Binding> added = form(f.children[i]);
        push(added);
      }
      table_.resize(mark);
    } else {
      push(binders);
      list(f.children);
    }
    table_.resize(outer);
    // The binders are off the table again here. A flat `let` returns them, and the enclosing
    // `list` pushes them for the forms that follow.
    if (!isFlatLet(&f)) return {};
    std::vector<Binding> handed;
    collect(f.terms[1], handed);
    return handed;
  }

  void collect(const Term& t, std::vector<Binding>& out) const {
    if (t.kind == TermKind::Vector) {
      for (const Term& item : t.items) collect(item, out);
      return;
    }
    if ((t.kind == TermKind::Path || t.kind == TermKind::Annotation) && t.binding() != 0 && !isParameter(t.text))
      out.emplace_back(t.text, t.binding());
  }

  void implementForm(Form& f) {
    for (Term& t : f.terms) mark(t);
    // Methods are not sent through `form`: their parameters stand at term 1, and term 0 is left
    // unmarked. The terms from 2 on are marked before the parameters become visible.
    for (Form& method : f.children) {
      std::vector<Binding> binders;
      if (method.terms.size() >= 2 && method.terms[1].kind == TermKind::Vector)
        for (Term& item : method.terms[1].items)
          if (isBindingPattern(item)) pattern(item, binders);
      for (size_t i = 2; i < method.terms.size(); ++i) mark(method.terms[i]);
      const size_t outer = table_.size();
      push(binders);
      list(method.children);
      table_.resize(outer);
    }
  }

  void forForm(Form& f) {
    std::vector<Binding> binders;
    // Relies on `form` having checked for four terms. Terms 2 and 3 are outside the binder's
    // reach, so a name there means an outer one; terms from 4 on and the block see the new names.
    mark(f.terms[0]);
    pattern(f.terms[1], binders);
    mark(f.terms[2]);
    mark(f.terms[3]);
    const size_t outer = table_.size();
    push(binders);
    for (size_t i = 4; i < f.terms.size(); ++i) mark(f.terms[i]);
    list(f.children);
    table_.resize(outer);
  }

  void matchForm(Form& f) {
    for (Term& t : f.terms) mark(t);
    for (Form& arm : f.children) {
      std::vector<Binding> binders;
      if (arm.terms.size() == 2 && isBindingPattern(arm.terms[1])) pattern(arm.terms[1], binders);
      // The table is cut back after each arm, so one arm's names do not reach the next.
      const size_t outer = table_.size();
      push(binders);
      list(arm.children);
      table_.resize(outer);
    }
  }

  std::vector<Binding> form(Form& f) {
    return WithStackReserve([&]() -> std::vector<Binding> {
      const std::string_view head = f.Head();
      const size_t n = f.terms.size();
      // A head whose shape does not fit, such as `fn` without a vector, falls through to the plain
      // walk at the end, which binds nothing itself. `letForm` is the one handler that can return
      // bindings.
      if (head == "let" && n >= 2 && isBindingPattern(f.terms[1])) return letForm(f);
      if (head == "fn" && n >= 2 && f.terms[1].kind == TermKind::Vector) {
        function(f, 1, SIZE_MAX);
      } else if (head == "def" && n >= 3 && f.terms[2].kind == TermKind::Vector) {
        // The parameters stand at term 2 and the name at term 1; a leading `async` shifts both by
        // one.
        function(f, 2, 1);
      } else if (head == "async" && n >= 4 && f.terms[1].text == "def" && f.terms[3].kind == TermKind::Vector) {
        function(f, 3, 2);
      } else if (head == "async" && n == 3 && f.terms[1].text == "fn" && f.terms[2].kind == TermKind::Vector) {
        function(f, 2, SIZE_MAX);
      } else if (head == "implement") {
        implementForm(f);
      } else if (head == "for" && n >= 4 && isBindingPattern(f.terms[1])) {
        forForm(f);
      } else if (head == "match" && n >= 2) {
        matchForm(f);
      } else {
        for (Term& t : f.terms) mark(t);
        list(f.children);
      }
      return {};
    });
  }

  const ParameterSet& params_;
  SyntaxContext& context_;
  std::vector<Binding> table_;
};

}  // namespace

void hygienicForms(std::vector<Form>& forms, const ParameterSet& params, SyntaxContext& context) {
  BinderWalk walk(params, context);
  walk.list(forms);
}

void assignHandwrittenLexicalBindings(std::vector<Form>& forms, SyntaxContext& context) {
  // Static because the walk keeps a reference to the set rather than a copy.
  static const ParameterSet none;
  BinderWalk walk(none, context);
  walk.list(forms, true);
}

}  // namespace tavrine::phase0
