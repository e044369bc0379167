// Grid natives over a row-major Vector of cells: the connected region
// around a cell, the empty cells next to a kind of cell, and the cells of a
// set nearest to its centre.
#include <algorithm>
#include <array>

#include "intrinsic/deep_equal.h"
#include "intrinsic/native.h"
#include "value/limits.h"

namespace tavrine::intrinsic {

namespace {

// Bounds the cells of a grid and also the number of indices centered-subset accepts.
constexpr int64_t kMaxCells = value::kCollectionLimit;

struct Dimensions {
  int64_t width;
  int64_t height;
  int64_t cells() const { return width * height; }
};

// Accepts positive Int sides whose product stays within kMaxCells. Dividing avoids overflow in the
// test: were the limit 100 and h 7, the quotient 14 would admit w = 14 (98 cells) and refuse 15
// (105).
std::optional<Dimensions> dimensions(const Value& width, const Value& height) {
  if (!width.isInt() || !height.isInt()) return std::nullopt;
  int64_t w = width.asInt(), h = height.asInt();
  if (w <= 0 || h <= 0 || w > kMaxCells / h) return std::nullopt;
  return Dimensions{w, h};
}

// Borrows the cells from the argument list, so it must not outlive the arguments of the call.
struct Grid {
  const std::vector<Value>* cells;
  Dimensions size;
};

// Requires exactly width times height cells, so any index below cells() is valid in the vector.
std::optional<Grid> rectangular(Args a) {
  const value::List* list = value::asList(a[0]);
  auto d = dimensions(a[1], a[2]);
  if (!list || !d || static_cast<int64_t>(list->items.size()) != d->cells()) return std::nullopt;
  return Grid{&list->items, *d};
}

// Left, right, up, down; false for a side that leaves the grid.
template <class F>
void forNeighbours(int64_t i, Dimensions d, F&& visit) {
  // With width 4, index 5 is x 1, y 1 and its neighbours are 4, 6, 1 and 9. The x tests matter
  // because i - 1 at the left edge would be the last cell of the row above.
  const int64_t x = i % d.width, y = i / d.width;
  if (x > 0) visit(i - 1);
  if (x + 1 < d.width) visit(i + 1);
  if (y > 0) visit(i - d.width);
  if (y + 1 < d.height) visit(i + d.width);
}

Value indexVector(const std::vector<int64_t>& indices) {
  std::vector<Value> out;
  out.reserve(indices.size());
  for (int64_t i : indices) out.push_back(Value::integer(i));
  return value::makeList(std::move(out));
}

// Flood fill in breadth-first order. The queue doubles as the result: entries are never removed,
// so the start comes first and nearer steps precede farther ones. The start is included without a
// comparison, even when it holds a NaN, which deepEqual finds unequal to itself.
NativeResult matchingComponent(Args a) {
  auto grid = rectangular(a);
  if (!grid || !a[3].isInt() || a[3].asInt() < 0 || a[3].asInt() >= grid->size.cells())
    return fail("grid.matching-component requires a rectangular value grid and valid start");
  const std::vector<Value>& cells = *grid->cells;
  const int64_t start = a[3].asInt();
  const Value& target = cells[start];
  std::vector<uint8_t> visited(cells.size(), 0);
  std::vector<int64_t> queue{start};
  visited[start] = 1;
  for (size_t next = 0; next < queue.size(); ++next) {
    // The index is passed by value, so push_back may reallocate the queue while the neighbours are
    // being visited.
    forNeighbours(queue[next], grid->size, [&](int64_t n) {
      if (!visited[n] && deepEqual(cells[n], target)) {
        // Marked when queued rather than when reached, or a cell with two matching neighbours
        // could be queued twice.
        visited[n] = 1;
        queue.push_back(n);
      }
    });
  }
  return indexVector(queue);
}

bool isEmptyCell(const Value& v) {
  auto s = stringArg(v);
  return s && s->empty();
}

// Lists empty cells beside a target cell in ascending order, or all empty cells when the target
// occurs nowhere. In a 4 by 1 grid holding "x" and three empty Strings, target "x" gives 1, and
// target "y" gives 1, 2, 3.
NativeResult placementIndices(Args a) {
  auto grid = rectangular(a);
  if (!grid) return fail("grid.placement-indices requires a rectangular value grid");
  const std::vector<Value>& cells = *grid->cells;
  const Value& target = a[3];
  // Comparing each cell once up front avoids repeating a possibly deep comparison for each of its
  // neighbours.
  std::vector<uint8_t> matches(cells.size(), 0);
  bool any = false;
  for (size_t i = 0; i < cells.size(); ++i) {
    matches[i] = deepEqual(cells[i], target) ? 1 : 0;
    any = any || matches[i];
  }
  std::vector<int64_t> out;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!isEmptyCell(cells[i])) continue;
    bool qualifies = !any;
    if (!qualifies)
      forNeighbours(static_cast<int64_t>(i), grid->size, [&](int64_t n) { qualifies = qualifies || matches[n]; });
    if (qualifies) out.push_back(static_cast<int64_t>(i));
  }
  return indexVector(out);
}

