// Starting a session and taking its snapshots.
#include "appvm/session.h"

#include "value/dicts.h"
#include "value/records.h"

namespace tavrine::appvm {

using value::Value;

namespace {

Error execError(const bytecode::ExecError& e) { return e.toError(); }

}  // namespace

// Builds the executor, runs init, then feeds the optional start message through update. The
// session is handed out only after all of that succeeded; an early return destroys the half-built
// one.
Result<std::unique_ptr<Session>> New(bytecode::Host* host, const bytecode::Limits& limits,
                                     std::shared_ptr<const bytecode::Module> module,
                                     std::unique_ptr<Renderer> renderer) {
  // This path fails either way. Validating first lets a fault in the module itself be reported
  // ahead of the missing metadata.
  if (!module->Application) {
    auto validated = bytecode::validatedExecutor(limits, nullptr, module);
    if (!validated) return std::unexpected(validated.error());
    return fail("portable application module has no lifecycle metadata");
  }
  const bytecode::Application& app = *module->Application;
  if (app.Surface != "gui" && app.Surface != "tui")
    return fail("portable application session requires gui or tui, received " + app.Surface);

  std::unique_ptr<Session> s(new Session());
  // The executor is given a raw pointer to this host, so the host is made first and must outlive
  // it. Session declares host before executor, which destroys them in the right order.
  s->host = newCapabilityHost(app, host);
  auto executor = bytecode::validatedExecutor(limits, s->host.get(), module);
  if (!executor) return std::unexpected(executor.error());
  s->executor = std::move(*executor);
  if (s->executor->MayRenderStylesheets()) s->styleScope = viewstyle::ScopeName(app.Name);
  // The moved pointer keeps the Module alive in s->module, so `app`, a reference into it, can
  // still be copied on the next line.
  s->module = std::move(module);
  s->app = app;
  s->limits = limits;
  s->historyLimit = 256;
  s->traceable = true;
  s->snapshotModels = true;
  s->renderer = renderer ? std::move(renderer) : NewRenderer(s->app);

  // A command dictionary from init is a plain dictionary model: only update
  // results are read as commands.
  auto init = s->executor->executeFunction(s->app.Init, {}, nullptr, true);
  if (!init) return std::unexpected(execError(init.error()));
  auto type = applicationModelType(*init);
  if (!type) return fail("portable app init must return a Record or Dict model");
  s->model = std::move(*init);
  s->modelType = std::move(*type);

  // The start function only produces a message; applyMessage runs update with it. A new session
  // can therefore already have a pending command, and this step is not recorded as a transition.
  if (s->app.Start) {
    auto message = s->call(*s->app.Start, {});
    if (!message) return std::unexpected(message.error());
    if (auto applied = s->applyMessage(*message); !applied) return std::unexpected(applied.error());
  }
  return s;
}

Result<Value> Session::call(uint32_t function, std::vector<Value> args) {
  auto result = executor->executeFunction(function, std::move(args));
  if (!result) return std::unexpected(execError(result.error()));
  return std::move(*result);
}

Result<appvm::Snapshot> Session::Snapshot() {
  // The suppression counts for one snapshot. It is cleared before the view runs, so a snapshot
  // that fails uses it up as well.
  bool carryModel = snapshotModels && !suppressNextModel;
  suppressNextModel = false;
  bool gui = app.Surface == "gui";

  bytecode::ExecResult shown = gui || transientTerminalFrames
                                   ? executor->executeFunction(app.View, {model}, &executor->transientViews())
                                   : executor->executeFunction(app.View, {model});
  if (!shown) return std::unexpected(execError(shown.error()));

  appvm::Snapshot snap;
  if (!gui) {
    // With transient frames the screen painted now reuses the frame that
    // the last snapshot did not show, so that one stays intact.
    std::shared_ptr<TerminalScreen>* target = nullptr;
    TerminalScreen reuse;
    if (transientTerminalFrames) {
      // The two frames alternate: with no last screen A is painted, then B because A was shown
      // last, then A again. A caller who keeps a transient screen therefore sees it overwritten
      // two snapshots later.
      target = lastTerminal && lastTerminal == terminalFrameA ? &terminalFrameB : &terminalFrameA;
      if (!*target) *target = std::make_shared<TerminalScreen>();
      // Moving the old frame out lets the renderer reuse its storage. If painting fails, only this
      // unshown frame has lost its content; lastTerminal still points at the other one.
      reuse = std::move(**target);
    }
    auto painted = renderer->RenderTerminal(*this, *shown, std::move(reuse));
    if (!painted) return std::unexpected(painted.error());
    if (target) {
      **target = std::move(painted->screen);
      lastTerminal = *target;
    } else {
      lastTerminal = std::make_shared<TerminalScreen>(std::move(painted->screen));
    }
    tuiFocus = std::move(painted->focus);
    snap.Terminal = lastTerminal;
  } else {
    // The previous view's handlers go before the new view renders, so they are gone even when
    // rendering then fails.
    handlers.clear();
    auto rendered = renderer->RenderView(*this, *shown);
    if (!rendered) return std::unexpected(rendered.error());
    snap.View = std::move(*rendered);
    if (executor->MayRenderStylesheets()) {
      auto found = normalizePortableStylesheets(styleScope, snap.View);
      if (!found) return std::unexpected(found.error());
      if (*found) {
        View& root = snap.View;
        // The scope is set as a property on the root, so the root must be a real element.
        // Normalizing may also have turned the root itself into a stylesheet node, which is
        // refused here.
        if (root.Tag.empty() || root.Tag == "fragment" || root.Tag == "stylesheet")
          return fail("a stylesheet requires an application root element");
        if (root.Props && root.Props->contains("data-tavrine-scope"))
          return fail("data-tavrine-scope is reserved by stylesheet");
        // Property maps belong to the rendered tree alone: set in place.
        if (!root.Props) root.Props = renderer->RootProperties(*this);
        root.Props->set("data-tavrine-scope", value::makeString(styleScope));
      }
    }
  }
  snap.AppName = app.Name;
  snap.Surface = app.Surface;
  snap.Model = snapshotModel(carryModel);
  snap.Pending = pending.has_value();
  return snap;
}

value::Ref<value::Map> Session::snapshotModel(bool include) {
  if (!include) return nullptr;
  bool transient = transientViewFrames || transientTerminalFrames;
  if (const value::Map* map = value::asMap(model)) {
    if (!transient) return value::make<value::Map>(map->entries);
    // The scratch map is refilled only when no earlier snapshot still holds it; otherwise that
    // snapshot's model would change under its owner.
    if (modelScratch && modelScratch->uniquelyOwned()) {
      modelScratch->entries = map->entries;
    } else {
      modelScratch = value::make<value::Map>(map->entries);
    }
    // The scratch now holds a host map's entries. If the model went from record R to a host map
    // and back to R, a kept identity would match R and return the map's entries.
    modelScratchIdentity = Value();
    return modelScratch;
  }
  // The same immutable value was converted last time, so the scratch already holds its public
  // values.
  if (transient && modelScratch && value::ImmutableValueIdentity(model) &&
      value::ImmutableValueIdentity(model) == value::ImmutableValueIdentity(modelScratchIdentity))
    return modelScratch;
  // The move leaves modelScratch null. If the conversion fails, the old identity stays behind, but
  // the null scratch keeps the shortcut above from matching it.
  value::Ref<value::Map> out = transient ? std::move(modelScratch) : nullptr;  // unique, so refilled in place
  value::PublicValueCache* caches[] = {&modelValueCache};
  std::span<value::PublicValueCache*> cache;
  if (transient) cache = caches;
  bool converted =
      value::asDict(model) ? value::PublicDictValueInto(model, out, cache) : value::PublicRecordValueInto(model, out);
  if (!converted) return nullptr;
  if (transient) {
    modelScratch = out;
    modelScratchIdentity = model;
  }
  return out;
}

}  // namespace tavrine::appvm
