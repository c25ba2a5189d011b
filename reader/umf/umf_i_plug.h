// The reading side of UMF attribute plugs: the base every plug derives from, with the
// points at which the reader serves it, and the two common refinements (a plug that knows
// its object, and one whose header data is a length-prefixed block).
#pragma once

#include <cstdint>

#include "core/mesh/du_triang.h"

namespace kor {

class BitStream;
class DuTrans;
class UMFMeshBuilder;
struct UMFBaseHeader;
struct UMFRecordWork;

// A reader of one kind of attribute data in a UMF body. The reader calls each plug that
// the body's plug table lists, in table order, once per section: header, then per base
// vertex and per base face, base mesh, base done, then per record and final. Every call
// runs on the reader's thread with the object's mesh lock held. stream is the current
// chunk; a plug reads exactly its own bits (what it leaves unread or reads too much shifts
// every later field, which the reader reports as "Corrupt data" or a decode error).
// Errors are thrown as ErrorX and cost the whole tag; the object stays at its last
// complete record. The plug table owns the plugs it was given owned; the base does nothing
// in every section except ReadRecord.
class UMFIPlug {
 public:
  UMFIPlug() = default;
  UMFIPlug(const UMFIPlug&) = delete;
  UMFIPlug& operator=(const UMFIPlug&) = delete;
  virtual ~UMFIPlug();

  // Inside the header chunk, after the coder headers and before the mesh makes its pools:
  // the place to reserve per-face and per-vertex words (DuTriang::ReserveFaceData /
  // ReserveVertexData on builder.Mesh()).
  virtual void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  // After the base mesh (connectivity, vertex and face data) has been read.
  virtual void ReadBaseData(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header);
  // Right after every plug's ReadBaseData; reads nothing.
  virtual void BaseMeshDone(UMFMeshBuilder& builder, const UMFBaseHeader& header);
  // Data of one new vertex. parent is null for base vertices (and for a record's new split
  // vertex P and the extra vertices created before it); otherwise the split vertex P.
  virtual void ReadVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                          DuTriang::Vertex* vertex);
  // A record's new face, announced for every new face before the first ReadFace.
  virtual void OnNewFace(UMFMeshBuilder& builder, DuTriang::Face* face);
  // Data of one new face (base faces in face order; a record's new faces in creation order).
  virtual void ReadFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face);
  // At the end of every refinement record. The base distributes the record: new vertices
  // in increasing id order (extra vertices below P's id and, when new, P without a parent;
  // the remaining extra vertices and V with P as parent), then OnNewFace for every new
  // face, then ReadFace for every new face. Plugs that store per-record data (payloads,
  // swap lists) override it and may write work's payload and swap fields.
  virtual void ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work);
  // The record's new vertices in the order ReadRecord reads them: read(parent, vertex) for
  // each (parent null for the extra vertices below a new P's id and for P). For plugs that
  // read only vertices and override ReadRecord to skip the faces.
  template <typename Work, typename Read>
  static void ForEachRecordVertex(const Work& work, Read&& read) {
    DuTriang::Vertex* p = work.p;
    int32_t i = 0;
    const int32_t extras = work.extraVertices.Count();
    if (work.pIsNew && p) {
      for (; i < extras && work.extraVertices[i]->id < p->id; ++i) read(nullptr, work.extraVertices[i]);
      read(nullptr, p);
    }
    for (; i < extras; ++i) read(p, work.extraVertices[i]);
    if (work.v) read(p, work.v);
  }
  // In the final chunk.
  virtual void ReadFinal(BitStream& stream);
  // A description for statistics ("No Description" here). Never null.
  virtual const char* Name() const;
};

// A plug that writes into its object (a DuTrans). The factories give it the object before
// registering it; the object is not owned and outlives the plug's reading.
class UMFICommonPlug : public UMFIPlug {
 public:
  // A null object throws ErrorX("Unknown", "no obj") and keeps the previous one.
  virtual void SetObject(DuTrans* object);
  DuTrans* Object() const noexcept { return object_; }

 protected:
  DuTrans* object_ = nullptr;
};

// A plug whose header data is one length-prefixed block (a universal integer n, then n
// bits), so that readers without the plug can skip it (skip code -8). ReadHeader takes the
// block and hands it to ReadBody; the bits ReadBody leaves unread are dropped with the
// block, and ReadBody cannot read past it (BitStreamX("unexpected eof")). A length beyond
// what remains of the chunk throws ("UMF Reader", "File is corrupt") before anything is
// allocated.
class UMFISkippableHeaderPlug : public UMFICommonPlug {
 public:
  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  // The header block. block is a memory stream over exactly the block's bits.
  virtual void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header);
};

}  // namespace kor
