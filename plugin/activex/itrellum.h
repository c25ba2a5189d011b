// The control's dispatch interface as C++ sees it, and the identifiers of the control,
// its interface and its type library. The method order is the vtable order of
// trellum.idl (a put, then a get, for each property in dispatch-id order); the type
// library's Invoke calls through these slots, so the two must stay in step.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <olectl.h>

#include <cstdint>

namespace kor {

// {5E2B7D41-93C8-4A6F-8D2E-1F7C0B9A3E65}
inline constexpr GUID kClsidTrellum = {0x5E2B7D41, 0x93C8, 0x4A6F, {0x8D, 0x2E, 0x1F, 0x7C, 0x0B, 0x9A, 0x3E, 0x65}};
// {5E2B7D40-93C8-4A6F-8D2E-1F7C0B9A3E65}
inline constexpr GUID kIidITrellum = {0x5E2B7D40, 0x93C8, 0x4A6F, {0x8D, 0x2E, 0x1F, 0x7C, 0x0B, 0x9A, 0x3E, 0x65}};
// {5E2B7D42-93C8-4A6F-8D2E-1F7C0B9A3E65}
inline constexpr GUID kLibidTrellumLib = {0x5E2B7D42, 0x93C8, 0x4A6F, {0x8D, 0x2E, 0x1F, 0x7C, 0x0B, 0x9A, 0x3E, 0x65}};

// A ProgID is the readable name that the registry maps to the class identifier; its last part is a
// version number, here 1.
inline constexpr wchar_t kTrellumProgId[] = L"Trellum.Trellum.1";

// The enumerations' values.
enum : int32_t { korUIBlack = 0, korUIFancy = 1 };
// The properties carry these as plain int32_t, so a caller can send a number that is no
// enumerator.
enum : int32_t { korDefaultRenderer = 0, korOpenGL = 1, korPixum = 2, korDirectX = 3 };
enum : int32_t { korSolid = 0, korFlatShaded = 1, korWireframe = 2 };
// Zero is the default choice here, as it is among the renderer values, so zeroed storage means
// that nothing was chosen.
enum : int32_t { korDefaultShading = 0, korDecal = 1, korModulate = 2 };
enum : int32_t { korAlignNone = 0, korAlignXYZ = 1, korAlignPlatterAxis = 2 };
enum : int32_t { korRotateLocal = 0, korRotateGlobal = 1 };
// Zero means on and 2 means off, so testing the value for truth reads it backwards.
enum : int32_t { korRotationOn = 0, korRotationMouseOver = 1, korRotationOff = 2 };
// The values are not consecutive (0, 4, 16), so they cannot serve as indices into a small table.
enum : int32_t { korAntiAliasOff = 0, korAntiAliasLow = 4, korAntiAliasHigh = 16 };

// The property names by dispatch id, as the property map persists them.
inline constexpr int kTrellumPropertyCount = 35;
// A new property needs the count, its name here and its pair of slots below together. A definition
// with too few initialisers still compiles and leaves null pointers at the end.
extern const wchar_t* const kTrellumPropertyNames[kTrellumPropertyCount];

// IDispatch fills the first seven slots, three of them IUnknown's, so the property at zero-based
// position n has its put in slot 7 + 2n and its get in slot 8 + 2n. MinFaces, at position 10, has
// slots 27 and 28, and the 35 pairs end with slot 76. Inserting or removing a method shifts every
// slot after it and sends calls to the wrong one. There is no virtual destructor: an object is let
// go through Release, not by delete on this type.
struct ITrellum : public IDispatch {
  // By the COM rules the caller keeps the BSTR it passes in, so an implementation that needs the
  // text later has to copy it.
  virtual HRESULT STDMETHODCALLTYPE put_Source(BSTR value) = 0;
  // The BSTR handed out belongs to the caller, who frees it with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE get_Source(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BorderStyle(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BorderStyle(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackgroundImage(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackgroundImage(BSTR* value) = 0;
  // An OLE_COLOR is either 0x00BBGGRR, where pure red is 0x000000FF, or a system colour index with
  // the high bit set, which OleTranslateColor resolves.
  virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RotationMode(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RotationMode(int32_t* value) = 0;
  // Automation converts a script's double to float on the way in: 0.5 comes back exact, but 0.1
  // comes back as about 0.1000000015.
  virtual HRESULT STDMETHODCALLTYPE put_RotationSpeed(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RotationSpeed(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_fps(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_fps(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_YawLimit(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_YawLimit(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlatterAxis(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlatterAxis(BSTR* value) = 0;
  // VARIANT_TRUE is -1, not 1, so compare with VARIANT_FALSE instead of testing for 1.
  virtual HRESULT STDMETHODCALLTYPE put_AutoResolution(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutoResolution(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MinFaces(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MinFaces(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Camera(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Camera(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scale2D(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scale2D(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MouseAlign(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MouseAlign(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RotationType(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RotationType(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowZoom(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowZoom(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowPan(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowPan(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowRotateX(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowRotateX(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowRotateY(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowRotateY(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowRotateZ(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowRotateZ(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Renderer(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Renderer(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RenderingMode(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RenderingMode(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MouseOverColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MouseOverColor(OLE_COLOR* value) = 0;
  // The colour and its flag arrive in separate calls, so an implementation can receive either one
  // first.
  virtual HRESULT STDMETHODCALLTYPE put_MouseOverColorFlag(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MouseOverColorFlag(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AntiAlias(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AntiAlias(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackFaceCulling(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackFaceCulling(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TextureShading(int32_t value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TextureShading(int32_t* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShowLogo(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShowLogo(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShowFaceCount(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShowFaceCount(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EnableMenu(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EnableMenu(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MouseInteraction(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MouseInteraction(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MouseRes(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MouseRes(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LinkURL(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LinkURL(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LinkName(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LinkName(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LinkTarget(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LinkTarget(BSTR* value) = 0;
};

}  // namespace kor
