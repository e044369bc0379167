// The `app` declaration into generated forms of the entry module. Nothing
// of the unit changes until every check has passed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/application/application.h"
#include "phase0/style/style_terms.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::TermKind;
using phase0::style::pathTerm;

// The generated functions go by these names. linkedApplication carries them to applicationRecord,
// which looks each one up as the entry path, `::` and the name, so a name used for a form and the
// one stored in the record must be the same.
constexpr const char* kInit = "__tavrine_app_init";
constexpr const char* kUpdate = "__tavrine_app_update";
constexpr const char* kView = "__tavrine_app_view";
constexpr const char* kStart = "__tavrine_app_start";
constexpr const char* kCliMain = "__tavrine_cli_main";
constexpr const char* kServerMain = "__tavrine_server_main";
constexpr const char* kServerModule = "std/server.tvn";

// Checks one surface and gathers the forms it stands for in generated_. The unit's form list is
// not touched here; lowerApplication takes the forms over only when the surface method succeeded.
class lowering {
 public:
  // Keeps references, so the three arguments must outlive the object.
  lowering(const std::string& path, const linkedUnit& unit, const unitTable& loaded)
      : path_(path), unit_(unit), loaded_(loaded) {}

  // Reports in the entry module; a fault in another module's declaration needs that module's path
  // instead.
  std::unexpected<Failure> fail(const Span& span, std::string message) const {
    return std::unexpected<Failure>(sourceError(path_, span, std::move(message)));
  }

  // The head and one path term, no block.
  static bool namesFunction(const Form& line) {
    // `update step` passes; `update`, `update step more` and a line with a block do not.
    return line.terms.size() == 2 && line.terms[1].kind == TermKind::Path && line.children.empty();
  }

  static Form line(Span span, std::vector<Term> terms) {
    Form f;
    f.span = span;
    f.terms = std::move(terms);
    return f;
  }

  // Built by push_back because elements of a braced list can only be copied, not moved out.
  static std::vector<Term> terms(Term first) {
    std::vector<Term> out;
    out.push_back(std::move(first));
    return out;
  }

  // A failed look-up is passed on as it is, so an undefined function is reported as undefined and
  // not as asynchronous. `role` only fills the message.
  Expected<void> synchronous(const Term& function, const char* role) const {
    auto async = linkedFunctionAsync(unit_, loaded_, function);
    if (!async) return std::unexpected(async.error());
    if (*async) return fail(function.span, std::string(role) + " function must be synchronous and pure");
    return {};
  }

  // A cli main takes the arguments, one Vector. Refused here, at the main
  // function, as the checking session refuses it: the call that runs it is
  // generated, and a type fault found in that call would name a function
  // the program never wrote.
  Expected<void> cliMainTakesArguments(const Term& function) const {
    auto declared = linkedFunctionDeclaration(unit_, loaded_, function);
    if (!declared) return std::unexpected(declared.error());
    const Form& def = *declared->form;
    // The sizes are tested before any item is read: a `def` without a parameter vector, or with
    // none or two parameters, is refused.
    bool one = def.terms.size() >= 3 && def.terms[2].kind == TermKind::Vector && def.terms[2].items.size() == 1;
    if (one) {
      const Term& parameter = def.terms[2].items[0];
      // A parameter without a type is accepted as it stands; only a written type is tested
      // further.
      if (parameter.kind == TermKind::Annotation && !parameter.typeName().empty()) {
        const std::string_view type = parameter.typeName().front();
        // The type must be one part that is `Vector` alone or goes on with `[` or `<`.
        // `Vector<Text>` passes, while `Vectors` fails on its seventh character. The length test
        // comes first so that type[6] is read only when it exists.
        one = parameter.typeName().size() == 1 && type.starts_with("Vector") &&
              (type.size() == 6 || type[6] == '[' || type[6] == '<');
      }
    }
    if (one) return {};
    // Uses the declaring module's path, as main may come from an import.
    return std::unexpected<Failure>(sourceError(declared->path, def.span, "cli main expects one argument Vector"));
  }

