// The element types of a module's preparation metadata. Module preparation
// (the virtual machine's `Prepare`) fills them and the virtual machine reads
// them; the module model, file format, validator and disassembler never look
// inside. The virtual machine owns their fields and may add to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value/value.h"

#include "value/views.h"

namespace tavrine::bytecode {

// Division magic for one Int constant used as a divisor (filled by the VM).
struct intRemainderMagic {
  int64_t divisor = 0;
  uint64_t multiplier = 0;
  uint8_t shift = 0;
  bool valid = false;  // false: divide the plain way
};

// A recognised integer range fold of one function (filled by the VM).
// Constant fields are indexes into the module's constants; 0 where unused.
struct intRangeFoldPlan {
  bool enabled = false;
  bool quadraticRecurrence = false;  // the step's value is 1
  bool affineCall = false;
  int32_t stepConstant = 0;
  int32_t productRemainderConstant = 0;
  int32_t totalRemainderConstant = 0;
  int32_t limitConstant = 0;
  int32_t affineScaleConstant = 0;
  int32_t affineOffsetConstant = 0;
};

// A recognised quadratic integer map of one function (filled by the VM).
// h(x) = (x*x + x*c + o) mod d; constant indexes of c, o and d.
struct intQuadraticMapPlan {
  bool enabled = false;
  int32_t coefficientConstant = 0;
  int32_t offsetConstant = 0;
  int32_t divisorConstant = 0;
};

// A recognised four-field dictionary update of one function (filled by the
// VM): the counters' names and the amounts added per iteration, in the order
// the function updates them.
struct fourFieldDictUpdatePlan {
  std::string names[4];
  int64_t deltas[4] = {0, 0, 0, 0};
};

// One case of a string switch: the text compared, the constant returned and
// the instructions the plain callee runs when this case matches.
struct stringSwitchCase {
  std::string match;
  int32_t resultConstant = 0;
  uint32_t instructions = 0;
};

// A recognised string switch of one function (filled by the VM).
struct stringSwitchPlan {
  std::vector<stringSwitchCase> cases;
  int32_t defaultConstant = 0;
  uint32_t defaultCost = 0;
};

// A MAKE_VECTOR whose elements are all constants, built once (filled by the VM).
struct staticVectorLiteral {
  uint32_t instruction = 0;  // index of the MAKE_VECTOR in its function
  bool valid = false;
  std::vector<uint32_t> constants;  // the constant loaded into each element register
  value::Value vector;              // the finished vector, shared by every run
};

// The parsed form of a MAKE_VIEW descriptor constant. View values hold it
// too, so it lives with them in the value layer (`value::parseViewDescriptor`).
using viewDescriptor = value::ViewDescriptor;

}  // namespace tavrine::bytecode
