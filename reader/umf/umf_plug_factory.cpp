/*
 * Gives factories a default CreateWriters, so a family without writers need only implement
 * RegisterReaders.
 */
#include "reader/umf/umf_plug_factory.h"

namespace kor {

UMFPlugFactory::~UMFPlugFactory() = default;

void UMFPlugFactory::CreateWriters(const UMFWriterOptions&, DuTrans*, UMFOPlugList&) {}

}  // namespace kor
