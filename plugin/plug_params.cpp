/*
 * Turns a page's name and value texts into calls on a PlugParamTarget, and holds the text parsers
 * those calls rely on. ApplyPageParams walks the pairs in page order and looks each name up in
 * kEntries, where an entry's condition decides whether its handler runs. Handlers work from the
 * raw text, from the number read once per pair or from a parsed colour, so a pair's effect depends
 * on which of these its entry uses. Since pairs apply one after another, a later pair can override
 * what an earlier one set. The parsers keep no state between calls, and the colour and axis
 * parsers write their result only on success.
 */
#include "plugin/plug_params.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "plugin/plug_anim_agent.h"
#include "plugin/view_point.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Plain character comparisons keep these three helpers independent of the C locale and valid for
// negative char values, which the ctype functions do not accept.
bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Digits from text on, saturated; text points at a digit.
int64_t LeadingDigits(const char* text, int64_t limit) noexcept {
  // With a limit no larger than 2^31, as both callers pass, n * 10 + 9 fits easily in 64 bits
  // however many digits follow.
  int64_t n = 0;
  for (; IsDigit(*text); ++text) {
    n = n * 10 + (*text - '0');
    if (n > limit) n = limit;  // keeps n small enough that the next step cannot overflow
  }
  return n;
}

// Widens before multiplying, so 3000000 becomes 3072000000 in 64 bits and is then cut to the
// 32-bit maximum instead of overflowing.
int32_t SaturatingTimes1024(int32_t n) noexcept {
  int64_t bytes = int64_t(n) * 1024;
  if (bytes > kInt32Max) return kInt32Max;
  if (bytes < kInt32Min) return kInt32Min;
  return int32_t(bytes);
}

// When a pair applies, beside its name.
enum class When { kAlways, kNumberNotZero, kNumberZero, kColour };

struct Pair {
  const char* value;
  // From ParamNumber: text that does not start with a digit counts as 1, so "yes", "false" and
  // "-5" all meet kNumberNotZero, while "0" and "0.5" meet kNumberZero.
  int32_t number;
  FVector colour;  // when the entry asks for one and the value parses as one
};

using Handler = void (*)(PlugParamTarget& target, const Pair& pair);

struct Entry {
  const char* name;
  When when;
  Handler apply;
};

// The target may have no such flag; the request is then dropped.
void SetOverall(PlugParamTarget& target, bool on) {
  if (BoundValue<bool>* flag = target.OverallAnimEnable()) flag->SetValue(on);
}

