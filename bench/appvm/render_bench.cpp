// Rendering every frame of an interactive application: a 1,000-node
// desktop view (handlers, a keyed for, styles) with transient frames off
// and on, its HTML, a 200 by 100 terminal of 2,000 drawings, a 16-pane
// workspace and terminal HTML. Each reports ns per node (per cell for
// screens), the ratio to a deep copy of the same tree timed in the same
// run, the frame arena's growth after the first frame (target 0) and the
// heap allocations of one steady frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "appvm/html.h"
#include "appvm/terminal_paint.h"
#include "appvm/view_render.h"
#include "appvm/workspace_layout.h"
#include "appvm/view_program.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "value/plain.h"
#include "value/terminal.h"

namespace {

// Only differences between two loads are used, so the count never needs resetting.
std::atomic<uint64_t> allocations{0};

}  // namespace

// The replaced global allocator counts; GCC takes the free of what it hands
// out for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  // Relaxed order is enough, as the number is a plain tally that guards no other data. The
  // standard array form of new calls this one, so arrays are counted as well.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must use free, since the memory came from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace tavrine::appvm {
namespace {

using namespace testing;
using value::Value;

constexpr int kItems = 333;  // li, span and text each: 999 nodes and the root

// Counts the node itself and then each subtree. Text nodes count too, so the list comes to 333 * 3
// + 1 = 1,000.
size_t countNodes(const View& v) {
  size_t n = 1;
  for (size_t i = 0; i < v.childCount(); ++i) n += countNodes(v.child(i));
  return n;
}

struct GuiApp {
  std::shared_ptr<const bytecode::Module> module;
  std::unique_ptr<bytecode::Executor> executor;
  Value model;

  GuiApp() {
    // f2(i): a keyed row; f3: the click handler.
    Node item = Keyed(Model(), V("li",
                                 {{"class", S("row")}, {"on-click", Fn(3)}, {"style", D({{"color", S("red")}})}},
                                 {V("span", {{"title", Model()}}, {S("item")})}));
    // Function numbers follow the order in which viewModule is given them below: the view is 1,
    // the row 2 and the two handlers 3 and 4. Fn(3), Fn(4) and MapCall(2) depend on that order.
    Node view = V("ul", {{"class", S("list")}, {"on-key", Fn(4)}},
                  {D({{"$tavrine", S("keyed-sequence")}, {"items", MapCall(2, Model())}})});
    module = std::make_shared<const bytecode::Module>(
        bytecode::vm::Prepare(viewModule(view, {item}, {handlerFunction(1), handlerFunction(2)})));
    executor = std::move(*bytecode::validatedExecutor({}, nullptr, module));
    std::vector<Value> ids;
    // The ids 0 to 332 serve as the rows' keys, so no two rows share a key.
    for (int i = 0; i < kItems; ++i) ids.push_back(Value::integer(i));
    model = value::makeList(std::move(ids));
  }
  // Runs function 1, the view, on the same model each time, so every frame describes the same
  // tree.
  Value run() { return *executor->executeFunction(1, {model}, &executor->transientViews()); }
};

// Called after the timed loop, so the copies do not count towards the benchmark's time. nsPerFrame
// is already an average for one frame. For example, 50,000 ns over 1,000 nodes is 50 ns per node,
// and with copies of 25,000 ns the ratio is 2.
void reportCopyRatio(benchmark::State& state, const View& tree, double nsPerFrame) {
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  constexpr int copies = 50;
  // Each copy is a temporary, so the measured time includes freeing it as well as making it.
  for (int i = 0; i < copies; ++i) benchmark::DoNotOptimize(deepCopy(tree));
  double copyNs = std::chrono::duration<double, std::nano>(clock::now() - start).count() / copies;
  double nodes = static_cast<double>(countNodes(tree));
  state.counters["ns_per_node"] = nsPerFrame / nodes;
  state.counters["copy_ns_per_node"] = copyNs / nodes;
  state.counters["ratio_to_copy"] = nsPerFrame / copyNs;
}

// To be called after the loop, when iterations() holds the number of frames that ran.
double nsPerIteration(benchmark::State& state, std::chrono::steady_clock::duration spent) {
  return std::chrono::duration<double, std::nano>(spent).count() / static_cast<double>(state.iterations());
}

// Frames of the desktop view with transient frames as the argument says;
// `runView`: each frame runs the view function too, as a snapshot does.
void guiFrames(benchmark::State& state, bool runView) {
  GuiApp app;
  Value shown = app.run();
  // Without runView the same value is handed out again and only the renderer works; with it, the
  // view function runs inside the timed frame.
  auto frameValue = [&] { return runView ? app.run() : shown; };
  handlerTable handlers;
  std::vector<std::string> ids;
  ViewRenderer renderer(*app.module, handlers, ids);
  renderer.transientViewFrames = state.range(0) != 0;
  // The first frame is rendered before the footprint is taken, so the arena's initial growth is
  // left out and arena_growth shows only what later frames add.
  View tree = *renderer.renderFrame(frameValue());
  size_t footprint = renderer.arena.footprint();
  uint64_t before = allocations.load();
  // Counts one frame after the first. It renders `shown` rather than a fresh run, so the number is
  // the renderer's alone; the counter is therefore reported only when runView is false.
  tree = *renderer.renderFrame(shown);
  uint64_t steadyAllocations = allocations.load() - before;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto v = renderer.renderFrame(frameValue());
    benchmark::DoNotOptimize(v);
  }
  double ns = nsPerIteration(state, std::chrono::steady_clock::now() - start);
  state.counters["arena_growth"] = static_cast<double>(renderer.arena.footprint() - footprint);
  if (!runView) state.counters["allocs_per_frame"] = static_cast<double>(steadyAllocations);
  reportCopyRatio(state, tree, ns);
}

