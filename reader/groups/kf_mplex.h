// The multiplexers that decide which sub-stream of an interleaved group gets the next piece.
#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace kor {

// What a multiplexer needs to know of a sub-stream: how far along it is. Implemented by
// the reader's sub-stream context and by a writer that lays out the same pieces.
class KFParContext {
 public:
  virtual ~KFParContext() = default;
  // The fraction of the sub-stream delivered so far (0 / 0 gives a NaN, which never
  // compares as smaller, so an empty sub-stream never jumps the queue).
  virtual double Progress() const = 0;
  // Bytes of the sub-stream still to deliver.
  virtual int32_t Remaining() const = 0;
};

// Chooses the sub-stream that receives the next piece of an interleaved body. The writer
// of a body must make its pieces in the very order these classes give, so their tie rules
// are part of the format. A multiplexer does not own its contexts; one thread uses it.
// Add and Advance may throw MemErrorX; Current on an empty multiplexer returns null.
class KFMplex {
 public:
  virtual ~KFMplex() = default;
  virtual void Add(KFParContext* context) = 0;
  virtual KFParContext* Current() const = 0;
  virtual bool IsEmpty() const = 0;
  // Called after the current context has received its piece: an exhausted context leaves.
  virtual void Advance() = 0;
};

// Round robin: one piece for each context in turn, in the order they were added; an
// exhausted context drops out and the next one takes its place. Exhausted places are
// compacted once per round, so a group of many sub-streams costs O(1) per piece.
class KFMplexNonStretch : public KFMplex {
 public:
  void Add(KFParContext* context) override;
  KFParContext* Current() const override;
  bool IsEmpty() const override { return live_ == 0; }
  void Advance() override;

 private:
  void Compact();

  Array<KFParContext*> contexts_;  // null = exhausted, dropped at the next wrap
  int32_t live_ = 0;
  int32_t current_ = 0;
};

// The context with the smallest fraction delivered gets the next piece, so sub-streams of
// different lengths finish at about the same time. A binary min-heap on the fraction taken
// as a float; only strictly smaller keys move, so equal fractions keep their places.
class KFMplexStretch : public KFMplex {
 public:
  KFMplexStretch();
  ~KFMplexStretch() override;
  KFMplexStretch(const KFMplexStretch&) = delete;
  KFMplexStretch& operator=(const KFMplexStretch&) = delete;

  void Add(KFParContext* context) override;
  KFParContext* Current() const override;
  bool IsEmpty() const override { return heap_.Empty(); }
  void Advance() override;

 protected:
  struct Record {
    float key;
    int32_t sequence;
    int32_t index;
    KFParContext* context;
  };
  // Whether a goes before b: here the key alone.
  virtual bool Before(const Record& a, const Record& b) const { return a.key < b.key; }
  // The key a record gets when its context has received a piece.
  virtual float KeyOf(const KFParContext* context) const { return float(context->Progress()); }

 private:
  void SiftUp(int32_t i);
  void SiftDown(int32_t i);
  void Place(Record* record, int32_t i) {
    heap_[i] = record;
    record->index = i;
  }

  Array<Record*> heap_;  // each record owned
};

// Whole sub-streams, one after the other: every record keeps the key pair (0, 0), so the
// root stays current until it is exhausted and each removal brings the last record to the
// root. Contexts c0 ... cN-1 are delivered in the order c0, cN-1, cN-2, ..., c1.
class KFMplexStretch2 : public KFMplexStretch {
 protected:
  bool Before(const Record& a, const Record& b) const override {
    return a.key < b.key || (!(b.key < a.key) && a.sequence < b.sequence);
  }
  float KeyOf(const KFParContext*) const override { return 0.0f; }
};

}  // namespace kor
