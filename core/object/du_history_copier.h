// Copying a classic vertex-split history along with the mesh object it belongs to.
#pragma once

#include "core/mesh/virt_dyna_res.h"

namespace kor {

// Copies a DuHistory onto the destination object's mesh through the face map: the bits
// (cursor and fill), the current record, the quality curve and every record translated
// to the destination face of the same id. The destination mesh must hold the faces of
// the present level and of every record; a record whose faces are missing from the map,
// or whose two faces are not chained there, leaves the destination without a history.
class DuHistoryCopier : public VirtHistoryCopier {
 public:
  void Copy(const HistoryCopyContext& context) override;
};

}  // namespace kor