// The table in its order of precedence.
const Entry kEntries[] = {
    {"script", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.RequestURL(p.value); }},
    {"Baud", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) { t.SetBaudRate((p.number > 300 ? p.number : 300) / 8); }},
    {"MinFaces", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetMinFaces(p.number); }},
    {"SizeLimit", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       // The pair's number would turn "-1" into 1, so the signed parser reads the text again. The
       // page gives units of 1024 bytes: "64" sets 65536, "-1" sets -1024, and text without a
       // number sets 0.
       int32_t kilobytes = 0;
       if (!ParseInt(p.value, kilobytes)) kilobytes = 0;
       t.SetSizeLimit(SaturatingTimes1024(kilobytes));
     }},
    {"AutoRes", When::kNumberNotZero, [](PlugParamTarget& t, const Pair&) { t.AutoResOn(); }},
    {"MinFps", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       t.SetMinFps(ParseFloat(p.value));
       // Setting the rate leaves the enabled flag alone, so it is switched on here; PlatterFPS
       // sets the same rate without doing so.
       t.AutoResOn();
     }},
    {"Mouse", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       // Any other word leaves the rotation mode as it was.
       if (EqualsIgnoringCase(p.value, "Align")) {
         t.SetRotationMode(1);
       } else if (EqualsIgnoringCase(p.value, "Platter")) {
         t.SetRotationMode(2);
       }
     }},
    {"Zoom", When::kNumberZero, [](PlugParamTarget& t, const Pair&) { t.SetZoom(false); }},
    {"Pan", When::kNumberZero, [](PlugParamTarget& t, const Pair&) { t.SetPan(false); }},
    {"LockX", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       // Unlike LockY and LockZ, which can only lock, a 0 here also releases the axis.
       if (p.number != 0) {
         t.LockAxis('x');
       } else {
         t.UnlockAxis('x');
       }
     }},
    {"LockY", When::kNumberNotZero, [](PlugParamTarget& t, const Pair&) { t.LockAxis('y'); }},
    {"LockZ", When::kNumberNotZero, [](PlugParamTarget& t, const Pair&) { t.LockAxis('z'); }},
    {"UI", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       if (EqualsIgnoringCase(p.value, "Black")) {
         t.SetUIStyle(false);
       } else if (EqualsIgnoringCase(p.value, "Fancy")) {
         t.SetUIStyle(true);
       }
     }},
    {"Logo", When::kNumberZero,
     [](PlugParamTarget& t, const Pair&) {
       // 24 is 8 + 16: hiding the logo hides the face count too. The style call then selects the
       // plain chrome, so a later "UI" pair with "Fancy" can bring the other style back while the
       // flags stay set.
       t.AddUIFlags(24);
       t.SetUIStyle(false);
     }},
    {"Faces", When::kNumberZero,
     [](PlugParamTarget& t, const Pair&) {
       t.AddUIFlags(16);
       t.SetUIStyle(false);
     }},
    {"Menu", When::kNumberZero, [](PlugParamTarget& t, const Pair&) { t.AddUIFlags(32); }},
    {"MouseRotate", When::kNumberZero, [](PlugParamTarget& t, const Pair&) { t.SetMouseInteraction(false); }},
    {"MouseRes", When::kNumberZero, [](PlugParamTarget& t, const Pair&) { t.SetMouseResolution(false); }},
    {"BgImg", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.RequestURL(p.value); }},
    {"MouseOverBackground", When::kColour,
     [](PlugParamTarget& t, const Pair& p) {
       // Both calls run only when the colour parsed, so a malformed value cannot activate an unset
       // mouse-over colour.
       t.SetMouseOverBackground(p.colour);
       t.SetMouseOverColorActive(true);
     }},
    {"Background", When::kColour, [](PlugParamTarget& t, const Pair& p) { t.SetBackground(p.colour); }},
    {"TextureShade", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) { t.SetTextureShading(p.number != 0, p.number == 0); }},
    {"AntiAlias", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       // "fast" must be tested first: as a number it would read as 1 and ask for the idle
       // antialiasing instead.
       if (EqualsIgnoringCase(p.value, "fast")) {
         t.SetFastAntiAlias(true);
       } else {
         t.SetAntiAlias(p.number);
       }
     }},
    {"Renderer", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetRendererKind(FourCCFromString(p.value)); }},
    {"2DScale", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       // A negative or NaN scale mirrors or poisons the view: the previous one stays.
       float scale = ParseFloat(p.value);
       // Comparisons with NaN are false, so this one test refuses negative and NaN values alike.
       if (scale >= 0) t.SetScale2D(scale);
     }},
    {"Surface", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       if (EqualsIgnoringCase(p.value, "FlatShaded")) {
         t.SetShadingMode(1);
       } else if (EqualsIgnoringCase(p.value, "WireFrame")) {
         t.SetShadingMode(0);
       }
     }},
    {"Cull", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetCulling(!EqualsIgnoringCase(p.value, "None")); }},
    {"Camera", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetCamera(p.value); }},
    {"LinkName", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetLinkName(p.value); }},
    {"Link", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetLink(p.value); }},
    {"LinkTarget", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetLinkTarget(p.value); }},
    {"PlatterAngularSpeed", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       float speed = ParseFloat(p.value);
       // The speed is stored before the flag changes, so a platter that starts running already has
       // it. A speed of 0 clears the flag, but a later PlatterAxis or YawLimit pair sets it again.
       if (PlugAnimAgent* agent = t.AnimAgent()) agent->Speed().SetValue(speed);
       SetOverall(t, speed != 0);
     }},
    {"PlatterFPS", When::kAlways, [](PlugParamTarget& t, const Pair& p) { t.SetMinFps(ParseFloat(p.value)); }},
    {"PlatterAxis", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) { ApplyPlatterAxisText(p.value, t.OverallAnimEnable(), t.AnimAgent()); }},
    {"YawLimit", When::kAlways,
     [](PlugParamTarget& t, const Pair& p) {
       // Naming a yaw limit is enough to allow the animation, whatever number the text holds.
       SetOverall(t, true);
       if (PlugAnimAgent* agent = t.AnimAgent()) {
         agent->YawMode().SetValue(true);
         agent->YawAmplitude().SetValue(ParseFloat(p.value));
       }
     }},
    {"MouseOver", When::kNumberNotZero,
     [](PlugParamTarget& t, const Pair&) {
       if (BoundValue<bool>* flag = t.MouseOverMode()) flag->SetValue(true);
     }},
};

}  // namespace

