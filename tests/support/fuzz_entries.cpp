#include "tests/support/fuzz_entries.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/coders/arith_int_coder.h"
#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/coders/compr_coder.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/coders/huffman_coder.h"
#include "core/texture/image.h"
#include "core/texture/txt_cache.h"
#include "core/mesh/virt_dyna_res.h"
#include "core/coders/value_coder.h"
#include "reader/texture/jpeg_decoder.h"
#include "reader/container/kfi_file.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/texture/kfi_vtxt_plug.h"
#include "reader/reader_limits.h"
#include "tests/support/ring_checker.h"

namespace kor::test {

namespace {

// Pictures beyond this are left to the pixel cap's own tests: a fuzzer that decodes 16
// megapixels of nothing per input finds little and runs into its time limit.
constexpr int64_t kFuzzJpegPixels = int64_t(1024) * 1024;
// Most values a coder run decodes: a code whose bits have run out decodes forever.
constexpr int32_t kMaxDecodes = 4096;
// Level checks per object: a walk down to the base and back, checking rings at a few
// levels, so the cost stays linear in the records.
constexpr int32_t kLevelChecks = 8;

// Piece sizes taken from the data, so that a fuzzer can steer where pieces end.
class Pieces {
 public:
  Pieces(const uint8_t* data, size_t size) : state_(uint32_t(size) * 2654435761u + (size ? data[0] : 0u)) {}
  int32_t Next(int32_t max) {
    state_ = state_ * 1664525u + 1013904223u;
    const uint32_t r = state_ >> 8;
    // Mostly small pieces, sometimes large ones.
    return int32_t(r % 4 == 0 ? 1 + r % uint32_t(max) : 1 + r % 16u);
  }

