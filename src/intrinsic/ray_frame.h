// The compact result of "ray3d.cast-frame": one distance and four Ints
// (side, wall, cell-x, cell-y) per column, in two unboxed lists whose
// storage is kept between casts. To a program it is the flat Vector of
// five values per column.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "value/foreign.h"

namespace tavrine::intrinsic {

class RayFrame final : public value::RayFrameValue {
 public:
  std::vector<double> distances;  // one per column
  std::vector<int64_t> metadata;  // four per column

  // Columns with both their distance and their four Ints (the lists are
  // public, so a reader never trusts one list's length alone).
  size_t columns() const { return std::min(distances.size(), metadata.size() / 4); }
  size_t Len() const { return 5 * columns(); }
  // Element i of the flat Vector.
  value::Value element(size_t i) const;
  value::Value Materialize() const;
  value::Value flatList() const override { return Materialize(); }
};

// Len of a frame or of none.
inline size_t Len(const RayFrame* frame) { return frame ? frame->Len() : 0; }
// The frame as JSON text, written directly; "null" for none.
std::string MarshalJSON(const RayFrame* frame);
// Shortest round-trip digits in the JSON layout (1e-7, 1e+21).
void appendJSONFloat(std::string& out, double x);

}  // namespace tavrine::intrinsic
