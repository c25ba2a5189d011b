// The control's ITrellum properties and its persistence (property bag and stream): both
// end in the same operations of the embedded instance as the page parameters.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "plugin/activex/ax_text.h"
#include "plugin/activex/kor_ax.h"
#include "plugin/report_error.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

// Only VARIANT_TRUE is true: 1 and every other value count as false.
bool IsTrue(VARIANT_BOOL value) noexcept { return value == VARIANT_TRUE; }
// Writes exactly VARIANT_TRUE (-1) for true, the one value IsTrue accepts, so a flag read through
// a getter and put back keeps its meaning.
VARIANT_BOOL FromBool(bool value) noexcept { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The colour as three floats of byte / 255; false when it cannot be translated.
HRESULT TranslateColour(OLE_COLOR colour, FVector& out) noexcept {
  COLORREF rgb = 0;
  // Resolves a system colour index to its present RGB value, so what is stored is a fixed colour
  // that does not follow a later change of the system scheme. On failure out is left untouched.
  HRESULT result = OleTranslateColor(colour, nullptr, &rgb);
  if (FAILED(result)) return result;
  const float scale = 1.0f / 255.0f;
  out = FVector(float(GetRValue(rgb)) * scale, float(GetGValue(rgb)) * scale, float(GetBValue(rgb)) * scale);
  return S_OK;
}

// One channel as a byte, cut rather than rounded: 0.5 gives 127.5 and so 127.
uint32_t ColourByte(float channel) noexcept {
  float scaled = channel * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // NaN too
  // Clamped before the cast: a larger number would spill into the neighbouring channel when
  // PackColour shifts and joins the bytes.
  if (scaled >= 255.0f) return 255;
  return uint32_t(scaled);
}

// Red goes in the low byte, as in a COLORREF: (1, 0.5, 0) gives 255 | 127 << 8 = 0x007FFF. The top
// byte stays zero, which marks a plain RGB value, so a colour put as a system index reads back as
// RGB.
OLE_COLOR PackColour(const FVector& colour) noexcept {
  return ColourByte(colour.x) | ColourByte(colour.y) << 8 | ColourByte(colour.z) << 16;
}

// Hands out a fresh copy that the caller must free. A null text is a valid answer: S_OK with *out
// null.
HRESULT CopyBstr(BSTR from, BSTR* out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  // *out is already null here, so neither this return nor a failed allocation leaves the caller a
  // stale pointer.
  if (!from) return S_OK;
  *out = SysAllocStringLen(from, SysStringLen(from));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Keeps a copy of value in kept (null stays null).
HRESULT KeepBstr(BSTR value, BSTR& kept) noexcept {
  BSTR copy = nullptr;
  if (value) {
    copy = SysAllocStringLen(value, SysStringLen(value));
    if (!copy) return E_OUTOFMEMORY;
  }
  // The old text goes only once the copy exists: running out of memory keeps the old value, and
  // value may even be the same string as kept.
  SysFreeString(kept);
  kept = copy;
  return S_OK;
}

// Runs body and turns what it throws into an HRESULT, since no C++ exception may cross a COM call.
// An ErrorX is also reported for this instance before E_FAIL is returned; anything else becomes a
// silent E_UNEXPECTED. Guards may nest: Load calls put_Source, which has its own, so an error
// there is reported once and reaches Load as a plain result.
template <typename Body>
HRESULT Guard(PlugInst& instance, Body body) noexcept {
  try {
    return body();
  } catch (const ErrorX& error) {
    ReportErrorX(error, &instance);
    return E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Axis 0, 1, 2 gives 'x', 'y', 'z'; other numbers have no meaning here.
char AxisLetter(int axis) noexcept { return char('x' + axis); }

// The bag's names after "SRC", in the order they are read.
const wchar_t* const kBagNames[] = {
    L"MINFACES",   L"SIZELIMIT",  L"AUTORES",     L"MOUSE",    L"ROTATION",  L"ZOOM",
    L"PAN",        L"LOCKX",      L"LOCKY",       L"LOCKZ",    L"UI",        L"LOGO",
    L"FACES",      L"MENU",       L"MOUSEROTATE", L"MOUSERES", L"BGIMG",     L"MOUSEOVERBACKGROUND",
    L"BACKGROUND", L"TEXTURESHADE", L"ANTIALIAS", L"RENDERER", L"2DSCALE",   L"SURFACE",
    L"CULL",       L"CAMERA",     L"LINKNAME",    L"LINK",     L"LINKTARGET", L"PLATTERANGULARSPEED",
    L"PLATTERFPS", L"PLATTERAXIS", L"YAWLIMIT",   L"MOUSEOVER", L"MINFPS",   L"SCRIPT",
    L"BAUD",
};

// The stream form of the persisted properties: a tag, the extent, then each property's
// variant type and value, in dispatch-id order. Texts are counted UTF-16, at most
// kMaxStreamText characters (an untrusted stream cannot make the control allocate more).
constexpr DWORD kStreamTag = 0x314C5254;  // "TRL1"
// Counted in characters, so one text takes at most 131072 bytes. Save cuts to the same limit,
// which keeps its own output loadable.
constexpr DWORD kMaxStreamText = 65536;

// A stream may report success and still deliver fewer bytes at its end, so the count is compared
// as well as the result.
bool ReadExact(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  return SUCCEEDED(stream->Read(data, size, &read)) && read == size;
}

// As ReadExact: a short write counts as a failure even when the stream calls it a success.
bool WriteExact(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  return SUCCEEDED(stream->Write(data, size, &written)) && written == size;
}

}  // namespace

// The body of a property put. The control is marked dirty before the body runs, so a refused value
// marks it too. A return inside body leaves the lambda and becomes the HRESULT of the method.
// Braces do not shield commas from the preprocessor: a comma outside parentheses in body would
// split the macro argument.
#define KOR_PUT(body) \
  SetDirty();         \
  return Guard(instance_, [&]() -> HRESULT { body });
// The body of a property get. It relies on the out parameter being named value and refuses a null
// one before anything is asked of the instance.
#define KOR_GET(body)                 \
  if (!value) return E_POINTER;       \
  return Guard(instance_, [&]() -> HRESULT { body });

// Hands the text to the instance, then starts the download. LoadURL returns nothing, so a URL its
// rules drop still ends in S_OK here.
HRESULT STDMETHODCALLTYPE KorAx::put_Source(BSTR value) {
  KOR_PUT({
    AnsiText text(value);
    instance_.SetSource(text.Get());
    LoadURL(text.Get(), false);
    return S_OK;
  })
}
// The instance holds its texts as ANSI; the caller gets a new BSTR made from that, not the one
// that was put.
HRESULT STDMETHODCALLTYPE KorAx::get_Source(BSTR* value) {
  KOR_GET({ return NewBstrFromAnsi(instance_.GetSource().CStr(), value); })
}

// Every value other than korUIFancy selects the black style.
HRESULT STDMETHODCALLTYPE KorAx::put_BorderStyle(int32_t value) {
  KOR_PUT({
    instance_.SetUIStyle(value == korUIFancy);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_BorderStyle(int32_t* value) {
  KOR_GET({
    *value = instance_.IsFancyUI() ? korUIFancy : korUIBlack;
    return S_OK;
  })
}

// The text is kept before the load starts, so a failed copy changes nothing and fetches nothing.
// An empty text drops the present image through LoadURL.
HRESULT STDMETHODCALLTYPE KorAx::put_BackgroundImage(BSTR value) {
  KOR_PUT({
    HRESULT result = KeepBstr(value, background_image_);
    if (FAILED(result)) return result;
    LoadURL(AnsiText(value).Get(), true);
    return S_OK;
  })
}
// Answers from the kept BSTR rather than from the instance. CopyBstr checks the pointer and cannot
// throw, so no Guard is needed.
HRESULT STDMETHODCALLTYPE KorAx::get_BackgroundImage(BSTR* value) { return CopyBstr(background_image_, value); }

HRESULT STDMETHODCALLTYPE KorAx::put_BackgroundColor(OLE_COLOR value) {
  KOR_PUT({
    FVector colour;
    // A colour that cannot be translated keeps the old one.
    HRESULT result = TranslateColour(value, colour);
    if (FAILED(result)) return result;
    instance_.SetBackground(colour);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_BackgroundColor(OLE_COLOR* value) {
  KOR_GET({
    *value = PackColour(instance_.GetBackground());
    return S_OK;
  })
}

// Three modes are stored as two flags of the instance: on is animation without mouse-over,
// mouse-over sets both, off clears both.
HRESULT STDMETHODCALLTYPE KorAx::put_RotationMode(int32_t value) {
  KOR_PUT({
    switch (value) {
      case korRotationOn:
        instance_.SetMouseOverMode(false);
        instance_.SetOverallAnimEnable(true);
        break;
      case korRotationMouseOver:
        instance_.SetMouseOverMode(true);
        instance_.SetOverallAnimEnable(true);
        break;
      case korRotationOff:
        instance_.SetOverallAnimEnable(false);
        instance_.SetMouseOverMode(false);
        break;
      // An unknown mode changes neither flag and still returns S_OK.
      default:
        break;
    }
    return S_OK;
  })
}
// Mouse-over is tested first because that mode has the animation enabled too; the other order
// would report it as korRotationOn.
HRESULT STDMETHODCALLTYPE KorAx::get_RotationMode(int32_t* value) {
  KOR_GET({
    *value = instance_.GetMouseOverMode()       ? korRotationMouseOver
             : instance_.GetOverallAnimEnable() ? korRotationOn
                                                : korRotationOff;
    return S_OK;
  })
}

HRESULT STDMETHODCALLTYPE KorAx::put_PlatterAxis(BSTR value) {
  KOR_PUT({
    instance_.SetPlatterAxis(AnsiText(value).Get());
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_PlatterAxis(BSTR* value) {
  KOR_GET({ return NewBstrFromAnsi(instance_.GetPlatterAxis().CStr(), value); })
}

HRESULT STDMETHODCALLTYPE KorAx::put_AutoResolution(VARIANT_BOOL value) {
  KOR_PUT({
    if (IsTrue(value)) {
      instance_.AutoResOn();
    } else {
      instance_.AutoResOff();
    }
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_AutoResolution(VARIANT_BOOL* value) {
  KOR_GET({
    *value = FromBool(instance_.IsAutoRes());
    return S_OK;
  })
}

// A negative count is refused with E_FAIL and the old one stays; zero is accepted.
HRESULT STDMETHODCALLTYPE KorAx::put_MinFaces(int value) {
  KOR_PUT({
    if (value < 0) return E_FAIL;
    instance_.SetMinFaces(value);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_MinFaces(int* value) {
  KOR_GET({
    *value = instance_.GetMinFaces();
    return S_OK;
  })
}

// Two forms are kept: the BSTR for get_Camera and the ANSI text for the instance. A null text
// reaches SetCamera as an empty string, so it is not handed a null pointer.
HRESULT STDMETHODCALLTYPE KorAx::put_Camera(BSTR value) {
  KOR_PUT({
    HRESULT result = KeepBstr(value, camera_);
    if (FAILED(result)) return result;
    AnsiText text(value);
    instance_.SetCamera(text.Get() ? text.Get() : "");
    return S_OK;
  })
}
// Returns the text kept in camera_, not the instance's present view.
HRESULT STDMETHODCALLTYPE KorAx::get_Camera(BSTR* value) { return CopyBstr(camera_, value); }

// The test is written as a negation so that NaN, for which every comparison is false, is refused
// along with negative numbers. Zero passes.
HRESULT STDMETHODCALLTYPE KorAx::put_Scale2D(float value) {
  KOR_PUT({
    if (!(value >= 0.0f)) return E_FAIL;
    instance_.SetScale2D(value);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_Scale2D(float* value) {
  KOR_GET({
    *value = instance_.GetScale2D();
    return S_OK;
  })
}

// korAlignNone becomes mode 0 and korAlignXYZ mode 1; anything else becomes mode 2, which
// get_MouseAlign reads back as korAlignPlatterAxis.
HRESULT STDMETHODCALLTYPE KorAx::put_MouseAlign(int32_t value) {
  KOR_PUT({
    instance_.SetRotationMode(value == korAlignNone ? 0 : value == korAlignXYZ ? 1 : 2);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_MouseAlign(int32_t* value) {
  KOR_GET({
    int32_t mode = instance_.GetRotationMode();
    *value = mode == 0 ? korAlignNone : mode == 1 ? korAlignXYZ : korAlignPlatterAxis;
    return S_OK;
  })
}

// The value is accepted and ignored; the getter answers korRotateLocal whatever was put. The put
// still marks the control dirty.
HRESULT STDMETHODCALLTYPE KorAx::put_RotationType(int32_t /*value*/) {
  SetDirty();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE KorAx::get_RotationType(int32_t* value) {
  if (!value) return E_POINTER;
  *value = korRotateLocal;
  return S_OK;
}

// The property says "allowed" while the instance keeps locks, so true unlocks and false locks:
// put_AllowRotateY(VARIANT_FALSE) calls LockAxis('y'). A plain 1 is not VARIANT_TRUE and locks as
// well. The macro expands KOR_PUT and KOR_GET, so it must be used before those are undefined.
#define KOR_AXIS_PROPERTY(name, axis)                                           \
  HRESULT STDMETHODCALLTYPE KorAx::put_##name(VARIANT_BOOL value) {             \
    KOR_PUT({                                                                   \
      if (IsTrue(value)) {                                                      \
        instance_.UnlockAxis(AxisLetter(axis));                                 \
      } else {                                                                  \
        instance_.LockAxis(AxisLetter(axis));                                   \
      }                                                                         \
      return S_OK;                                                              \
    })                                                                          \
  }                                                                             \
  HRESULT STDMETHODCALLTYPE KorAx::get_##name(VARIANT_BOOL* value) {            \
    KOR_GET({                                                                   \
      *value = FromBool(instance_.IsAxisFree(AxisLetter(axis)));                \
      return S_OK;                                                              \
    })                                                                          \
  }
KOR_AXIS_PROPERTY(AllowRotateX, 0)
KOR_AXIS_PROPERTY(AllowRotateY, 1)
KOR_AXIS_PROPERTY(AllowRotateZ, 2)
#undef KOR_AXIS_PROPERTY

HRESULT STDMETHODCALLTYPE KorAx::put_Renderer(int32_t value) {
  // Renderers are named to the instance by four-character tags; the trailing space in "d3d " fills
  // the fourth place, and get_Renderer must compare with the same spelling. An unlisted value
  // gives 0, no particular renderer.
  KOR_PUT({
    uint32_t kind = value == korOpenGL   ? FourCC("opgl")
                    : value == korPixum  ? FourCC("lttr")
                    : value == korDirectX ? FourCC("d3d ")
                                          : 0u;
    instance_.SetRenderer(kind);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_Renderer(int32_t* value) {
  // A kind outside the three known tags, 0 included, reads as korDefaultRenderer.
  KOR_GET({
    uint32_t kind = instance_.RendererKind();
    *value = kind == FourCC("opgl")   ? korOpenGL
             : kind == FourCC("lttr") ? korPixum
             : kind == FourCC("d3d ") ? korDirectX
                                      : korDefaultRenderer;
    return S_OK;
  })
}

// Wireframe becomes shading mode 0, flat 1 and everything else 2. Several values share mode 2, so
// the number as given is kept in rendering_mode_ for the getter.
HRESULT STDMETHODCALLTYPE KorAx::put_RenderingMode(int32_t value) {
  KOR_PUT({
    rendering_mode_ = value;
    instance_.SetShadingMode(value == korFlatShaded ? 1 : value == korWireframe ? 0 : 2);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_RenderingMode(int32_t* value) {
  if (!value) return E_POINTER;
  *value = rendering_mode_;
  return S_OK;
}

// As with the background colour, one that cannot be translated returns the failure and keeps the
// old colour.
HRESULT STDMETHODCALLTYPE KorAx::put_MouseOverColor(OLE_COLOR value) {
  KOR_PUT({
    FVector colour;
    HRESULT result = TranslateColour(value, colour);
    if (FAILED(result)) return result;
    instance_.SetMouseOverBackground(colour);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_MouseOverColor(OLE_COLOR* value) {
  KOR_GET({
    *value = PackColour(instance_.GetMouseOverBackground());
    return S_OK;
  })
}

// korDecal is mode 1, korModulate mode 2 and any other value mode 0; the getter reverses the same
// table, so a change must be made in both.
HRESULT STDMETHODCALLTYPE KorAx::put_TextureShading(int32_t value) {
  KOR_PUT({
    instance_.SetTextureShadingMode(value == korDecal ? 1 : value == korModulate ? 2 : 0);
    return S_OK;
  })
}
HRESULT STDMETHODCALLTYPE KorAx::get_TextureShading(int32_t* value) {
  KOR_GET({
    int32_t mode = instance_.GetTextureShading();
    *value = mode == 1 ? korDecal : mode == 2 ? korModulate : korDefaultShading;
    return S_OK;
  })
}

// Generates a put and get pair that passes the number straight through; this layer applies no
// range to it. A property that must refuse values needs a body of its own, as MinFaces and Scale2D
// have.
#define KOR_NUMBER_PROPERTY(name, type, setter, getter)               \
  HRESULT STDMETHODCALLTYPE KorAx::put_##name(type value) {          \
    KOR_PUT({                                                        \
      instance_.setter(value);                                       \
      return S_OK;                                                   \
    })                                                               \
  }                                                                  \
  HRESULT STDMETHODCALLTYPE KorAx::get_##name(type* value) {         \
    KOR_GET({                                                        \
      *value = instance_.getter();                                   \
      return S_OK;                                                   \
    })                                                               \
  }
// The public names differ from the instance's: RotationSpeed is the platter speed, fps the minimum
// frame rate and YawLimit the yaw angle.
KOR_NUMBER_PROPERTY(RotationSpeed, float, SetPlatterSpeed, GetPlatterSpeed)
KOR_NUMBER_PROPERTY(fps, float, SetMinFps, GetMinFps)
KOR_NUMBER_PROPERTY(YawLimit, float, SetYawAngle, GetYawAngle)
KOR_NUMBER_PROPERTY(AntiAlias, int32_t, SetAntiAlias, GetAntiAlias)
#undef KOR_NUMBER_PROPERTY

#define KOR_FLAG_PROPERTY(name, setter, getter)                          \
  HRESULT STDMETHODCALLTYPE KorAx::put_##name(VARIANT_BOOL value) {      \
    KOR_PUT({                                                            \
      instance_.setter(IsTrue(value));                                   \
      return S_OK;                                                       \
    })                                                                   \
  }                                                                      \
  HRESULT STDMETHODCALLTYPE KorAx::get_##name(VARIANT_BOOL* value) {     \
    KOR_GET({                                                            \
      *value = FromBool(instance_.getter());                             \
      return S_OK;                                                       \
    })                                                                   \
  }
KOR_FLAG_PROPERTY(AllowZoom, SetZoom, GetZoom)
KOR_FLAG_PROPERTY(AllowPan, SetPan, GetPan)
KOR_FLAG_PROPERTY(MouseOverColorFlag, SetMouseOverColorActive, GetMouseOverColorActive)
KOR_FLAG_PROPERTY(BackFaceCulling, SetCulling, GetCulling)
KOR_FLAG_PROPERTY(ShowLogo, SetShowLogo, GetShowLogo)
KOR_FLAG_PROPERTY(ShowFaceCount, SetShowFaceCount, GetShowFaceCount)
KOR_FLAG_PROPERTY(EnableMenu, SetMenuEnabled, GetMenuEnabled)
KOR_FLAG_PROPERTY(MouseInteraction, SetMouseInteraction, GetMouseInteraction)
KOR_FLAG_PROPERTY(MouseRes, SetMouseResolution, GetMouseResolution)
#undef KOR_FLAG_PROPERTY

#define KOR_TEXT_PROPERTY(name, setter, getter)                                  \
  HRESULT STDMETHODCALLTYPE KorAx::put_##name(BSTR value) {                      \
    KOR_PUT({                                                                    \
      instance_.setter(AnsiText(value).Get());                                   \
      return S_OK;                                                               \
    })                                                                           \
  }                                                                              \
  HRESULT STDMETHODCALLTYPE KorAx::get_##name(BSTR* value) {                     \
    KOR_GET({ return NewBstrFromAnsi(instance_.getter().CStr(), value); })       \
  }
KOR_TEXT_PROPERTY(LinkURL, SetLink, GetLink)
KOR_TEXT_PROPERTY(LinkName, SetLinkName, GetLinkName)
KOR_TEXT_PROPERTY(LinkTarget, SetLinkTarget, GetLinkTarget)
#undef KOR_TEXT_PROPERTY

#undef KOR_PUT
#undef KOR_GET

// Persistence

HRESULT STDMETHODCALLTYPE KorAx::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClsidTrellum;
  return S_OK;
}

// S_FALSE is itself a success code, so a caller has to compare with S_OK; SUCCEEDED would be true
// for a clean control too.
HRESULT STDMETHODCALLTYPE KorAx::IsDirty() { return dirty_ ? S_OK : S_FALSE; }

// The member initialisers have already set the starting state, the 200 x 150 pixel extent among
// it, so a fresh control has nothing left to do.
HRESULT STDMETHODCALLTYPE KorAx::InitNew() { return S_OK; }

// A bag comes in two forms, told apart by "SRC". With it, the bag holds page parameters, which are
// collected and given to the instance in one SetParams call. Without it, the bag holds the
// property map that Save writes, and LoadPropertyMap takes over.
HRESULT STDMETHODCALLTYPE KorAx::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  return Guard(instance_, [&]() -> HRESULT {
    VARIANT source;
    VariantInit(&source);
    // The type set before Read tells the bag which type is wanted. A bag may still answer with
    // another, hence the conversion after it.
    source.vt = VT_BSTR;
    if (FAILED(bag->Read(L"SRC", &source, log))) {
      VariantClear(&source);
      return LoadPropertyMap(bag, log);
    }
    // A source that cannot become text is cleared to VT_EMPTY and later reaches put_Source as
    // null, rather than ending the load.
    if (source.vt != VT_BSTR && FAILED(VariantChangeType(&source, &source, 0, VT_BSTR))) VariantClear(&source);
    // Three parallel lists: index i is the same parameter in each. null_values is needed because a
    // std::string cannot tell a null value from an empty one, and SetParams is given nullptr for
    // the first and "" for the second.
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<bool> null_values;
    for (const wchar_t* name : kBagNames) {
      VARIANT value;
      VariantInit(&value);
      value.vt = VT_BSTR;
      // A name the bag does not have is left out altogether, so SetParams does not see it; a name
      // whose value cannot become text is passed with a null value.
      if (SUCCEEDED(bag->Read(name, &value, log))) {
        if (value.vt != VT_BSTR && FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) VariantClear(&value);
        names.push_back(WideToAnsi(name));
        null_values.push_back(value.vt != VT_BSTR || !value.bstrVal);
        values.push_back(value.vt == VT_BSTR ? WideToAnsi(value.bstrVal) : std::string());
      }
      VariantClear(&value);
    }
    if (!names.empty()) {
      // The pointers are taken in a second pass, when the string lists have stopped growing. Taken
      // earlier, they could dangle as soon as push_back moved the strings.
      std::vector<const char*> name_texts;
      std::vector<const char*> value_texts;
      for (size_t i = 0; i < names.size(); ++i) {
        name_texts.push_back(names[i].c_str());
        value_texts.push_back(null_values[i] ? nullptr : values[i].c_str());
      }
      // Caught here and not left to the Guard, so that a bad parameter is reported and the scene
      // is still loaded.
      try {
        instance_.SetParams(int32_t(names.size()), name_texts.data(), value_texts.data());
      } catch (const ErrorX& error) {
        ReportErrorX(error, &instance_);
      }
    }
    // The scene comes last, once every other setting is in place.
    HRESULT result = put_Source(source.vt == VT_BSTR ? source.bstrVal : nullptr);
    VariantClear(&source);
    (void)result;
    // The load succeeds even when the scene's put failed; an ErrorX has by then been reported by
    // put_Source's own Guard.
    return S_OK;
  });
}

// Reads what Save(IPropertyBag) wrote: the extent under "_cx" and "_cy", then the properties by
// name. Whatever the bag lacks keeps its present value.
HRESULT KorAx::LoadPropertyMap(IPropertyBag* bag, IErrorLog* log) {
  const wchar_t* const extent_names[2] = {L"_cx", L"_cy"};
  for (int i = 0; i < 2; ++i) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI4;
    if (SUCCEEDED(bag->Read(extent_names[i], &value, log)) &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_UI4))) {
      (i == 0 ? extent_.cx : extent_.cy) = LONG(value.ulVal);
    }
    VariantClear(&value);
  }
  // The index serves both as position in the name table and as dispatch id, so the table must stay
  // in dispatch-id order.
  for (int id = 0; id < kTrellumPropertyCount; ++id) {
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(bag->Read(kTrellumPropertyNames[id], &value, log))) {
      // A property put has to pass its new value as an argument named DISPID_PROPERTYPUT; Invoke
      // expects this form even with a single argument.
      DISPID put_id = DISPID_PROPERTYPUT;
      DISPPARAMS params = {&value, &put_id, 1, 1};
      // The type library converts the bag's text to the property's type; a value it
      // cannot convert or the property refuses is skipped.
      Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    }
    VariantClear(&value);
  }
  return S_OK;
}

// The counterpart of LoadPropertyMap, with the same names in the same order. Values are read
// through Invoke, so they come typed as the type library declares them.
HRESULT STDMETHODCALLTYPE KorAx::Save(IPropertyBag* bag, BOOL clear_dirty, BOOL /*save_all*/) {
  if (!bag) return E_POINTER;
  for (int i = 0; i < 2; ++i) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = ULONG(i == 0 ? extent_.cx : extent_.cy);
    bag->Write(i == 0 ? L"_cx" : L"_cy", &value);
  }
  for (int id = 0; id < kTrellumPropertyCount; ++id) {
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // A property whose get fails is left out of the bag, and a later load then leaves it alone.
    if (SUCCEEDED(Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr))) {
      bag->Write(kTrellumPropertyNames[id], &value);
    }
    VariantClear(&value);
  }
  // A container that saves a copy passes FALSE, and the control stays dirty with respect to its
  // own storage.
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

// Reads the records in the order Save(LPSTREAM) writes them. Properties take effect as they are
// read, so a stream that breaks off returns E_FAIL with the earlier ones already applied.
HRESULT STDMETHODCALLTYPE KorAx::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  DWORD tag = 0;
  SIZEL extent = {};
  // The extent is read into a local and assigned only after tag and size have both arrived, so a
  // foreign stream leaves the control unchanged.
  if (!ReadExact(stream, &tag, sizeof tag) || tag != kStreamTag || !ReadExact(stream, &extent, sizeof extent)) {
    return E_FAIL;
  }
  extent_ = extent;
  // The stream carries no count or ids, only position. Adding, removing or reordering properties
  // therefore changes the format, and streams saved before would be read out of step or end early.
  for (int id = 0; id < kTrellumPropertyCount; ++id) {
    VARTYPE type = VT_EMPTY;
    if (!ReadExact(stream, &type, sizeof type)) return E_FAIL;
    VARIANT value;
    VariantInit(&value);
    // Set before the payload is read, so that the VariantClear calls below know whether there is a
    // string to free.
    value.vt = type;
    bool ok = true;
    switch (type) {
      case VT_EMPTY:
        break;
      case VT_BSTR: {
        DWORD length = 0;
        // The length is checked before anything is allocated: 65536 passes, 65537 fails. Returning
        // without VariantClear is right here, as bstrVal has not been set yet.
        if (!ReadExact(stream, &length, sizeof length) || length > kMaxStreamText) return E_FAIL;
        // Allocates room for length characters plus a terminator without filling them; the read
        // below supplies the text, 10 bytes for a length of 5.
        value.bstrVal = SysAllocStringLen(nullptr, length);
        if (!value.bstrVal) return E_OUTOFMEMORY;
        ok = ReadExact(stream, value.bstrVal, length * sizeof(wchar_t));
        break;
      }
      case VT_I4:
      case VT_INT:
      case VT_UI4:
      case VT_R4:
        // These types share the same four bytes of the VARIANT's union, so reading into lVal also
        // carries the bits of a float unchanged.
        ok = ReadExact(stream, &value.lVal, 4);
        break;
      case VT_BOOL:
        ok = ReadExact(stream, &value.boolVal, sizeof value.boolVal);
        break;
      default:
        // The size of an unknown type's value is unknown too, so the start of the next record
        // could not be found.
        ok = false;
    }
    if (!ok) {
      VariantClear(&value);
      return E_FAIL;
    }
    // VT_EMPTY stands for a property that had no value to save, and it is skipped. The others go
    // through the same puts a script uses, so a source from a stream meets the same URL rules in
    // LoadURL.
    if (type != VT_EMPTY) {
      DISPID put_id = DISPID_PROPERTYPUT;
      DISPPARAMS params = {&value, &put_id, 1, 1};
      Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    }
    VariantClear(&value);
  }
  return S_OK;
}

// Writes the tag and extent, then one record per property: a 2-byte type and its value. A flag
// takes 4 bytes in all, a number 6, a text of 5 characters 2 + 4 + 10 = 16. Load depends on this
// exact layout.
HRESULT STDMETHODCALLTYPE KorAx::Save(LPSTREAM stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  DWORD tag = kStreamTag;
  if (!WriteExact(stream, &tag, sizeof tag) || !WriteExact(stream, &extent_, sizeof extent_)) return STG_E_CANTSAVE;
  for (int id = 0; id < kTrellumPropertyCount; ++id) {
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // A failed get is turned into VT_EMPTY and still written as a record; leaving it out would
    // shift all that follow.
    if (FAILED(Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr))) VariantClear(&value);
    VARTYPE type = value.vt;
    bool ok = true;
    switch (type) {
      case VT_BSTR: {
        DWORD length = value.bstrVal ? SysStringLen(value.bstrVal) : 0;
        if (length > kMaxStreamText) length = kMaxStreamText;
        // With length 0 the text write is skipped, as bstrVal may be null. A null text thus comes
        // back from Load as an empty one.
        ok = WriteExact(stream, &type, sizeof type) && WriteExact(stream, &length, sizeof length) &&
             (length == 0 || WriteExact(stream, value.bstrVal, length * sizeof(wchar_t)));
        break;
      }
      case VT_I4:
      case VT_INT:
      case VT_UI4:
      case VT_R4:
        ok = WriteExact(stream, &type, sizeof type) && WriteExact(stream, &value.lVal, 4);
        break;
      case VT_BOOL:
        ok = WriteExact(stream, &type, sizeof type) && WriteExact(stream, &value.boolVal, sizeof value.boolVal);
        break;
      default:
        // Changes the local type only. value.vt keeps the real type, which VariantClear needs to
        // release what the variant holds.
        type = VT_EMPTY;
        ok = WriteExact(stream, &type, sizeof type);
    }
    // Cleared before ok is examined, so a failed write frees the text as well.
    VariantClear(&value);
    if (!ok) return STG_E_CANTSAVE;
  }
  // Reached only when every record was written; a failed save leaves the control dirty.
  if (clear_dirty) dirty_ = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE KorAx::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = sizeof(DWORD) + sizeof(SIZEL) + kTrellumPropertyCount * (sizeof(VARTYPE) + 4 + 2048);
  return S_OK;
}

}  // namespace kor
