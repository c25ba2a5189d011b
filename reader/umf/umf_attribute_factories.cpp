/*
 * Creates one factory for each attribute kind and hands it straight to the list.
 */
#include "reader/umf/umf_attribute_factories.h"

#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_crease_norm_plug.h"
#include "reader/umf/umf_crease_txt_plug.h"
#include "reader/umf/umf_face_color_plug.h"
#include "reader/umf/umf_per_object_factory.h"
#include "reader/umf/umf_plug_factory_list.h"
#include "reader/umf/umf_qual_curve_plug.h"
#include "reader/umf/umf_txt_plug.h"

namespace kor {

void AddUMFAttributeFactories(UMFPlugFactoryList& list) {
  // Creating and adding alternate, so a throw partway leaves the earlier factories in the list;
  // the order here sets the order of registration.
  list.Add(new UMFCoordFactory());
  list.Add(new UMFQualCurveFactory());
  list.Add(new UMFFaceColorFactory());
  list.Add(new UMFTxtFactory());
  list.Add(new UMFCreaseTxtFactory());
  list.Add(new UMFCreaseNormFactory());
  list.Add(new UMFPerObjectFactory());
}

}  // namespace kor
