#include "reader/container/kfi_plug.h"

#include <cstring>
#include <utility>

namespace kor {

void KFPlug::SetName(const char* name, bool copy) {
  if (!name) name = "";
  int32_t n = int32_t(std::strlen(name)) + 1;
  if (!copy) {
    name_.Free();
    name_ = Array<char>::Borrow(const_cast<char*>(name), n);  // only ever read
    return;
  }
  if (name_.IsBorrowed()) {
    Array<char> own(n, true);
    std::memcpy(own.Data(), name, size_t(n));
    name_ = std::move(own);
    return;
  }
  if (name >= name_.Data() && name < name_.Data() + name_.Count()) {
    // Setting a plug's name from its own text: copy through a fresh array.
    Array<char> own(n, true);
    std::memcpy(own.Data(), name, size_t(n));
    name_ = std::move(own);
    return;
  }
  name_.SetSize(n);  // keeps the old name when the growth fails
  std::memcpy(name_.Data(), name, size_t(n));
}

void KFIPlug::Read(BitStream&, KFIFile&) {}
bool KFIPlug::BeginData(KFIFile&) { return false; }
void KFIPlug::PutData(const uint8_t*, int32_t) {}
void KFIPlug::EndData() {}

void KFIPlug::SetTagInfo(const char* name, int32_t bits) {
  SetName(name, true);
  body_bits_ = bits;
}

}  // namespace kor