  // The main function of cli and server, and the call that runs it.
  Expected<void> mainSurface(const Form& surface, const std::string& kind, linkedApplication& app) {
    const bool valid = surface.children.size() == 1 && surface.children[0].Head() == "main" &&
                       namesFunction(surface.children[0]);
    if (!valid) return fail(surface.span, kind + " requires exactly one main function");
    // A main that names no function would compile into a call of nothing
    // and fail only when run; the application is refused here instead, as
    // the checking session refuses it.
    if (auto defined = linkedFunctionAsync(unit_, loaded_, surface.children[0].terms[1]); !defined)
      return std::unexpected(defined.error());
    const Span& s = surface.span;
    const bool server = kind == "server";
    // The look-up above asks only that the function exists, so an asynchronous main is accepted,
    // unlike the lifecycle functions of gui and tui.
    if (!server)
      if (auto r = cliMainTakesArguments(surface.children[0].terms[1]); !r) return r;
    app.mainName = server ? kServerMain : kCliMain;
    const std::string parameter = server ? "request" : "arguments";

    // For `main run` of a cli the body becomes `run arguments` inside `def __tavrine_cli_main
    // [arguments]`. The term is cloned because the declaration must stay whole in case a later
    // check fails.
    std::vector<Term> body = terms(phase0::cloneTerm(surface.children[0].terms[1]));
    body.push_back(pathTerm(parameter, s));
    generated_.push_back(syntheticFunction(app.mainName, {parameter}, line(s, std::move(body)), s));

    // The call passes the one argument the generated function takes: an empty vector for cli, a
    // request block for server.
    Form call = line(s, terms(pathTerm(app.mainName, s)));
    if (server) {
      const std::string* alias = nullptr;
      // The request must be named through whatever alias the entry gave the module; if there are
      // several, the first in the map's order is used.
      for (const auto& [name, module] : unit_.imports)
        if (module == kServerModule) {
          alias = &name;
          break;
        }
      // The function is already in generated_ here, which does no harm: the caller drops the list
      // on failure.
      if (!alias) return fail(s, "server application requires std/server");
      call.children.push_back(emptyServerRequest(*alias, s));
    } else {
      Term empty;
      empty.kind = TermKind::Vector;
      empty.span = s;
      call.terms.push_back(std::move(empty));
    }
    generated_.push_back(std::move(call));
    return {};
  }

