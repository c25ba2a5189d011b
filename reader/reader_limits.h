// The reader's limits on hostile streams, in one place. Each limit is defined next to the
// code that enforces it; this header only names them together and pins their values, so
// that a change to one of them is a deliberate change here too (and in the README's
// "Reader limits"). What a stream beyond a limit gets is the error listed with the limit;
// the error costs its tag only unless said otherwise.
#pragma once

#include <cstdint>

#include "core/base/memory_budget.h"
#include "core/coders/freq_model.h"
#include "core/coders/huffman_coder.h"
#include "core/texture/txt_cache.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/coders/value_coder.h"
#include "reader/texture/jpeg_decoder.h"
#include "reader/container/kfi_file.h"
#include "reader/groups/kfi_par_context.h"
#include "reader/umf/umf_compr_reader_impl.h"

namespace kor::limits {

// ---- Memory -------------------------------------------------------------------------
// Bytes that one scene read may hold at once (the host may set another limit, see
// KFIHistFile::SetMemoryLimit): meshes and their pools, coder models, histories, builder
// tables, textures and JPEG decoders, group contexts and per-object bookkeeping are
// charged to it. A charge beyond it: ("Reader", "Not enough memory"); the tag is lost,
// what was read before stays.
constexpr int64_t kReadMemory = kDefaultReadBudget;

// ---- Container ------------------------------------------------------------------------
// Tag names: 1 to kMaxTagNameLength bytes, ("ReadString", "invalid string length").
constexpr uint32_t kTagNameBytes = kMaxTagNameLength;
// Tag bodies nested inside each other on one thread (groups in groups):
// ("ReadBody", "Tags nested too deeply").
constexpr int kNestingDepth = kMaxTagDepth;
// Reader threads of the sub-streams of all multiplexed and parallel groups at once; the
// sub-streams beyond them are read in memory when their group ends.
constexpr int32_t kGroupThreads = kMaxSubStreamThreads;

// ---- Mesh objects ("umf") -------------------------------------------------------------
// Vertices and faces of one object, whatever its header announces: ("UMF Reader", "File
// is corrupt"). Every record adds one vertex, so the records of an object are bounded
// by the vertex limit too (a header with more records than full vertices is corrupt).
constexpr int32_t kObjectVertices = UMFComprReaderImpl::kMaxVertices;
constexpr int32_t kObjectFaces = UMFComprReaderImpl::kMaxFaces;
constexpr int32_t kObjectRecords = kObjectVertices;
// The header's full counts are no limit: records that make more are read on, up to the
// two above. A record's extra vertices: at most the bits its data has left
// (UMFComprReader::BitsLeft, the chunk's unread bits and the decoders' read-ahead), else
// ("UMF Reader", "File is corrupt").
constexpr int64_t kDecoderReadAheadBits = 16 * int64_t(UMFComprReaderImpl::kDecoderCount);
// Steps round the vertices' rings that an object's records take together (palettes,
// positions, fan cuts, flips): the floor plus so many per record; the record beyond:
// ("UMF Reader", "File is corrupt").
constexpr int64_t kObjectRingWork = UMFHistory::kRingWorkFloor;
constexpr int64_t kObjectRingWorkEachRecord = UMFHistory::kRingWorkPerRecord;

// ---- Coders ---------------------------------------------------------------------------
// Symbols of an arithmetic coder's alphabet: ("UMF Reader", "File is corrupt").
constexpr int32_t kCoderSymbols = FreqModel::kMaxSymbols;
// Split-tree nodes of a value coder: ("UMF Reader", "File is corrupt").
constexpr int32_t kValueCoderNodes = ValueCoder::kMaxNodes;
// Tree nodes of a Huffman coder: BitStreamX("huffman coder: bad tree").
constexpr int32_t kHuffmanNodes = HuffmanCoder::kMaxNodes;

// ---- Textures -------------------------------------------------------------------------
// Pixels of one JPEG picture: ErrorX("Unknown", "JPEG: image is too large").
constexpr int64_t kTexturePixels = kJpegMaxPixels;
// Memory the JPEG library may take for one picture (not the picture itself).
constexpr int64_t kJpegLibraryBytes = kJpegMaxLibraryMemory;
// Scans of one JPEG: ErrorX("Unknown", "JPEG: too many scans").
constexpr int32_t kJpegScans = kJpegMaxScans;
// Blocks of all scans of one JPEG so far: the floor plus so many per byte received; the
// scan beyond: ErrorX("Unknown", "JPEG: too many scans").
constexpr int64_t kJpegScanBlocks = kJpegScanBlocksFloor;
constexpr int64_t kJpegScanBlocksEachByte = kJpegScanBlocksPerByte;
// Texture ids run from 0 to kTextureIds - 1: ErrorX("TxtCache", "texture id out of range").
constexpr int32_t kTextureIds = kTxtIdLimit;

// The values as documented in the README; change both together.
static_assert(kReadMemory == (int64_t(4) << 30), "read budget changed: update the README's reader limits");
static_assert(kTagNameBytes == 255, "tag-name limit changed: update the README's reader limits");
static_assert(kNestingDepth == 100, "nesting limit changed: update the README's reader limits");
static_assert(kGroupThreads == 64, "group thread limit changed: update the README's reader limits");
static_assert(kObjectVertices == (1 << 23) && kObjectFaces == (1 << 24),
              "mesh limits changed: update the README's reader limits");
static_assert(UMFMeshBuilder::kMaxVertices == kObjectVertices && UMFMeshBuilder::kMaxFaces == kObjectFaces &&
                  UMFHistory::kMaxVertices == kObjectVertices && UMFHistory::kMaxFaces == kObjectFaces,
              "the builder, the history and the reader must agree on the mesh limits");
static_assert(kObjectRingWork == (int64_t(1) << 24) && kObjectRingWorkEachRecord == 512,
              "ring work limit changed: update the README's reader limits");
static_assert(kCoderSymbols == (1 << 20) && kValueCoderNodes == (1 << 20) && kHuffmanNodes == (1 << 17),
              "coder limits changed: update the README's reader limits");
static_assert(kTexturePixels == int64_t(4096) * 4096 && kJpegLibraryBytes == (int64_t(192) << 20) &&
                  kJpegScans == 500 && kJpegScanBlocks == (int64_t(1) << 22) && kJpegScanBlocksEachByte == 64,
              "JPEG limits changed: update the README's reader limits");
static_assert(kDecoderReadAheadBits == 176, "extra-vertex bound changed: update the README's reader limits");
static_assert(kTextureIds == 65536, "texture id limit changed: update the README's reader limits");

}  // namespace kor::limits
