// The history-block plug-in of the object's name/value properties ("props").
#pragma once

#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// A length-prefixed header block: a universal integer n, then n pairs of strings (name,
// value), each stored with DuTrans::SetProperty (a repeated name keeps the later value;
// n = 0 makes no table). The footer block is read and ignored. A count that the block's
// bits cannot hold fails at once with HistIOX("bad property count"), before any string;
// string errors (ReadString) and "unexpected eof" pass through. Reader thread, before
// the mesh is visible.
class VarPropIPlugIn : public HeaderFooterPlugIn, public TransTarget {
 public:
  explicit VarPropIPlugIn(DuTrans* target = nullptr) noexcept : TransTarget(target) {}

  void ReadHeaderBody(MemBitStream& body) override;
  void WriteHeaderBody(MemBitStream& body) override;
  const char* Name() override { return "props"; }
};

}  // namespace kor