  // The lifecycle functions of gui and tui.
  Expected<void> portableSurface(const Form& surface, const std::string& kind, bool bare, const Span& appSpan,
                                 linkedApplication& app) {
    app.initName = kInit;
    app.updateName = kUpdate;
    app.viewName = kView;
    const Span& s = surface.span;
    // An empty optional means the line has not been seen, so these also serve to refuse a second
    // one. `model` and `init` share one slot and therefore exclude each other.
    std::optional<Form> init;
    std::optional<Form> update;
    // Set together with `update`, so it is not null wherever a written update is found further
    // down.
    const Term* updateFunction = nullptr;
    std::optional<Form> start;
    std::optional<Form> view;

    for (const Form& entry : surface.children) {
      const std::string_view head = entry.Head();
      if (head == "model") {
        if (entry.terms.size() != 1 || entry.children.empty() || init)
          return fail(entry.span, "gui requires exactly one model or init");
        // The fields are cloned under a `dict` form, which becomes the body of the generated init
        // function.
        Form body = line(entry.span, terms(pathTerm("dict", entry.span)));
        for (const Form& field : entry.children) body.children.push_back(phase0::cloneForm(field));
        init = std::move(body);
      } else if (head == "init") {
        if (!namesFunction(entry) || init)
          return fail(entry.span, "init requires one function and cannot be combined with model");
        if (auto r = synchronous(entry.terms[1], "init"); !r) return r;
        // A call without arguments is written `call f`; the zero-argument view and the final call
        // take the same shape.
        std::vector<Term> body = terms(pathTerm("call", entry.span));
        body.push_back(phase0::cloneTerm(entry.terms[1]));
        init = line(entry.span, std::move(body));
      } else if (head == "update") {
        if (!namesFunction(entry) || update) return fail(entry.span, "update requires one function");
        if (auto r = synchronous(entry.terms[1], "update"); !r) return r;
        // Gives `step model message` for `update step`; for tui the arguments are replaced once
        // all lines are read.
        std::vector<Term> body = terms(phase0::cloneTerm(entry.terms[1]));
        body.push_back(pathTerm("model", entry.span));
        body.push_back(pathTerm("message", entry.span));
        update = line(entry.span, std::move(body));
        updateFunction = &entry.terms[1];
      } else if (head == "start") {
        // Any single term will do as the message, not only a name, since it becomes the function's
        // body unchanged.
        if (entry.terms.size() != 2 || !entry.children.empty() || start)
          return fail(entry.span, "start requires one initial message");
        start = line(entry.span, terms(phase0::cloneTerm(entry.terms[1])));
      } else if (head == "view") {
        if (!namesFunction(entry) || view) return fail(entry.span, "view requires one function");
        const Term& function = entry.terms[1];
        if (auto r = synchronous(function, "view"); !r) return r;
        auto arity = linkedFunctionArity(unit_, loaded_, function);
        if (!arity) return std::unexpected(arity.error());
        // The generated view takes `model` in either case; with a zero-argument function the
        // parameter is simply not passed on.
        if (*arity == 0) {
          std::vector<Term> body = terms(pathTerm("call", entry.span));
          body.push_back(phase0::cloneTerm(function));
          view = line(entry.span, std::move(body));
        } else if (*arity == 1) {
          // The fault is placed at the app itself, because a bare app has no view line of its own.
          if (bare) return fail(appSpan, "bare app requires a zero-argument view function");
          std::vector<Term> body = terms(phase0::cloneTerm(function));
          body.push_back(pathTerm("model", entry.span));
          view = line(entry.span, std::move(body));
        } else {
          return fail(function.span, "view function expects zero parameters or [model]");
        }
      } else {
        return fail(entry.span, "gui children must be model or init, update, start, and view");
      }
    }

    if (!view) return fail(s, "portable application requires view");
    const bool tui = kind == "tui";
    // Only a gui may go without a model. It then gets an empty `dict`, and a written update or
    // start is refused, as there is no declared state for them to work on.
    if (!init) {
      if (tui) return fail(s, "tui application requires model or init");
      if (update || start) return fail(s, "stateless gui cannot declare update or start without model or init");
      init = line(s, terms(pathTerm("dict", s)));
    }
    std::vector<std::string> updateParameters{"model", "message"};
    if (!update) {
      if (start || tui) return fail(s, "portable application requires update for startup messages and TUI input");
      // Without an update line the generated function hands its model back unchanged.
      update = line(s, terms(pathTerm("model", s)));
    } else if (tui) {
      // The number of parameters the function declares picks the form: two take `model event`,
      // three take `model pane event`. The generated function gets the same parameters as it
      // passes on.
      auto arity = linkedFunctionArity(unit_, loaded_, *updateFunction);
      if (!arity) return std::unexpected(arity.error());
      if (*arity == 2) updateParameters = {"model", "event"};
      else if (*arity == 3) updateParameters = {"model", "pane", "event"};
      else return fail(updateFunction->span, "tui update expects two or three parameters");
      // Keeps the function's name and drops the arguments set earlier, so `step model message`
      // turns into, say, `step model pane event`.
      update->terms.resize(1);
      for (const std::string& p : updateParameters) update->terms.push_back(pathTerm(p, s));
    }

    generated_.push_back(syntheticFunction(kInit, {}, std::move(*init), s));
    generated_.push_back(syntheticFunction(kUpdate, updateParameters, std::move(*update), s));
    generated_.push_back(syntheticFunction(kView, {"model"}, std::move(*view), s));
    if (start) {
      app.startName = kStart;
      generated_.push_back(syntheticFunction(kStart, {}, std::move(*start), s));
    }
    // Only init is called by the module's final form; update, view and start are reached through
    // the indices in the application record.
    std::vector<Term> call = terms(pathTerm("call", s));
    call.push_back(pathTerm(kInit, s));
    generated_.push_back(line(s, std::move(call)));
    return {};
  }

  // Order counts, as the forms are appended to the module in this order. To be read only after
  // success, since a failed method may leave it partly filled.
  std::vector<Form> generated_;  // the functions, then the call

