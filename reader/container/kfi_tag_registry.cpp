/*
 * Maps tag names to shared factories that make plugs; when CreatePlug answers null, ReadTag turns
 * to the default factory after reading the body length.
 */
#include "reader/container/kfi_tag_registry.h"

#include "core/base/primes.h"
#include "reader/container/kfi_skip_plug.h"

namespace kor {

KFITagRegistry::KFITagRegistry() : map_(int32_t(GetPrimeTable()[0])), default_(new KFIPlugFactoryTmpl<KFISkipPlug>()) {}

KFITagRegistry::~KFITagRegistry() = default;

void KFITagRegistry::Register(const char* name, KFIPlugFactory* factory) {
  map_.Insert(name, RefPtr<KFIPlugFactory>(factory));
}

void KFITagRegistry::SetDefaultFactory(KFIPlugFactory* factory) { default_ = factory; }

KFIPlug* KFITagRegistry::CreatePlug(const char* name) {
  auto* node = map_.Find(name);
  // A name registered with a null factory has a node but an empty value.
  if (!node || !node->value) return nullptr;
  return node->value->Create();
}

KFIPlugFactory* KFITagRegistry::Find(const char* name) const {
  auto* node = map_.Find(name);
  return node ? node->value.Get() : nullptr;
}

}  // namespace kor
