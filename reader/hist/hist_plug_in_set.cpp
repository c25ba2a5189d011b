/*
 * Builds the list of attribute readers for one history block and passes it to the block reader.
 * MakeHistPlugIns creates them for one scene object, Add takes ownership of each, and RegisterAll
 * hands them over in the order added. The set keeps ownership after registering, so it must
 * outlive the reader's use of them.
 */
#include "reader/hist/hist_plug_in_set.h"

#include "core/object/du_trans.h"
#include "reader/hist/c_transform_plug_in.h"
#include "reader/hist/compr2_i_plug_in.h"
#include "reader/hist/compr_plug_in.h"
#include "reader/hist/disp_settings_plug_in.h"
#include "reader/hist/face_prop_plug_in.h"
#include "reader/hist/hist_io.h"
#include "reader/hist/hist_io_plug_in.h"
#include "reader/hist/multi_txt_plug_in.h"
#include "reader/hist/overall_mat_i_plug_in.h"
#include "reader/hist/qual_curve_i_plug_in.h"
#include "reader/hist/rgb_plug_in.h"
#include "reader/hist/t_list_plug_in.h"
#include "reader/hist/txt_info_plug_in.h"
#include "reader/hist/var_prop_i_plug_in.h"
#include "reader/hist/vert_rgb_plug_in.h"

namespace kor {

HistPlugInSet::~HistPlugInSet() {
  for (int32_t i = plug_ins_.Count() - 1; i >= 0; --i) delete plug_ins_[i];
}

void HistPlugInSet::Add(HistIOPlugIn* plug_in, const char* name) {
  if (!plug_in) return;
  try {
    // Both arrays get their room before either grows, so a failed allocation cannot leave a
    // plug-in without its name entry; the two are matched by index.
    plug_ins_.ReserveMore(1);
    names_.ReserveMore(1);
  } catch (...) {
    delete plug_in;
    throw;
  }
  plug_ins_.PushBack(plug_in);
  names_.PushBack(name);
}

void HistPlugInSet::RegisterAll(HistIO& reader) const {
  for (int32_t i = 0; i < plug_ins_.Count(); ++i) reader.Register(plug_ins_[i], names_[i]);
}

void MakeHistPlugIns(HistPlugInSet& set, const HistPlugInContext& context) {
  DuTrans* object = context.object;
  TxtCacheAccess* access = context.access;
  ComprPlugIn* compr = new ComprPlugIn();
  // Added before SetTarget, so the set already owns the plug-in if a later step throws.
  set.Add(compr);
  compr->SetTarget(object);
  Compr2IPlugIn* compr2 = new Compr2IPlugIn();
  set.Add(compr2);
  compr2->SetTarget(object);
  // Explicit names tell apart plug-ins of the same type, here the two FVector lists. Without an
  // object the list pointer is null.
  set.Add(new TListPlugIn<FVector>(object ? &object->Positions() : nullptr), "coords");
  set.Add(new TListPlugIn<FVector>(object ? &object->Normals() : nullptr), "norms");
  set.Add(new TListPlugIn<FPoint>(object ? &object->TxtCoords() : nullptr), "txt_coords");
  set.Add(new RGBPlugIn(object));
  set.Add(new RGBAPlugIn(object));
  set.Add(new FacePropPlugIn<unsigned>(object), "fcolor");
  set.Add(new VertRGBPlugIn(object), "vcolor");
  set.Add(new CTransformPlugIn(object));
  set.Add(new VarPropIPlugIn(object));
  set.Add(new TxtInfoPlugIn(object, access));
  set.Add(new TxtIDPlugIn(object, access));
  set.Add(new MultiTxtPlugIn(object, access));
  set.Add(new DispSettingsPlugIn(object));
  set.Add(new OverallMatIPlugIn(object));
  set.Add(new QualCurveIPlugIn(object));
}

}  // namespace kor