 private:
  const std::string& path_;
  const linkedUnit& unit_;
  const unitTable& loaded_;
};

// The block a bare app stands for: `gui` holding `view view`.
Form bareSurface(const Span& span) {
  Form gui;
  gui.span = span;
  gui.terms.push_back(pathTerm("gui", span));
  Form& view = gui.children.emplace_back();
  // This line goes through the same checks as a written one, so the entry module needs a
  // synchronous function without parameters that it can reach as `view`.
  view.span = span;
  view.terms.push_back(pathTerm("view", span));
  view.terms.push_back(pathTerm("view", span));
  return gui;
}

// lowerApplication sends every surface accepted here other than cli and server to portableSurface,
// so a new name must be given its own branch there if it works differently.
bool isSurface(std::string_view head) { return head == "cli" || head == "gui" || head == "tui" || head == "server"; }

}  // namespace

// Sorts out the `app` form, checks its lines, has the surface lowered and only then replaces the
// unit's form list. Each early return comes before that last step.
Expected<linkedApplication> lowerApplication(const std::string& path, linkedUnit& unit, const Span& moduleSpan,
                                             const unitTable& loaded) {
  lowering low(path, unit, loaded);
  std::vector<Form*> kept;
  const Form* declaration = nullptr;
  // The other forms are gathered in a separate list, in their order, so unit.forms still holds the
  // declaration if a check fails.
  for (Form* form : unit.forms) {
    if (form->Head() != "app") {
      kept.push_back(form);
      continue;
    }
    if (declaration) return low.fail(form->span, "application bytecode accepts exactly one app");
    declaration = form;
  }
  // Also covers an `app` without a name. compileApplication recognises this very message and may
  // go on with a plain compilation, so it must not be used for other faults or reworded in one
  // place only.
  if (!declaration || declaration->terms.size() != 2 || declaration->terms[1].kind != TermKind::Path)
    return low.fail(moduleSpan, kNoNamedAppMessage);
  linkedApplication app;
  app.name = declaration->terms[1].text;
  const bool bare = declaration->children.empty();
  std::optional<Form> synthesized;
  const Form* surface = nullptr;
  // `synthesized` owns the form that `surface` points to and must live until the lowering is done.
  // The loop below does not run for a bare app.
  if (bare) {
    synthesized = bareSurface(declaration->span);
    surface = &*synthesized;
  }
  for (const Form& line : declaration->children) {
    const std::string_view head = line.Head();
    if (isSurface(head)) {
      // A second surface is refused even when it is of the same kind.
      if (surface) return low.fail(line.span, "application bytecode accepts one surface");
      surface = &line;
    } else if (head == "capabilities") {
      if (line.terms.size() != 2 || line.terms[1].kind != TermKind::Vector || !line.children.empty())
        return low.fail(line.span, "capabilities requires a vector of names");
      for (const Term& item : line.terms[1].items) {
        // `files` is accepted, `files.read` is not.
        if (item.kind != TermKind::Path || item.parts().size() != 1)
          return low.fail(item.span, "capability names must be simple names");
        if (!app.capabilities.insert(item.text).second)
          return low.fail(item.span, "duplicate capability " + item.text);
      }
    } else {
      return low.fail(line.span, "app children must be capabilities and one surface");
    }
  }
  if (!surface) return low.fail(declaration->span, "application bytecode requires a surface");

  app.surface = std::string(surface->Head());
  Expected<void> lowered = app.surface == "cli" || app.surface == "server"
                               ? low.mainSurface(*surface, app.surface, app)
                               : low.portableSurface(*surface, app.surface, bare, declaration->span, app);
  if (!lowered) return std::unexpected(lowered.error());

  // The forms move into storage obtained from the unit, as `kept` holds pointers and `low` ends
  // with this function. They follow the written forms, which makes the generated call the module's
  // last form.
  for (Form& form : low.generated_) {
    Form& made = unit.newForm();
    made = std::move(form);
    kept.push_back(&made);
  }
  unit.forms = std::move(kept);
  return app;
}

}  // namespace tavrine::compiler
