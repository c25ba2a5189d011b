/*
 * Packs and unpacks per-face colours as red and its differences from green and blue, so a round
 * trip restores the low 24 bits. The reader starts three decoders in the header, then decodes
 * three values per face into a reserved word. The writer mirrors this in two passes: the first
 * fills the encoders, the second sends their headers and then the values, in the same coder order.
 */
#include "reader/umf/umf_face_color_plug.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_o_plug_list.h"

namespace kor {

const char* UMFIFaceColorPlug::Name() const { return "Face Color Plugin"; }

// Inverse of Split: values 96, 32, 64 give green 96 - 32 = 64 and blue 96 - 64 = 32, so the word
// is 0x00204060. Unsigned arithmetic keeps the subtractions defined for extreme decoded values.
uint32_t UMFIFaceColorPlug::ColorWord(int32_t d0, int32_t d1, int32_t d2) noexcept {
  const uint32_t r = uint32_t(d0);
  return r | ((r - uint32_t(d1)) << 8) | ((r - uint32_t(d2)) << 16);
}

void UMFIFaceColorPlug::ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader&) {
  offset_ = 0;
  if (object_) {
    offset_ = builder.Mesh()->ReserveFaceData(4);
    object_->SetFaceColorOffset(offset_);
  }
  // The coder headers are in the stream even when there is no object, so the decoders start
  // regardless.
  for (ArithIntDecoder& d : decoders_) d.Start(stream);
}

void UMFIFaceColorPlug::ReadFace(BitStream& stream, UMFMeshBuilder&, DuTriang::Face* face) {
  // All three values are decoded before the target is tested, which keeps the stream in step when
  // the colour is dropped.
  const int32_t d0 = decoders_[0].Decode(stream);
  const int32_t d1 = decoders_[1].Decode(stream);
  const int32_t d2 = decoders_[2].Decode(stream);
  // The word belongs to this plug's reservation, not to whatever the object says later.
  if (offset_ && face) *static_cast<uint32_t*>(DuTriang::FaceData(face, offset_)) = ColorWord(d0, d1, d2);
}

void UMFOFaceColorPlug::Split(uint32_t color, int32_t values[3]) noexcept {
  const int32_t r = int32_t(color & 0xFFu);
  values[0] = r;
  values[1] = r - int32_t((color >> 8) & 0xFFu);
  values[2] = r - int32_t((color >> 16) & 0xFFu);
}

void UMFOFaceColorPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  for (std::unique_ptr<ArithIntEncoder>& e : encoders_) {
    if (collecting_) {
      // A new body: the coders' registers carry over between sequences, the reader's
      // fresh decoders' do not.
      e = std::make_unique<ArithIntEncoder>();
    } else {
      if (!e) throw ErrorX("UMFOFaceColorPlug", "no collecting pass", false);
      e->Encode(stream);
    }
  }
}

void UMFOFaceColorPlug::WriteFace(BitStream& stream, UMFMeshBuilder&, DuTriang::Face* face) {
  if (!object_ || !object_->FaceColorOffset() || !face) throw ErrorX("Unknown", "no face colours", false);
  int32_t values[3];
  Split(*static_cast<const uint32_t*>(DuTriang::FaceData(face, object_->FaceColorOffset())), values);
  for (int i = 0; i < 3; ++i) {
    ArithIntEncoder* e = encoders_[i].get();
    if (!e) throw ErrorX("UMFOFaceColorPlug", "no collecting pass", false);
    if (collecting_) {
      e->AddValue(values[i]);
    } else {
      // EmitValue is given no value: it relies on the collecting pass, so both passes must visit
      // the same faces in the same order.
      e->EmitValue(stream);
    }
  }
}

void UMFFaceColorFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  UMFIFaceColorPlug* reader = new UMFIFaceColorPlug();
  try {
    reader->SetObject(object);
  } catch (...) {
    // SetObject throws on a null object while the reader is still owned here; from RegisterPlug
    // on, the table owns it.
    delete reader;
    throw;
  }
  plug.RegisterPlug(reader, "fc", true);
}

void UMFFaceColorFactory::CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) {
  if (!object || !object->FaceColorOffset()) return;
  UMFOFaceColorPlug* writer = new UMFOFaceColorPlug();
  writer->SetOptionB(options.optionB);
  writer->SetObject(object);
  list.Add(writer, "fc", true);
}

}  // namespace kor
