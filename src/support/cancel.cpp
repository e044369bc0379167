/*
 * Turns a cancel state into its message; Running has none and gives an empty string.
 */
#include "support/cancel.h"

namespace tavrine {

std::string_view cancelMessage(CancelState state) {
  switch (state) {
    case CancelState::Cancelled:
      return "context canceled";
    case CancelState::DeadlineExceeded:
      return "context deadline exceeded";
    case CancelState::Running:
      break;
  }
  return "";
}

}  // namespace tavrine
