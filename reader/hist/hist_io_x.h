// The error of history blocks' format checks.
#pragma once

#include "core/base/error.h"

namespace kor {

// A history block that breaks its format: where-text "HistIO", a literal what-text. The
// reader catches it (and every other ErrorX) inside the block; it never leaves a "hist" tag.
class HistIOX : public ErrorX {
 public:
  explicit HistIOX(const char* what) noexcept : ErrorX("HistIO", what, false) {}
};

}  // namespace kor