 private:
  uint32_t state_;
};

// The object's mesh at its current record, then at a few levels down to its minimum and
// back at the top: every one must be drawable.
// UMF meshes close their fans with one-way links; history-block meshes keep mutual links
// and close boundaries with hole vertices. An object without a history may be either.
std::string CheckRingsOf(DuTrans* object, const DuTriang& mesh) {
  const VirtHistory* history = object->History();
  if (history && history->TypeTag() == VirtHistory::kUMFTag) return CheckRings(mesh, RingCheckOptions::UMF());
  const std::string problem = CheckRings(mesh, RingCheckOptions());
  if (problem.empty() || history) return problem;
  return CheckRings(mesh, RingCheckOptions::UMF()).empty() ? "" : problem;
}

std::string CheckObject(DuTrans* object, const char* what) {
  DuTriang* mesh = object->Triang();
  if (!mesh) return "";
  std::string problem = CheckRingsOf(object, *mesh);
  if (!problem.empty()) return std::string(what) + " at its last record: " + problem;
  const int32_t top = object->MaxRecord();
  const int32_t bottom = object->MinRecord();
  if (top <= bottom) return "";
  const int32_t step = std::max<int32_t>(1, (top - bottom) / kLevelChecks);
  for (int32_t k = top - step; k >= bottom; k -= step) {
    const int32_t reached = object->SetRecord(k);
    if (reached != k) return std::string(what) + ": cannot reach record " + std::to_string(k);
    problem = CheckRingsOf(object, *mesh);
    if (!problem.empty()) return std::string(what) + " at record " + std::to_string(k) + ": " + problem;
  }
  if (object->SetRecord(top) != top) return std::string(what) + ": cannot return to its last record";
  problem = CheckRingsOf(object, *mesh);
  if (!problem.empty()) return std::string(what) + " back at its last record: " + problem;
  return "";
}

// Every texture plug of the tree takes load steps, as the scheduler would give them.
void StepTextures(KFIGroupBase* group, TxtCacheAccess* lock, int depth) {
  if (!group || depth > limits::kNestingDepth) return;
  Array<KFIPlug*> children;
  group->GetAllChildren(children);
  for (KFIPlug* plug : children) {
    if (!plug) continue;
    if (auto* texture = dynamic_cast<KFIVtxtPlug*>(plug)) {
      for (int step = 0; step < 4; ++step) {
        if (lock) lock->Lock();
        texture->LoadStep();
        if (lock) lock->Unlock();
        if (texture->IsLoaded()) break;
      }
    } else if (auto* child = dynamic_cast<KFIGroupBase*>(plug)) {
      StepTextures(child, lock, depth + 1);
    }
  }
}

std::string Scene(const uint8_t* data, size_t size) {
  MemBitStream stream;
  stream.AttachMemory(data, 0, int64_t(size) * 8);
  TxtCache cache;
  Array<DuTrans*> finished, loading;
  std::string problem;
  {
    KFIHistFile file(&stream);  // every tag of the format is its own
    file.SetTextureCache(&cache);
    file.StartRead(false, true);
    file.WaitRead(false);
    StepTextures(file.GetRootGroup(), file.SceneLock(), 0);
    file.CollectScene(finished, loading);
    file.ReleaseScene();
    if (loading.Count() != 0) problem = "an object still loading after the read ended";
  }
  for (DuTrans* object : finished) {
    if (problem.empty()) problem = CheckObject(object, "scene object");
    delete object;
  }
  return problem;
}

std::string UMFBody(const uint8_t* data, size_t size) {
  // Bodies are bounded by their tag's 32-bit length field.
  const int64_t bits = std::min<int64_t>(int64_t(size) * 8, INT32_MAX);
  TxtCache cache;
  TxtCacheAccess access(&cache);
  KFIUMFPlugFactory factory(&access, nullptr);
  std::string problem;
  for (int pushed = 0; pushed < 2 && problem.empty(); ++pushed) {
    KFIFile file;
    RefPtr<KFIPlug> plug(factory.Create());
    auto* umf = dynamic_cast<KFIUMFPlugImpl*>(plug.Get());
    if (!umf) return "the umf factory made another plug";
    umf->SetTagInfo("umf", int32_t(bits));
    if (!pushed) {
      MemBitStream stream;
      stream.AttachMemory(data, 0, bits);
      stream.SetLimit(bits);
      try {
        umf->Read(stream, file);
      } catch (ErrorX&) {
      }
    } else {
      Pieces pieces(data, size);
      try {
        if (umf->BeginData(file)) {
          for (size_t at = 0; at < size_t(bits / 8);) {
            const size_t n = std::min(size_t(bits / 8) - at, size_t(pieces.Next(4096)));
            umf->PutData(data + at, int32_t(n));
            at += n;
          }
        }
      } catch (ErrorX&) {
      }
      umf->EndData();
    }
    // The scene walk drops a finished plug as soon as it has taken the object: the
    // object outlives its plug.
    std::unique_ptr<DuTrans> object(umf->TakeDuTrans(true));
    plug = nullptr;
    if (object) problem = CheckObject(object.get(), pushed ? "pushed object" : "read object");
  }
  return problem;
}

// ---- Coders ----------------------------------------------------------------------------

void DecodeArith(BitStream& stream, uint32_t options) {
  ArithIntDecoder decoder;
  decoder.SetAdaptive(options & 1u);
  if (options & 2u) decoder.SetFixedMin(int32_t(options >> 3 & 3u) - 2);
  if (options & 4u) decoder.SetFixedMax(int32_t(options >> 3 & 3u) + 2);
  decoder.Start(stream);
  // An adaptive update costs time in the alphabet's size; keep a run's work bounded.
  const int32_t decodes = std::min<int32_t>(kMaxDecodes, (1 << 22) / std::max<int32_t>(1, decoder.Model().Symbols()));
  for (int32_t i = 0; i < decodes && stream.BitsAvailable() > 0; ++i) {
    const int32_t v = (i & 3) == 3 ? decoder.DecodeBounded(stream, 1 + i % 37) : decoder.Decode(stream);
    if (v < decoder.Min() || (decoder.Max() > decoder.Min() && v >= decoder.Max())) {
      throw std::string("arithmetic decoder: value outside its range");
    }
    if (i % 97 == 96) decoder.Start(stream);  // the window carries over to the next sequence
  }
}

void DecodeValues(BitStream& stream) {
  ValueCoder coder;
  coder.ReadHeader(stream);
  for (int32_t i = 0; i < kMaxDecodes && stream.BitsAvailable() > 0; ++i) {
    const int32_t v = coder.Decode(stream);
    if (v < coder.Min() || v >= coder.Max()) throw std::string("value coder: value outside its range");
  }
}

void DecodeHuffman(BitStream& stream, bool is_unsigned) {
  HuffmanCoder coder(is_unsigned);
  coder.ReadHeader(stream);
  for (int32_t i = 0; i < kMaxDecodes && stream.BitsAvailable() > 0; ++i) {
    if (i % 61 == 60) coder.ReadHeader(stream);
    coder.Decode();
  }
}

void DecodeClasses(BitStream& stream) {
  ComprCoder coder;
  coder.ReadHeader(stream);
  const FVector a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  for (int32_t i = 0; i < kMaxDecodes && stream.BitsAvailable() > 0; ++i) {
    switch (i % 3) {
      case 0: coder.DecodeInt(); break;
      case 1: coder.DecodePredicted(a, b, c); break;
      default: coder.DecodeNormal(); break;
    }
  }
}

// Values from the data coded by the encoders must decode to themselves.
std::string RoundTrip(const uint8_t* data, size_t size, bool arith) {
  std::vector<int32_t> values;
  for (size_t i = 0; i + 1 < size && values.size() < 2048; i += 2) {
    // Small alphabets mostly, as the reader's coders see them; sometimes wide ones.
    const int32_t v = int32_t(int16_t(uint16_t(data[i] | data[i + 1] << 8)));
    // (Alphabets of tens of thousands of symbols cost the encoder's model seconds.)
    values.push_back(data[i] & 1 ? v % 2048 : v % 9);
  }
  MemBitStream out;
  out.Reset(BitStream::kWrite);
  if (arith) {
    ArithIntEncoder encoder;
    for (int32_t v : values) encoder.AddValue(v);
    try {
      encoder.Encode(out);
      for (size_t i = 0; i < values.size(); ++i) encoder.EmitValue(out);
    } catch (ErrorX&) {
      return "";  // an alphabet too wide for the 16-bit window: the encoder says so
    }
    out.Reset(BitStream::kRead);
    ArithIntDecoder decoder;
    decoder.Start(out);
    for (size_t i = 0; i < values.size(); ++i) {
      if (decoder.Decode(out) != values[i]) return "arithmetic coder: value " + std::to_string(i) + " differs";
    }
  } else {
    ValueCoder encoder;
    for (int32_t v : values) encoder.AddValue(v);
    encoder.WriteHeader(out, "fuzz");
    for (int32_t v : values) encoder.Encode(out, v);
    out.Reset(BitStream::kRead);
    ValueCoder decoder;
    decoder.ReadHeader(out);
    for (size_t i = 0; i < values.size(); ++i) {
      if (decoder.Decode(out) != values[i]) return "value coder: value " + std::to_string(i) + " differs";
    }
  }
  if (out.BitsAvailable() != 0) return "coder round trip: bits left over";
  return "";
}

std::string Coders(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  const uint32_t selector = data[0];
  ++data;
  --size;
  if ((selector & 7u) >= 6u) return RoundTrip(data, size, (selector & 7u) == 6u);
  MemBitStream stream;
  stream.AttachMemory(data, 0, int64_t(size) * 8);
  try {
    switch (selector & 7u) {
      case 0:
      case 1: DecodeArith(stream, selector >> 3); break;
      case 2: DecodeValues(stream); break;
      case 3: DecodeHuffman(stream, true); break;
      case 4: DecodeHuffman(stream, false); break;
      default: DecodeClasses(stream); break;
    }
  } catch (ErrorX&) {
  } catch (std::string& problem) {
    return problem;
  }
  // Normals of any index and bit count are either a direction or the documented refusal.
  if (size >= 5) {
    int32_t index;
    std::memcpy(&index, data, 4);
    try {
      NormalFromIndex(index, int32_t(data[4] % 40));
    } catch (ErrorX&) {
    }
  }
  return "";
}

// ---- JPEG ------------------------------------------------------------------------------

class SmallImages : public JpegImageCreator {
 public:
  Image* CreateImage(int32_t width, int32_t height, int32_t components) override {
    if (int64_t(width) * height > kFuzzJpegPixels) return nullptr;
    image_.reset(new Image(width, height, width * components, components));
    return image_.get();
  }