bool EqualsIgnoringCase(const char* a, const char* b) noexcept {
  // Null equals nothing, not even another null.
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
  }
  // At least one text has ended here, so they match only if both have: "Link" against "LinkName"
  // compares the terminator with 'N' and fails.
  return *a == *b;
}

int32_t ParamNumber(const char* value) noexcept {
  // A parameter present without a number counts as switched on. Signs and leading spaces are not
  // skipped, so " 0" also gives 1.
  if (value == nullptr || !IsDigit(*value)) return 1;
  return int32_t(LeadingDigits(value, kInt32Max));
}

bool ParseInt(const char* text, int32_t& out) noexcept {
  if (text == nullptr) return false;
  while (IsSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (!IsDigit(*text)) return false;
  // The limit is one above the positive maximum because the negative range reaches one further:
  // "-2147483648" must survive, while "2147483648" is cut to 2147483647 below.
  int64_t magnitude = LeadingDigits(text, int64_t(kInt32Max) + 1);
  if (negative) {
    out = int32_t(-magnitude);
  } else {
    out = int32_t(magnitude > kInt32Max ? kInt32Max : magnitude);
  }
  return true;
}

float ParseFloat(const char* text) noexcept {
  if (text == nullptr) return 0;
  return std::strtof(text, nullptr);
}

// Reads up to count numbers separated by white space and returns how many it got; entries of out
// beyond that are left unwritten. A comma stops it: "1,2" yields one number.
int ParseFloats(const char* text, float* out, int count) noexcept {
  if (text == nullptr) return 0;
  int read = 0;
  while (read < count) {
    char* end = nullptr;
    float value = std::strtof(text, &end);
    // strtof leaves end at the start when it finds no number, which also ends the loop at the end
    // of the text.
    if (end == text) break;
    out[read++] = value;
    text = end;
  }
  return read;
}

bool ParseColor(const char* text, FVector& out) noexcept {
  int32_t channels[3];
  for (int32_t& channel : channels) {
    if (text == nullptr) return false;
    while (IsSpace(*text)) ++text;
    // ParseInt does not tell where it stopped, so the lines after it step over the same sign and
    // digits to reach the next channel. Anything but white space between channels, as in
    // "255,0,0", fails at the next turn.
    if (!ParseInt(text, channel)) return false;
    if (*text == '-' || *text == '+') ++text;
    while (IsDigit(*text)) ++text;
  }
  float rgb[3];
  for (int i = 0; i < 3; ++i) {
    int32_t c = channels[i];
    // Values outside 0 to 255 are clamped, and 255 gives exactly 1. "300 51 -4" becomes 1, about
    // 0.2 and 0.
    rgb[i] = c < 1 ? 0.0f : (c >= 255 ? 1.0f : float(c) * (1.0f / 255.0f));
  }
  out.Set(rgb[0], rgb[1], rgb[2]);
  return true;
}

bool ParsePlatterAxis(const char* text, FVector& axis) noexcept {
  float values[3];
  if (ParseFloats(text, values, 3) != 3) return false;
  FVector parsed(values[0], values[1], values[2]);
  if (!IsUsableAxis(parsed)) return false;
  axis = parsed;
  return true;
}

// Text that is not a usable axis changes neither the flag nor the agent. Either pointer may be
// null, and the other is still served.
void ApplyPlatterAxisText(const char* text, BoundValue<bool>* overall_enable, PlugAnimAgent* agent) {
  FVector axis;
  if (!ParsePlatterAxis(text, axis)) return;
  if (overall_enable != nullptr) overall_enable->SetValue(true);
  if (agent != nullptr) agent->Axis().SetValue(axis);
}

CameraTextResult ApplyCameraText(const char* text, IRefPtr& view_point) {
  float values[QOldStyleViewPoint::kCameraValues];
  if (ParseFloats(text, values, QOldStyleViewPoint::kCameraValues) != QOldStyleViewPoint::kCameraValues) {
    // Too few numbers drop the current view point, whereas a full set that SetFromCamera refuses
    // leaves it in place.
    view_point.Release();
    return CameraTextResult::kCleared;
  }
  auto* made = new irefobj_del<QOldStyleViewPoint>();
  if (!made->SetFromCamera(values)) {
    // No reference has been taken on the new object yet, so it is deleted directly.
    delete made;
    return CameraTextResult::kRefused;
  }
  view_point = made;
  return CameraTextResult::kSet;
}

// Gives the power of two for the pass count, from 2 to 4: 8 gives 2 (4 passes), 9 gives 3 (8
// passes), 16 and more give 4 (16 passes). An n of 0 also gives 2, so switching off must be
// decided by the caller.
int32_t AntiAliasExponent(int32_t n) noexcept {
  if (n < 4) return 2;
  int32_t root = int32_t(std::sqrt(double(n)));
  return root > 4 ? 4 : (root < 2 ? 2 : root);
}

LinkRequest ResolveLink(const char* url, const char* target) noexcept {
  LinkRequest request;
  if (url == nullptr || *url == '\0') return request;
  // The match is case-sensitive. A null target stands for delivery to this instance, and an empty
  // one is turned into it below.
  if (target != nullptr && std::strcmp(target, "_this") == 0) target = nullptr;
  const char* start = url;
  while (IsSpace(*start)) ++start;
  static constexpr char kMailto[] = "mailto:";
  bool mail_link = true;
  for (size_t i = 0; i + 1 < sizeof kMailto; ++i) {
    // A URL shorter than the prefix mismatches at its terminator, so the loop stops before reading
    // past the end.
    if (Lower(start[i]) != kMailto[i]) {
      mail_link = false;
      break;
    }
  }
  if (mail_link) {
    // Replaces whatever target the page named, "_this" included.
    target = "_self";
  } else if (target != nullptr && *target == '\0') {
    target = nullptr;
  }
  request.navigate = true;
  // The text is borrowed, not copied, and keeps its leading spaces, which were skipped only for
  // the prefix test. The request must not outlive the caller's strings.
  request.url = url;
  request.target = target;
  request.mail_link = mail_link;
  return request;
}

void ApplyPageParams(PlugParamTarget& target, int32_t count, const char* const* names,
                     const char* const* values) {
  if (names == nullptr || values == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = names[i];
    const char* value = values[i];
    if (name == nullptr || value == nullptr) continue;
    Pair pair{value, ParamNumber(value), FVector()};
    for (const Entry& entry : kEntries) {
      if (!EqualsIgnoringCase(name, entry.name)) continue;
      bool holds = true;
      switch (entry.when) {
        case When::kAlways: break;
        case When::kNumberNotZero: holds = pair.number != 0; break;
        case When::kNumberZero: holds = pair.number == 0; break;
        case When::kColour: holds = ParseColor(value, pair.colour); break;
      }
      // The search goes on after a failed condition, but the table's names are all different, so
      // such a pair has no effect: "Zoom" with 1 leaves zooming as it was.
      if (!holds) continue;
      entry.apply(target, pair);
      break;
    }
  }
}

}  // namespace kor