// The renderer alone over one view value, as a snapshot renders it.
void BM_GuiRender(benchmark::State& state) { guiFrames(state, false); }
BENCHMARK(BM_GuiRender)->Arg(0)->Arg(1)->ArgName("transient");

// The view run and the render: what every key press costs a desktop session.
void BM_GuiSnapshot(benchmark::State& state) { guiFrames(state, true); }
BENCHMARK(BM_GuiSnapshot)->Arg(0)->Arg(1)->ArgName("transient");

void BM_RenderHTML(benchmark::State& state) {
  GuiApp app;
  handlerTable handlers;
  std::vector<std::string> ids;
  ViewRenderer renderer(*app.module, handlers, ids);
  // The tree is rendered once, outside the timing, so the loop measures writing the HTML only.
  View tree = *renderer.renderFrame(app.run());
  size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto html = RenderHTML(tree);
    bytes = html->size();
    benchmark::DoNotOptimize(html);
  }
  double ns = nsPerIteration(state, std::chrono::steady_clock::now() - start);
  // The tree does not change, so the last size times the iterations is the total output.
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  reportCopyRatio(state, tree, ns);
}
BENCHMARK(BM_RenderHTML);

Value drawing(int64_t x, int64_t y, std::string content, std::string color) {
  auto d = value::make<value::TerminalDraw>();
  d->kind = value::TerminalDraw::Text;
  d->x = x;
  d->y = y;
  d->content = std::move(content);
  d->color = std::move(color);
  d->valid = true;
  return Value::object(std::move(d));
}

Value terminal(int64_t w, int64_t h, int drawings) {
  static const char* colors[] = {"white", "red", "green", "cyan", "gray"};
  auto t = value::make<value::TerminalValue>();
  t->width = w;
  t->height = h;
  std::vector<Value> draws;
  // Drawings go 20 to a row, each 7 columns after the one before and wrapped at the width: in 200
  // by 100, i = 20 lands at x 140, y 1. 2,000 drawings thus reach all 100 rows. From "text 100" on
  // the texts are 8 or more characters long, so neighbours overlap, and i = 199 starts at column
  // 193 and runs past the right edge. Both sizes must be above zero for the modulo.
  for (int i = 0; i < drawings; ++i)
    draws.push_back(drawing((i * 7) % w, (i / 20) % h, "text " + std::to_string(i), colors[i % 5]));
  t->draws.values = value::makeList(std::move(draws));
  t->valid = true;
  return Value::object(std::move(t));
}

