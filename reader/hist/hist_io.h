// The reader of one history block: a progressive mesh as a base mesh and vertex splits,
// with the data of any number of attribute plug-ins interleaved.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/base/str_hash_map.h"
#include "reader/hist/hist_io_plug_in.h"
#include "reader/hist/hist_io_x.h"

namespace kor {

class BitStream;
class DuHistory;
class HistMainPlugIn;
class HistObject;

// Reads one history block from a stream into a HistObject: the base mesh is handed to the
// object as soon as it is complete, every split is applied under the object lock as soon as
// it has been read, so the object can be drawn while the block arrives. The block swallows
// its own errors: Read returns normally on damaged or truncated data, and the object keeps
// what was handed over (the base mesh and the splits applied before the error, with a
// working history). Only allocation failures before the block starts pass out. Counts from
// the stream are checked against what the data can describe before anything is allocated,
// and the block never reads past the stream's limit (the end of its tag's body).
// Plug-ins are not owned. One block per reader, on the reader thread.
class HistIO {
 public:
  // Creates and owns the "histio" handler. MemErrorX.
  HistIO();
  HistIO(const HistIO&) = delete;
  HistIO& operator=(const HistIO&) = delete;
  ~HistIO();

  // Registers plug_in (not owned) under name, or under its Name() when name is null; a
  // later registration under the same name replaces the earlier. MemErrorX.
  void Register(HistIOPlugIn* plug_in, const char* name = nullptr);
  // Reads one block (see the class comment).
  void Read(BitStream& stream, HistObject* object);

  // State while a block is read, for plug-ins' End.
  BitStream* Stream() const noexcept { return stream_; }
  HistObject* Object() const noexcept { return object_; }
  uint32_t Flags() const noexcept { return flags_; }
  // Non-hole vertices in the mesh so far.
  int32_t Vertices() const noexcept { return vertices_; }
  // True when an error ended the record loop of the last block.
  bool ErrorEnded() const noexcept { return error_ended_ != 0; }
  // The first error the last block swallowed, for diagnostics (tools, tests); null when
  // the block read without one.
  const ErrorX* LastError() const noexcept { return has_error_ ? &error_ : nullptr; }
  // The plug-in of table entry i (null for an unknown name) of the last block.
  const Array<HistIOPlugIn*>& Table() const noexcept { return table_; }

 private:
  struct State;
  void ReadBlock(State& state);
  void ReadBody(State& state);
  void ReadTable(State& state, int32_t vertices, int32_t records, int32_t faces);
  void ReadBaseMesh(State& state, int32_t v, int32_t f, int32_t h, int32_t hf);
  void ReadRecords(State& state, int32_t records);
  void Finish(State& state);
  void KeepError(const ErrorX& error) noexcept;

  Array<HistIOPlugIn*> table_;
  Array<int32_t> vertex_codes_;
  Array<int32_t> record_codes_;
  Array<int32_t> face_codes_;
  Array<int32_t> footer_codes_;
  StrHashMap<HistIOPlugIn*> plug_ins_;
  StrHashMap<HistMainPlugIn*> handlers_;
  BitStream* stream_ = nullptr;
  uint32_t flags_ = 0;
  int32_t vertices_ = 0;
  int32_t error_ended_ = 0;
  HistObject* object_ = nullptr;
  HistMainPlugIn* handler_ = nullptr;
  HistMainPlugIn* own_handler_ = nullptr;
  bool own_handler_owned_ = false;
  ErrorX error_{nullptr};
  bool has_error_ = false;
};

}  // namespace kor
