// The page parameters of an embedded viewer: the name/value pairs of the page element
// (or the control's property bag) turned into calls on the instance, and the parsers of
// their values (numbers, colours, the platter axis, the camera).
#pragma once

#include <cstdint>

#include "core/base/ref_obj.h"
#include "core/math/fvector.h"
#include "plugin/bound_value.h"

namespace kor {

class PlugAnimAgent;

// What the parameters change in the instance. PlugInst implements it (each operation is
// the instance's setter of the same name, or a store of the member named), then its
// SetParams is: show-parent from the host, then ApplyPageParams(*this, count, names,
// values). Called on the host's thread during SetParams only; every text is borrowed
// for the call.
class PlugParamTarget {
 public:
  // Asks the host to stream url to the instance ("script", "BgImg").
  virtual void RequestURL(const char* url) = 0;
  virtual void SetBaudRate(int32_t bytes_per_second) = 0;
  virtual void SetMinFaces(int32_t faces) = 0;
  // "SizeLimit" in bytes; kept, nothing reads it.
  virtual void SetSizeLimit(int32_t bytes) = 0;
  virtual void AutoResOn() = 0;
  // The automatic-resolution controller's minimum rate; leaves its enabled flag alone.
  virtual void SetMinFps(float fps) = 0;
  // 1 align, 2 platter.
  virtual void SetRotationMode(int32_t mode) = 0;
  virtual void SetZoom(bool on) = 0;
  virtual void SetPan(bool on) = 0;
  // 'x', 'y' or 'z'.
  virtual void LockAxis(char letter) = 0;
  virtual void UnlockAxis(char letter) = 0;
  virtual void SetUIStyle(bool fancy) = 0;
  // ORs bits into the UI flags (8 no logo, 16 no face counter, 32 no context menu).
  virtual void AddUIFlags(uint32_t flags) = 0;
  virtual void SetMouseInteraction(bool on) = 0;
  // Right-button drags change the level of detail.
  virtual void SetMouseResolution(bool on) = 0;
  // Colours are red, green, blue in 0..1.
  virtual void SetMouseOverBackground(const FVector& colour) = 0;
  virtual void SetMouseOverColorActive(bool active) = 0;
  virtual void SetBackground(const FVector& colour) = 0;
  // The two texture-shading members (at most one is true).
  virtual void SetTextureShading(bool on, bool off) = 0;
  virtual void SetFastAntiAlias(bool on) = 0;
  // The idle antialiasing with 2^n passes (see AntiAliasExponent), or none for 0.
  virtual void SetAntiAlias(int32_t n) = 0;
  // Stored as it stands (0 for no kind), without the screen-depth rule of SetRenderer.
  virtual void SetRendererKind(uint32_t kind) = 0;
  // Called only with a scale that is neither negative nor NaN.
  virtual void SetScale2D(float scale) = 0;
  // 0 wire frame, 1 flat shading.
  virtual void SetShadingMode(int32_t mode) = 0;
  virtual void SetCulling(bool on) = 0;
  // The instance's "Camera" setter: ApplyCameraText(text, its view point).
  virtual void SetCamera(const char* text) = 0;
  virtual void SetLinkName(const char* text) = 0;
  virtual void SetLink(const char* text) = 0;
  virtual void SetLinkTarget(const char* text) = 0;
  // The platter agent and the instance's bound flags; null ones are skipped.
  virtual PlugAnimAgent* AnimAgent() = 0;
  virtual BoundValue<bool>* OverallAnimEnable() = 0;
  virtual BoundValue<bool>* MouseOverMode() = 0;

 protected:
  ~PlugParamTarget() = default;
};

// Applies count name/value pairs in order. Names and value words compare ignoring case;
// a pair with a null name or value, or one that matches no name, is skipped; null arrays
// or a count below 1 apply nothing. Untrusted page input: numbers saturate, colours
// clamp, and axes, scales and antialias counts out of range are refused or clamped.
void ApplyPageParams(PlugParamTarget& target, int32_t count, const char* const* names,
                     const char* const* values);

// ASCII comparison ignoring case; null equals nothing.
bool EqualsIgnoringCase(const char* a, const char* b) noexcept;

// The numeric value of a pair: the decimal integer at the start when the first character
// is a digit (saturated at INT32_MAX), else 1.
int32_t ParamNumber(const char* value) noexcept;
// The C library's "%d": white space, a sign and digits, saturated to the int32 range;
// false (out untouched) when no digit follows.
bool ParseInt(const char* text, int32_t& out) noexcept;
// The C library's float conversion: 0 when nothing can be read; out of range gives
// infinity with its sign, as the library does.
float ParseFloat(const char* text) noexcept;
// Reads up to count floats separated by white space, as "%f%f..." does; returns how many
// were read before the first that cannot be.
int ParseFloats(const char* text, float* out, int count) noexcept;

// Three integers separated by white space, each clamped to 0..255 and scaled by 1/255
// into red, green, blue; false (out untouched) unless all three are read.
bool ParseColor(const char* text, FVector& out) noexcept;
// Three floats that make a usable rotation axis; false (out untouched) for fewer than
// three or for a zero or non-finite axis.
bool ParsePlatterAxis(const char* text, FVector& axis) noexcept;

// The instance's platter-axis setter: with a usable axis the overall animation is
// allowed and the agent's axis becomes it; otherwise nothing changes.
void ApplyPlatterAxisText(const char* text, BoundValue<bool>* overall_enable, PlugAnimAgent* agent);

// What a camera text did to the view point.
enum class CameraTextResult {
  kSet,      // eleven numbers with a usable axis: a new view point
  kCleared,  // fewer numbers: no view point
  kRefused,  // eleven numbers but a zero or non-finite axis: the view point is kept
};
// The instance's camera setter: replaces view_point with a new QOldStyleViewPoint of the
// text's eleven numbers, clears it, or keeps it (see CameraTextResult). Throws MemErrorX
// when the view point cannot be made (view_point is kept).
CameraTextResult ApplyCameraText(const char* text, IRefPtr& view_point);

// The exponent n' of the idle antialiasing's 2^n' passes for "AntiAlias" n (not 0): the
// larger of 2 and the integer part of sqrt(n), at most 4 (16 passes).
int32_t AntiAliasExponent(int32_t n) noexcept;

// What a link asks of the host: GetURL(url, target, mail_link) when navigate is set.
struct LinkRequest {
  bool navigate = false;
  const char* url = nullptr;     // the given URL, unchanged
  const char* target = nullptr;  // null: delivered to this instance as a stream
  bool mail_link = false;
};
// The instance's NavigateLink without the host: nothing for a null or empty URL; the
// target "_this" (exact case) and an empty target become null; a URL that begins, after
// white space, with "mailto:" in any case is a mail link and opens in "_self". The
// instance then calls its host (when it has one) with the result. Page-given URLs pass
// through unchanged: the host applies its own policy to them.
LinkRequest ResolveLink(const char* url, const char* target) noexcept;

}  // namespace kor
