// The history-block plug-in of the object's overall material ("objmat").
#pragma once

#include "core/shading/material_record.h"
#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// The material stream form shared by material plug-ins: a 7-bit mask, 64 meaning no
// material (nothing follows), else the colours and shininess its bits name.
class OverallMatBase {
 public:
  // Reads one material into record; false for the "no material" mask (record is then
  // empty). Stream errors pass through.
  static bool ReadOverallMaterial(BitStream& stream, MaterialRecord& record);
  // Writes record, or the "no material" mask for null.
  static void WriteOverallMaterial(BitStream& stream, const MaterialRecord* record);
};

// A length-prefixed header block holding one material: the object's material becomes a
// new record it owns, or none for mask 64 (a previous owned material is deleted). No
// footer (has-footer off; the code stays -2). Reader thread, before the mesh is visible;
// "unexpected eof" of a short block and MemErrorX pass through.
class OverallMatIPlugIn : public HeaderFooterPlugIn, public TransTarget, public OverallMatBase {
 public:
  explicit OverallMatIPlugIn(DuTrans* target = nullptr) noexcept : TransTarget(target) { has_footer_ = false; }

  void ReadHeaderBody(MemBitStream& body) override;
  void WriteHeaderBody(MemBitStream& body) override;
  const char* Name() override { return "objmat"; }
};

}  // namespace kor