// Here the list holds cell indices, not cells. Duplicates are kept and each one weighs on the
// centre; an empty list gives an empty result.
NativeResult centeredSubset(Args a) {
  const value::List* list = value::asList(a[0]);
  auto d = dimensions(a[1], a[2]);
  if (!list || !d || !a[3].isInt() || a[3].asInt() < 0)
    return fail("grid.centered-subset requires valid dimensions and count");
  const auto& items = list->items;
  // Duplicates could make the list longer than the grid, so its length needs a bound of its own.
  if (static_cast<int64_t>(items.size()) > kMaxCells)
    return fail("grid.centered-subset contains too many indices");
  const int64_t n = static_cast<int64_t>(items.size());
  int64_t sumX = 0, sumY = 0;
  for (const Value& v : items) {
    if (!v.isInt() || v.asInt() < 0 || v.asInt() >= d->cells())
      return fail("grid.centered-subset contains an invalid index");
    sumX += v.asInt() % d->width;
    sumY += v.asInt() / d->width;
  }
  // n² times the squared distance from the set's centre: exact, no division.
  struct Keyed {
    // The square of a 64-bit difference may not fit in 64 bits.
    unsigned __int128 key;
    int64_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (const Value& v : items) {
    const int64_t i = v.asInt();
    // The centre is sumX / n, so multiplying through by n keeps whole numbers. For indices 0, 1, 2
    // in a row of width 3, n and sumX are both 3, dx is -3, 0, 3 and the keys are 9, 0, 9.
    const int64_t dx = n * (i % d->width) - sumX, dy = n * (i / d->width) - sumY;
    const unsigned __int128 ux = static_cast<uint64_t>(dx < 0 ? -dx : dx);
    const unsigned __int128 uy = static_cast<uint64_t>(dy < 0 ? -dy : dy);
    keyed.push_back({ux * ux + uy * uy, i});
  }
  // Ties go to the lower index, which makes the result independent of the input order. The keys 9,
  // 0, 9 above sort to 1, 0, 2.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& l, const Keyed& r) {
    return l.key != r.key ? l.key < r.key : l.index < r.index;
  });
  // A count beyond the set returns all of it, ordered by distance.
  const size_t count = std::min<size_t>(static_cast<size_t>(a[3].asInt()), keyed.size());
  std::vector<Value> out;
  out.reserve(count);
  for (size_t k = 0; k < count; ++k) out.push_back(Value::integer(keyed[k].index));
  return value::makeList(std::move(out));
}

// Dispatch matches these by name, so each must equal its contract entry byte for byte.
const std::array<NativeFunction, 3> kGrid{{
    {"matching-component", matchingComponent},
    {"placement-indices", placementIndices},
    {"centered-subset", centeredSubset},
}};

}  // namespace

std::span<const NativeFunction> gridFunctions() { return kGrid; }

}  // namespace tavrine::intrinsic