 private:
  std::unique_ptr<Image> image_;
};

std::string Jpeg(const uint8_t* data, size_t size) {
  const int32_t n = int32_t(std::min<size_t>(size, INT32_MAX));
  {
    JpegDecoder decoder;
    decoder.SetLimits(kFuzzJpegPixels, kJpegMaxLibraryMemory);
    Pieces pieces(data, size);
    try {
      decoder.Start(n);
      for (int32_t at = 0; at < n && !decoder.HasFailed();) {
        const int32_t piece = std::min(n - at, pieces.Next(2048));
        decoder.Feed(data + at, piece, at + piece == n);
        at += piece;
        int32_t w, h, c;
        if (!decoder.HasImage() && decoder.GetOutputInfo(&w, &h, &c)) {
          if (w < 1 || h < 1 || (c != 1 && c != 3) || int64_t(w) * h > kFuzzJpegPixels) {
            return "decoder: picture size outside its limits";
          }
          decoder.SetImage(new Image(w, h, w * c, c), true);
        }
        if (decoder.HasImage()) decoder.OutputPass();
      }
    } catch (ErrorX&) {
    }
    decoder.EndOfInput();
    if (decoder.HasImage()) decoder.OutputPass();
  }
  SmallImages creator;
  Image* image = DecodeJpegFromMemory(data, n, &creator);
  (void)image;  // the creator's own
  return "";
}

const FuzzEntry kEntries[] = {
    {"scene", FuzzScene}, {"umf", FuzzUMFBody}, {"coders", FuzzCoders}, {"jpeg", FuzzJpeg}, {nullptr, nullptr}};

}  // namespace

std::string FuzzScene(const uint8_t* data, size_t size) { return Scene(data, size); }
std::string FuzzUMFBody(const uint8_t* data, size_t size) { return UMFBody(data, size); }
std::string FuzzCoders(const uint8_t* data, size_t size) { return Coders(data, size); }
std::string FuzzJpeg(const uint8_t* data, size_t size) { return Jpeg(data, size); }

const FuzzEntry* FuzzEntries() { return kEntries; }

}  // namespace kor::test
