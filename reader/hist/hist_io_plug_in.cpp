/*
 * Supplies the short integer coding, the stepping over of sections by size code, and the
 * do-nothing defaults that attribute plug-ins inherit. For plug-ins with only a header or footer,
 * a section is lifted whole into a memory stream before its body method runs, so a body that stops
 * early still leaves the outer stream at the end of the section. Writing goes the other way: the
 * body is filled first, then nested into the outer stream.
 */
#include "reader/hist/hist_io_plug_in.h"

#include "core/stream/bit_ops.h"
#include "core/stream/bit_stream.h"

namespace kor {

uint32_t ReadShortUInt(BitStream& stream) {
  const uint32_t w = stream.ReadBits(4);
  // Width 0 has no leading one bit to restore, and w - 1 would wrap to an out-of-range shift
  // below.
  if (w == 0) return 0;
  // The leading one bit is implied by the width: 5 is stored as w = 3 and the two bits 01, giving
  // 4 | 1 = 5.
  return (uint32_t(1) << (w - 1)) | stream.ReadBits(int(w - 1));
}

void WriteShortUInt(BitStream& stream, uint32_t value) {
  // Four bits hold a width of at most 15, which makes 32767 the largest value that can be coded.
  if (value >= (uint32_t(1) << 15)) throw BitStreamX("WriteShortUInt: Invalid parameter");
  const int w = BitLength(value);
  stream.WriteBits(uint32_t(w), 4);
  // The values 0 and 1 are told by their widths alone, so no bits follow for them.
  if (w > 1) stream.WriteBits(value & ((uint32_t(1) << (w - 1)) - 1), w - 1);
}

void SkipHistSection(BitStream& stream, int32_t code) {
  if (code >= 0) {
    stream.Skip(code);
  } else if (code == kHistCodeBlock) {
    stream.Skip(stream.ReadUInt());
  } else if (code == kHistCodeUInt) {
    stream.ReadUInt();
  } else if (code == kHistCodeShortUInt) {
    ReadShortUInt(stream);
  } else {
    // kHistCodeOpaque ends here too, so an unknown plug-in with an opaque section stops the read
    // instead of being passed over.
    throw HistIOX("bad skip length");
  }
}

HistIOPlugIn::~HistIOPlugIn() = default;
int32_t HistIOPlugIn::VertexDataSize() { return 0; }
void HistIOPlugIn::SetVertexDataOffset(int32_t) {}
int32_t HistIOPlugIn::FaceDataSize() { return 0; }
void HistIOPlugIn::SetFaceDataOffset(int32_t) {}
void HistIOPlugIn::ReadVertex(BitStream&, DuTriang::Vertex*) {}
void HistIOPlugIn::WriteVertex(BitStream&, DuTriang::Vertex*) {}
int32_t HistIOPlugIn::VertexCode() { return kHistCodeOpaque; }
void HistIOPlugIn::WriteRecord(BitStream&, const HistSplit&) {}
int32_t HistIOPlugIn::RecordCode() { return kHistCodeOpaque; }
void HistIOPlugIn::ReadFace(BitStream&, DuTriang::Face*) {}
void HistIOPlugIn::WriteFace(BitStream&, DuTriang::Face*) {}
int32_t HistIOPlugIn::FaceCode() { return kHistCodeOpaque; }
void HistIOPlugIn::ReadHeader(BitStream&, int32_t, int32_t, int32_t) {}
void HistIOPlugIn::WriteHeader(BitStream&, int32_t, int32_t, int32_t) {}
int32_t HistIOPlugIn::HeaderCode() { return 0; }
void HistIOPlugIn::ReadFooter(BitStream&) {}
void HistIOPlugIn::WriteFooter(BitStream&) {}
int32_t HistIOPlugIn::FooterCode() { return 0; }
void HistIOPlugIn::End(HistIO&, int32_t) {}
void HistIOPlugIn::Begin(DuTriang*) {}
void HistIOPlugIn::ReadRecord(BitStream&, const HistSplit&) {}
void HistIOPlugIn::ApplyRecord(const HistSplit&) {}
const char* HistIOPlugIn::Name() { return nullptr; }
void HistIOPlugIn::SetHistory(DuHistory*) {}

void HeaderFooterPlugIn::ReadHeader(BitStream& stream, int32_t, int32_t, int32_t) {
  if (has_header_) ReadBlock(stream, false);
}
void HeaderFooterPlugIn::WriteHeader(BitStream& stream, int32_t, int32_t, int32_t) {
  if (has_header_) WriteBlock(stream, false);
}
void HeaderFooterPlugIn::ReadFooter(BitStream& stream) {
  if (has_footer_) ReadBlock(stream, true);
}
void HeaderFooterPlugIn::WriteFooter(BitStream& stream) {
  if (has_footer_) WriteBlock(stream, true);
}
void HeaderFooterPlugIn::ReadHeaderBody(MemBitStream&) {}
void HeaderFooterPlugIn::WriteHeaderBody(MemBitStream&) {}
void HeaderFooterPlugIn::ReadFooterBody(MemBitStream&) {}
void HeaderFooterPlugIn::WriteFooterBody(MemBitStream&) {}

void HeaderFooterPlugIn::ReadBlock(BitStream& stream, bool footer) {
  const int64_t n = stream.ReadUInt();
  const int64_t left = stream.Limit() == BitStream::kNoLimit ? BitStream::kNoLimit : stream.Limit() - stream.Position();
  if (n >= left) throw BitStreamX("bad bitstream length");
  // Fetch the bits before sizing the body: a pipe stream grows only as data arrives, so
  // the length alone cannot make us allocate.
  stream.Provide(n);
  MemBitStream body(1023);
  body.Reset(BitStream::kWrite);
  uint8_t* bytes = nullptr;
  int shift = 0;
  body.ReserveBits(n, &bytes, &shift);
  stream.Get(bytes, shift, n);
  body.Reset(BitStream::kRead);
  if (footer) {
    ReadFooterBody(body);
  } else {
    ReadHeaderBody(body);
  }
}

void HeaderFooterPlugIn::WriteBlock(BitStream& stream, bool footer) {
  // The length stands ahead of the bits but is known only once the body is finished, so the
  // section is built in memory first.
  MemBitStream body(1023);
  body.Reset(BitStream::kWrite);
  if (footer) {
    WriteFooterBody(body);
  } else {
    WriteHeaderBody(body);
  }
  WriteNestedBlock(body, stream);
}

}  // namespace kor
