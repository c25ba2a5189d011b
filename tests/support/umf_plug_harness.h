// Round trips of UMF attribute plugs without a whole body: the records of a generated
// scenario are replayed on fresh meshes, and at each of the reader's points a side (the
// writing plugs, or the reading plugs under test) is served with one shared bit stream.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
class UMFIPlug;
class UMFOPlugList;
namespace test {

// A base mesh and records that the record decoder accepts on it, with the header that
// describes them (full counts = the counts after the last record).
struct UMFPlugScenario {
  IndexedMesh base;
  UMFBaseHeader header;
  std::vector<UMFScript> records;
};

// Decodes records records on a mirror of base through a seeded recording reader; the ones
// the decoder refuses are left out.
UMFPlugScenario GenerateUMFScenario(const IndexedMesh& base, int32_t records, uint64_t seed,
                                    UMFRecordPolicy policy = UMFRecordPolicy());

// What happens at each point where the reader serves its plugs; unset entries do nothing.
struct UMFPlugSide {
  // After Init (and the history) and before the pools: the header section.
  std::function<void(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&)> header;
  std::function<void(BitStream&, UMFMeshBuilder&, DuTriang::Vertex*)> vertex;
  std::function<void(BitStream&, UMFMeshBuilder&, DuTriang::Face*)> face;
  // The base-mesh section and the base-done hook.
  std::function<void(BitStream&, UMFMeshBuilder&, const UMFBaseHeader&)> baseMesh;
  // At the end of record r (0-based), inside the decoder's EndRecord.
  std::function<void(BitStream&, UMFMeshBuilder&, UMFRecordWork&, int32_t)> record;
  // After record r has been decoded and stored.
  std::function<void(UMFMeshBuilder&, int32_t)> afterRecord;
  std::function<void(BitStream&)> final;
};

// Replays the scenario on builder (re-initialised) in the reader's order: history, header
// section, pools, base mesh with its vertex and face sections, base-mesh section, then
// every record and the final section. Decoder errors pass through (the record is taken
// back as in the reader).
void RunUMFPlugSide(const UMFPlugScenario& scenario, UMFMeshBuilder& builder, BitStream& stream, UMFPlugSide& side);

// The writing plugs of list as a side; sections go to the list in table order.
UMFPlugSide WriterSide(UMFOPlugList& list);
// Switches every two-pass writing plug of list.
void SetCollecting(UMFOPlugList& list, bool on);
// The reading plugs, in table order, as a side.
UMFPlugSide ReaderSide(const std::vector<UMFIPlug*>& plugs);

// Writes the scenario's plug data with list (two passes) and returns the stream, switched
// to reading. before (optional) runs first on every side, e.g. to reserve data.
void WriteUMFPlugData(const UMFPlugScenario& scenario, UMFMeshBuilder& mirror, UMFOPlugList& list,
                      MemBitStream& out, const std::function<void(UMFPlugSide&)>& extend = nullptr);

}  // namespace test
}  // namespace kor
