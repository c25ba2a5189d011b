// The writing side of UMF attribute plugs: the mirror of the reading plugs, used by
// writers of UMF bodies (the system itself writes none; test writers do).
#pragma once

#include <cstdint>

#include "core/mesh/du_triang.h"

namespace kor {

class BitStream;
class DuTrans;
class UMFMeshBuilder;
struct UMFBaseHeader;
struct UMFRecordWork;

// What a writer asks its plug factories for. No writer of the system defines more; a
// writer that needs other choices adds them here.
struct UMFWriterOptions {
  // Handed to every new common writing plug as its second option flag (SetOptionB).
  bool optionB = false;
};

// Writes one kind of attribute data at the same sections, and in the same order, as its
// reading plug reads it. Each section's write appends to stream (write mode); the base writes
// nothing except through WriteRecord, which distributes a record as UMFIPlug::ReadRecord
// does. The skip codes say how a reader without this plug skips each section (see
// UMFIPlugs::Skip); they are stored only when IsSkippable. One thread; errors are the
// writer's own (ErrorX) and nothing here reads untrusted input.
class UMFOPlug {
 public:
  UMFOPlug() = default;
  UMFOPlug(const UMFOPlug&) = delete;
  UMFOPlug& operator=(const UMFOPlug&) = delete;
  virtual ~UMFOPlug();

  // Skip codes (0 each here): -8 length-prefixed block, -7 4-bit-width block, -6 one
  // universal integer, -5 to -1 nothing, k >= 0 exactly k bits.
  virtual int32_t HeaderSkipCode() const;
  virtual int32_t BaseMeshSkipCode() const;
  virtual int32_t VertexSkipCode() const;
  virtual int32_t FaceSkipCode() const;
  virtual int32_t RecordSkipCode() const;
  virtual int32_t FinalSkipCode() const;
  // true here: the writer stores the six skip codes with the plug's name.
  virtual bool IsSkippable() const;
  virtual void SetOptionA(bool on);

  virtual void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  virtual void WriteBaseMesh(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  virtual void WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                           DuTriang::Vertex* vertex);
  virtual void WriteFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face);
  // The vertices of the record in the reading side's order (extra vertices below P's id
  // and a new P without parent, the rest and V with P as parent), then every new face.
  virtual void WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work);
  virtual void WriteFinal(BitStream& stream);
};

// A writing plug of one object, with two option flags. Not skippable unless a subclass
// says so.
class UMFOCommonPlug : public UMFOPlug {
 public:
  bool IsSkippable() const override;
  void SetOptionA(bool on) override;
  virtual void SetOptionB(bool on);
  // A null object throws ErrorX("Unknown", "no obj") and keeps the previous one. Not owned.
  virtual void SetObject(DuTrans* object);

  DuTrans* Object() const noexcept { return object_; }
  bool OptionA() const noexcept { return option_a_; }
  bool OptionB() const noexcept { return option_b_; }

 protected:
  DuTrans* object_ = nullptr;
  bool option_a_ = false;
  bool option_b_ = false;
};

// A common writing plug whose header data is one length-prefixed block: WriteBody writes
// into a private stream, which then goes out as its bit count (universal integer) and its
// bits (WriteNestedBlock). Its header skip code is -8.
class UMFOSkippableHeaderPlug : public UMFOCommonPlug {
 public:
  int32_t HeaderSkipCode() const override;
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  virtual void WriteBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header);
};

// Writes the 5 low bits of value into stream (write mode), growing it as needed.
void WriteBits5(BitStream& stream, uint32_t value);

}  // namespace kor
