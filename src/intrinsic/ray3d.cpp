// Ray casting for first-person wall renderers: a digital differential
// analyser walks each column's ray through the grid, cell by cell.
#include "intrinsic/ray3d.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "value/limits.h"
#include "value/vectors.h"

namespace tavrine::intrinsic {

namespace {

constexpr std::string_view kPrefix = "ray3d.";
constexpr int64_t kMaxColumns = 4096;
constexpr double kTwoPi = 6.283185307179586;

enum class Cast { View, Frame };

// cells points either into the argument's IntVector or at ownCells, so the arguments must outlive
// this struct, and the cells of a copy would still point at the original.
struct CastInput {
  std::span<const int64_t> cells;
  std::vector<int64_t> ownCells;  // when the cells came as a Vector
  int64_t width, height, columns;
  double originX, originY, angle, fov, maxDistance;
  int64_t cellX, cellY;
};

// Reads a[0] to a[8] without a count check, so the caller must pass nine values. An empty Value
// means success; after a failure the struct may be only partly filled.
NativeResult readCast(Args a, CastInput& in) {
  const value::List* list = value::asList(a[0]);
  const value::IntVector* ints = value::asIntVector(a[0]);
  bool forms = (list || ints) && a[1].isInt() && a[2].isInt() && a[7].isInt();
  for (int k : {3, 4, 5, 6, 8}) forms = forms && isNumber(a[k]);
  if (!forms) return fail("ray3d.cast-view received values of the wrong type");

  in.width = a[1].asInt();
  in.height = a[2].asInt();
  in.columns = a[7].asInt();
  const size_t count = list ? list->items.size() : ints->size();
  // The order matters: both sizes are known to be positive before the division, and the limit is
  // tested by dividing so that width * height in the last test cannot overflow.
  if (in.width <= 0 || in.height <= 0 || in.columns < 1 || in.columns > kMaxColumns ||
      in.width > value::kCollectionLimit / in.height ||
      static_cast<int64_t>(count) != in.width * in.height)
    return fail("ray3d.cast-view requires a rectangular grid and 1..4096 columns");

  in.originX = numberAsFloat(a[3]);
  in.originY = numberAsFloat(a[4]);
  in.angle = numberAsFloat(a[5]);
  in.fov = numberAsFloat(a[6]);
  in.maxDistance = numberAsFloat(a[8]);
  if (!std::isfinite(in.originX) || !std::isfinite(in.originY) || !std::isfinite(in.angle) ||
      !std::isfinite(in.fov) || !std::isfinite(in.maxDistance) || !(in.fov > 0) ||
      !(in.fov < kTwoPi) || !(in.maxDistance > 0))
    return fail("ray3d.cast-view requires finite coordinates, a valid field of view, and a positive maximum distance");

  static constexpr std::string_view kCells = "ray3d.cast-view cells must be non-negative Int values";
  if (ints) {
    in.cells = ints->items();
    for (int64_t c : in.cells)
      if (c < 0) return fail(std::string(kCells));
  } else {
    in.ownCells.reserve(count);
    for (const Value& v : list->items) {
      if (!v.isInt() || v.asInt() < 0) return fail(std::string(kCells));
      in.ownCells.push_back(v.asInt());
    }
    in.cells = in.ownCells;
  }

  // The floored origin is checked as a double before the casts below, since converting a double
  // outside the int64_t range is undefined.
  const double fx = std::floor(in.originX), fy = std::floor(in.originY);
  if (!(fx >= 0 && fx < static_cast<double>(in.width) && fy >= 0 && fy < static_cast<double>(in.height)))
    return fail("ray3d casting origin must be inside a traversable map cell");
  in.cellX = static_cast<int64_t>(fx);
  in.cellY = static_cast<int64_t>(fy);
  if (in.cells[in.cellY * in.width + in.cellX] != 0)
    return fail("ray3d casting origin must be inside a traversable map cell");
  return Value();
}

// rayDistance runs along the ray, distance along the view direction. side is 0 when the ray
// entered the cell through an x boundary, 1 for a y boundary and -1 for no hit, where wall is 0
// and both cell coordinates are -1.
struct Hit {
  double distance, rayDistance, hitX, hitY;
  int64_t side, wall, cellX, cellY;
};

Hit castColumn(const CastInput& in, int64_t column, double cosA, double sinA) {
  // Aims through the middle of the column. With 4 columns and a fov of 1, column 0 is turned by
  // (0.125 - 0.5) * 1 = -0.375 and column 3 by 0.375.
  const double a = ((static_cast<double>(column) + 0.5) / static_cast<double>(in.columns) - 0.5) * in.fov + in.angle;
  const double dirX = std::cos(a), dirY = std::sin(a);
  // The ray length between two x boundaries, and between two y boundaries. A direction of exactly
  // 0 divides to infinity, so that axis never wins the comparison in the loop.
  const double deltaX = std::fabs(1.0 / dirX), deltaY = std::fabs(1.0 / dirY);
  int64_t cellX = in.cellX, cellY = in.cellY;
  int64_t stepX, stepY;
  double sideX, sideY;
  if (dirX < 0) {
    stepX = -1;
    sideX = (in.originX - static_cast<double>(cellX)) * deltaX;
  } else {
    stepX = 1;
    // From 1.5 with dirX 0.5, deltaX is 2 and the boundary at 2 lies (1 + 1 - 1.5) * 2 = 1 away
    // along the ray.
    sideX = (static_cast<double>(cellX) + 1 - in.originX) * deltaX;
  }
  if (dirY < 0) {
    stepY = -1;
    sideY = (in.originY - static_cast<double>(cellY)) * deltaY;
  } else {
    stepY = 1;
    sideY = (static_cast<double>(cellY) + 1 - in.originY) * deltaY;
  }

  // Each axis moves only one way, so the ray leaves the grid before entering this many cells and
  // the bound is just a backstop.
  const int64_t bound = in.width + in.height + 4;
  for (int64_t entered = 0; entered < bound;) {
    double travelled;
    int64_t side;
    // Crosses the nearer boundary; on a tie the y step goes first.
    if (sideX < sideY) {
      travelled = sideX;
      cellX += stepX;
      side = 0;
    } else {
      travelled = sideY;
      cellY += stepY;
      side = 1;
    }
    // Must come before the cell is read, as the step may have left the grid. A wall exactly at
    // maxDistance still counts.
    if (travelled > in.maxDistance || cellX < 0 || cellX >= in.width || cellY < 0 || cellY >= in.height) break;
    ++entered;
    if (side == 0) sideX += deltaX;
    else sideY += deltaY;
    const int64_t wall = in.cells[cellY * in.width + cellX];
    if (wall != 0) {
      // The sum is the cosine of the angle between ray and view. It projects the ray length onto
      // the view direction, which keeps flat walls from looking curved: 10 along a ray 60 degrees
      // off gives 5.
      double distance = (dirX * cosA + dirY * sinA) * travelled;
      // Keeps the distance positive, also for an origin right at a wall or a ray more than 90
      // degrees off the view, where the cosine is negative.
      if (distance < 0.001) distance = 0.001;
      return {distance, travelled, in.originX + travelled * dirX, in.originY + travelled * dirY,
              side, wall, cellX, cellY};
    }
  }
  return {in.maxDistance, in.maxDistance, in.originX + dirX * in.maxDistance,
          in.originY + dirY * in.maxDistance, -1, 0, -1, -1};
}

Value viewColumn(int64_t column, const Hit& h) {
  value::Map::Entries e;
  e.emplace("column", Value::integer(column));
  e.emplace("distance", Value::floating(h.distance));
  e.emplace("ray-distance", Value::floating(h.rayDistance));
  e.emplace("side", Value::integer(h.side));
  e.emplace("wall", Value::integer(h.wall));
  e.emplace("cell-x", Value::integer(h.cellX));
  e.emplace("cell-y", Value::integer(h.cellY));
  e.emplace("hit-x", Value::floating(h.hitX));
  e.emplace("hit-y", Value::floating(h.hitY));
  return value::makeMap(std::move(e));
}

// Empties the frame's lists, keeping storage that is large enough.
void prepareFrame(RayFrame& frame, size_t columns) {
  frame.distances.clear();
  frame.metadata.clear();
  if (frame.distances.capacity() < columns) {
    std::vector<double> fresh;
    fresh.reserve(columns);
    frame.distances.swap(fresh);
  }
  if (frame.metadata.capacity() < 4 * columns) {
    std::vector<int64_t> fresh;
    fresh.reserve(4 * columns);
    frame.metadata.swap(fresh);
  }
}

NativeResult cast(Cast kind, Args a, RayMode mode, RayFrame* given) {
  CastInput in;
  if (auto checked = readCast(a, in); !checked) return checked;
  const double cosA = std::cos(in.angle), sinA = std::sin(in.angle);
  const size_t columns = static_cast<size_t>(in.columns);

  if (kind == Cast::Frame && mode == RayMode::Compact) {
    // A given frame is overwritten and returned. It is touched only after readCast has succeeded,
    // so refused arguments leave its contents alone.
    value::Ref<RayFrame> frame = given ? value::Ref<RayFrame>(given) : value::make<RayFrame>();
    prepareFrame(*frame, columns);
    for (int64_t c = 0; c < in.columns; ++c) {
      Hit h = castColumn(in, c, cosA, sinA);
      frame->distances.push_back(h.distance);
      frame->metadata.insert(frame->metadata.end(), {h.side, h.wall, h.cellX, h.cellY});
    }
    return Value::object(std::move(frame));
  }

  std::vector<Value> out;
  out.reserve(kind == Cast::View ? columns : 5 * columns);
  for (int64_t c = 0; c < in.columns; ++c) {
    Hit h = castColumn(in, c, cosA, sinA);
    if (kind == Cast::View) {
      out.push_back(viewColumn(c, h));
    } else {
      out.push_back(Value::floating(h.distance));
      out.push_back(Value::integer(h.side));
      out.push_back(Value::integer(h.wall));
      out.push_back(Value::integer(h.cellX));
      out.push_back(Value::integer(h.cellY));
    }
  }
  return value::makeList(std::move(out));
}

NativeResult frameHitsCell(Args a) {
  const bool coordinates = a[1].isInt() && a[2].isInt();
  const auto* frame = a[0].is(value::ObjectKind::RayFrame)
                          ? dynamic_cast<const RayFrame*>(a[0].as<value::Object>())
                          : nullptr;
  if (coordinates && frame) {
    const int64_t x = a[1].asInt(), y = a[2].asInt();
    for (size_t c = 0; c < frame->columns(); ++c) {
      const int64_t* m = &frame->metadata[4 * c];
      // m[1] is the wall, which is 0 for a miss, so asking for cell (-1, -1) does not match
      // columns without a hit.
      if (m[1] > 0 && m[2] == x && m[3] == y) return Value::boolean(true);
    }
    return Value::boolean(false);
  }
  const value::List* list = value::asList(a[0]);
  // The flat form has rows of distance, side, wall, x and y. An empty list is accepted and hits
  // nothing.
  if (coordinates && list && list->items.size() % 5 == 0 && list->items.size() <= 5 * kMaxColumns) {
    const auto& items = list->items;
    for (size_t r = 0; r < items.size(); r += 5) {
      const Value &wall = items[r + 2], &x = items[r + 3], &y = items[r + 4];
      if (wall.isInt() && x.isInt() && y.isInt() && wall.asInt() > 0 && x.asInt() == a[1].asInt() &&
          y.asInt() == a[2].asInt())
        return Value::boolean(true);
    }
    return Value::boolean(false);
  }
  return fail("ray3d.frame-hits-cell? requires a cast-frame result and Int cell coordinates");
}

const std::array<NativeFunction, 3> kRay3d{{
    {"cast-view", [](Args a) { return cast(Cast::View, a, RayMode::Plain, nullptr); }},
    {"cast-frame", [](Args a) { return cast(Cast::Frame, a, RayMode::Plain, nullptr); }},
    {"frame-hits-cell?", frameHitsCell},
}};

}  // namespace

// Checks the argument counts that the functions behind it rely on; a wrong count gets the same
// answer as an unknown name. Only cast-frame passes the frame on.
NativeResult executeRay3DMode(std::string_view rest, Args args, RayMode mode, RayFrame* frame) {
  if (rest == "frame-hits-cell?" && args.size() == 3) return frameHitsCell(args);
  if (args.size() == 9) {
    if (rest == "cast-view") return cast(Cast::View, args, mode, nullptr);
    if (rest == "cast-frame") return cast(Cast::Frame, args, mode, frame);
  }
  return unknownNative(kPrefix, rest);
}

std::span<const NativeFunction> ray3dFunctions() { return kRay3d; }

}  // namespace tavrine::intrinsic
