/*
 * Holds the plug factories in order and runs them one after another for each object. The shared
 * list is built on first use and is handed out only as const, which is what lets several reader
 * threads use it at once.
 */
#include "reader/umf/umf_plug_factory_list.h"

#include "reader/umf/umf_attribute_factories.h"
#include "reader/umf/umf_plug_factory.h"

namespace kor {

UMFPlugFactoryList::~UMFPlugFactoryList() {
  for (UMFPlugFactory* factory : factories_) delete factory;
}

void UMFPlugFactoryList::Add(UMFPlugFactory* factory) {
  if (!factory) return;
  try {
    factories_.PushBack(factory);
  } catch (...) {
    // The list owns the factory from the call on, so a failed append must free it.
    delete factory;
    throw;
  }
}

void UMFPlugFactoryList::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) const {
  for (UMFPlugFactory* factory : factories_) factory->RegisterReaders(plug, object);
}

void RegisterUMFPlugFactories(UMFPlugFactoryList& list) { AddUMFAttributeFactories(list); }

const UMFPlugFactoryList& DefaultUMFPlugFactories() {
  // The static holds a pointer that is never deleted, so no destructor runs at process exit while
  // a thread may still be reading the list.
  static const UMFPlugFactoryList* const list = [] {
    auto* made = new UMFPlugFactoryList();
    RegisterUMFPlugFactories(*made);
    return made;
  }();
  return *list;
}

}  // namespace kor
