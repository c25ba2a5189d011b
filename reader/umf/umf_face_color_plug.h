// The face-colour attribute plug of UMF bodies ("fc"): reading and writing plugs and
// their factory.
#pragma once

#include <cstdint>
#include <memory>

#include "core/coders/arith_int_coder.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

// Reads one packed colour per face (red, red - green, red - blue, each with its own
// adaptive decoder) into a 32-bit word that it reserves in every face record of the mesh;
// the object remembers the offset. Reader thread, under the mesh lock. A mesh whose pools
// already exist refuses the reservation with the mesh's ErrorX; decoder and stream errors
// pass through. Without an object, colours are decoded and dropped.
class UMFIFaceColorPlug : public UMFICommonPlug {
 public:
  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) override;
  const char* Name() const override;

  // The colour word from the three decoded values, in 32-bit wrap-around arithmetic.
  static uint32_t ColorWord(int32_t d0, int32_t d1, int32_t d2) noexcept;

 private:
  ArithIntDecoder decoders_[3];
  int32_t offset_ = 0;
};

// Writes the face colours of an object that has them (faceColorOffset not 0). Two passes:
// while collecting it gathers the three values of every face it is shown (each
// collecting pass starts a body with fresh coders); then it writes the coders' headers
// and the values. A write pass without a collecting one throws ErrorX("UMFOFaceColorPlug",
// "no collecting pass"). One thread; the writer's own errors.
class UMFOFaceColorPlug : public UMFOCommonPlug, public UMFOTwoPassPlug {
 public:

  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) override;

  // red, red - green, red - blue of a colour word.
  static void Split(uint32_t color, int32_t values[3]) noexcept;

 private:
  std::unique_ptr<ArithIntEncoder> encoders_[3];
};

// Makes "fc" for every object. Stateless.
class UMFFaceColorFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
  // "fc" for an object with face colours.
  void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) override;
};

}  // namespace kor