// ns is the time of one frame, already averaged. The screen must have cells, as their number is a
// divisor; 200 by 100 gives 20,000.
void reportCells(benchmark::State& state, const TerminalScreen& s, double ns, uint64_t steadyAllocations) {
  state.counters["ns_per_cell"] = ns / static_cast<double>(s.Cells.size());
  state.counters["allocs_per_frame"] = static_cast<double>(steadyAllocations);
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  constexpr int copies = 50;
  // As with the view trees, the time covers making and freeing each copy.
  for (int i = 0; i < copies; ++i) benchmark::DoNotOptimize(TerminalScreen(s));
  double copyNs = std::chrono::duration<double, std::nano>(clock::now() - start).count() / copies;
  state.counters["ratio_to_copy"] = ns / copyNs;
}

void BM_Terminal(benchmark::State& state) {
  Value t = terminal(200, 100, 2000);
  TerminalScreen screen;
  (void)renderTerminalInto(t, "", nullptr, screen);
  // The unmeasured render above fills the screen first, so this count shows what a repaint into an
  // existing screen allocates.
  uint64_t before = allocations.load();
  (void)renderTerminalInto(t, "", nullptr, screen);
  uint64_t steady = allocations.load() - before;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(renderTerminalInto(t, "", nullptr, screen));
  reportCells(state, screen, nsPerIteration(state, std::chrono::steady_clock::now() - start), steady);
}
BENCHMARK(BM_Terminal);

Value workspace16() {
  auto pane = [](int i) {
    auto p = value::make<value::TerminalPane>();
    p->id = "pane" + std::to_string(i);
    p->title = "Pane " + std::to_string(i);
    // A pane's share is 50 by 25, and its content is 2 smaller each way. With 40 drawings only the
    // first two rows hold text.
    p->content = terminal(48, 23, 40);
    p->valid = true;
    return Value::object(std::move(p));
  };
  auto split = [](std::string direction, int64_t size, Value a, Value b) {
    auto s = value::make<value::TerminalSplit>();
    s->direction = std::move(direction);
    s->size = size;
    s->first = std::move(a);
    s->second = std::move(b);
    s->valid = true;
    return Value::object(std::move(s));
  };
  // Four columns of four rows over 200 by 100.
  auto column = [&](int c) {
    // A split's size goes to its first side and the rest to its second, so nesting on the second
    // side cuts 100 rows into four of 25. Column c holds panes 4c to 4c + 3 from top to bottom.
    return split("vertical", 25, pane(c * 4),
                 split("vertical", 25, pane(c * 4 + 1), split("vertical", 25, pane(c * 4 + 2), pane(c * 4 + 3))));
  };
  // The same nesting cuts the width of 200 into four columns of 50.
  Value root = split("horizontal", 50, column(0), split("horizontal", 50, column(1), split("horizontal", 50, column(2), column(3))));
  auto w = value::make<value::TerminalWorkspace>();
  w->width = 200;
  w->height = 100;
  w->root = root;
  w->valid = true;
  return Value::object(std::move(w));
}

void BM_Workspace16(benchmark::State& state) {
  Value ws = workspace16();
  // The arena and the screen live across all frames, so the steady count shows what is still
  // allocated when both are reused.
  terminalLayoutArena arena;
  TerminalScreen screen;
  // Has to match an id made in workspace16; pane5 is the second pane of the second column.
  std::string focus = "pane5";
  (void)renderTerminalInto(ws, focus, &arena, screen);
  uint64_t before = allocations.load();
  (void)renderTerminalInto(ws, focus, &arena, screen);
  uint64_t steady = allocations.load() - before;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(renderTerminalInto(ws, focus, &arena, screen));
  reportCells(state, screen, nsPerIteration(state, std::chrono::steady_clock::now() - start), steady);
  state.counters["layout_nodes_allocated"] = static_cast<double>(arena.allocated());
}
BENCHMARK(BM_Workspace16);

void BM_RenderTerminalHTML(benchmark::State& state) {
  Value t = terminal(200, 100, 2000);
  TerminalScreen screen;
  (void)renderTerminalInto(t, "", nullptr, screen);
  size_t bytes = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The screen was painted once before the loop, so only the conversion to HTML is timed.
    auto html = RenderTerminalHTML(screen);
    bytes = html->size();
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  // Allocations are not counted in this case; the 0 just fills the parameter.
  reportCells(state, screen, nsPerIteration(state, std::chrono::steady_clock::now() - start), 0);
}
BENCHMARK(BM_RenderTerminalHTML);

}  // namespace
}  // namespace tavrine::appvm
