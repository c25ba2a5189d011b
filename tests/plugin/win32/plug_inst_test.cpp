// The instance without a browser: page parameters it reads, the settings they and the
// control's properties set, its requests to the host, the menu's commands, what needs a
// window, and scene streams it takes while it has none.
#include "plugin/plug_inst.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "plugin/auto_res_controller.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"
#include "viewer/virt_renderer.h"

namespace {

// Exercises plugin instances that never get a real window. Settings go in as parallel name and
// value arrays, through setters or as menu command numbers, and are read back through getters.
// This host records the requests that reach it, so tests can also show that a request was held
// back. Each test makes its own instance, and a host is declared before the instance that points
// to it, so it is destroyed later. The clipboard test is the exception to this isolation, since it
// uses the system's clipboard.
class FakeHost final : public kor::PluginHost {
 public:
  int32_t GetURL(const char* url, const char* target, bool mailto) override {
    // A std::string can't be built from a null pointer, so a null address is recorded as an empty
    // one.
    urls.push_back(url ? url : "");
    null_target = target == nullptr;
    last_mailto = mailto;
    return 0;
  }
  void ShowStatus(const char* text) override { statuses.push_back(text); }
  int32_t BeforeFrame() override { return 0; }
  bool IsNonMicrosoftBrowser() override { return true; }

  std::vector<std::string> urls;
  std::vector<std::string> statuses;
  bool null_target = false;
  // The two flags start opposite to what the first request is expected to set, so a call that
  // never came can't pass for a correct one.
  bool last_mailto = true;
};

// The count comes from names alone, so values must be at least as long.
void Params(kor::PlugInst& instance, std::vector<const char*> names, std::vector<const char*> values) {
  instance.SetParams(int32_t(names.size()), names.data(), values.data());
}

TEST(PlugInst, BaudBecomesBytesPerSecondFromAtLeast300Bits) {
  struct Case {
    const char* baud;
    int32_t bytes;
  };
  // Bits are divided by 8 after a floor of 300: 28800 / 8 = 3600, while 100 is raised to 300 and
  // 300 / 8 = 37.5 is cut to 37. Negative and unreadable text ends at the same floor.
  const Case cases[] = {{"28800", 3600}, {"100", 37}, {"300", 37}, {"56000", 7000}, {"-5", 37}, {"x", 37}};
  for (const Case& c : cases) {
    kor::PlugInst instance;
    Params(instance, {"Baud"}, {c.baud});
    EXPECT_EQ(instance.BaudRate(), c.bytes) << c.baud;
  }
  kor::PlugInst unthrottled;
  // Without a Baud pair the rate stays 0 and doesn't take the floor of 37. The null name checks
  // that such a pair is passed over.
  Params(unthrottled, {"Other", nullptr}, {"1", "2"});
  EXPECT_EQ(unthrottled.BaudRate(), 0);
}

TEST(PlugInst, RendererParameterIsStoredAsItsKind) {
  kor::PlugInst instance;
  // The lower-case name works like "Renderer" below, so names match whatever their case.
  Params(instance, {"renderer"}, {"opgl"});
  EXPECT_EQ(instance.RendererKind(), kor::kOpenGLRendererKind);
  kor::PlugInst bad;
  Params(bad, {"Renderer"}, {"gl"});
  EXPECT_EQ(bad.RendererKind(), 0u);
}

TEST(PlugInst, StatusTextPrefersLinkNameThenLinkThenDataSource) {
  kor::PlugInst instance;
  // Each step adds a source that ranks higher and leaves the earlier ones set, so every answer
  // shows a preference and not just the only text available.
  instance.SetURL("http://example.org/a.tlm");
  EXPECT_STREQ(instance.GetStatusText().CStr(), "http://example.org/a.tlm");
  Params(instance, {"Link"}, {"http://example.org/page"});
  EXPECT_STREQ(instance.GetStatusText().CStr(), "http://example.org/page");
  Params(instance, {"LinkName"}, {"Bunny"});
  EXPECT_STREQ(instance.GetStatusText().CStr(), "Bunny");
}

TEST(PlugInst, RequestsGoToTheHost) {
  FakeHost host;
  kor::PlugInst instance;
  instance.SetHost(&host);
  instance.RequestURL("more.tlm");
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], "more.tlm");
  EXPECT_TRUE(host.null_target);
  EXPECT_FALSE(host.last_mailto);
  // Empty and null texts must stop in the instance: the recording host builds a std::string from
  // what it gets, which null would break.
  instance.ShowStatus("");
  instance.ShowStatus(nullptr);
  instance.ShowStatus("Loading");
  EXPECT_EQ(host.statuses, std::vector<std::string>{"Loading"});
}

TEST(PlugInst, WithoutAWindowDrawingAndSwitchingAreRefused) {
  kor::PlugInst instance;
  instance.SetWindow(nullptr, 0, 0);
  // A value that is not null but names no window must not be adopted, so Window() stays null.
  instance.SetWindow(reinterpret_cast<void*>(uintptr_t(0x1234)), 10, 10);  // no window
  EXPECT_EQ(instance.Window(), nullptr);
  // Written out instead of using EXPECT_THROW because the message is checked too; the ADD_FAILURE
  // line catches a call that returns normally.
  try {
    instance.DrawFrame();
    ADD_FAILURE() << "no throw";
  } catch (const kor::ErrorX& error) {
    EXPECT_STREQ(error.What(), "No Window");
  }
  EXPECT_THROW(instance.SwitchRenderer(kor::kSoftwareRendererKind, false), kor::ErrorX);
}

// Streams start and end while there is no window; a second scene stream replaces the
// first, whose pipe then gives its stream up; the repaint reason follows the stream.
TEST(PlugInst, SceneStreamsWithoutAWindow) {
  std::vector<uint8_t> scene = kor::test::EncodeProgressiveScene(kor::test::IcoSphere(2), 20);
  kor::PlugInst instance;
  Params(instance, {"Baud"}, {"28800"});
  // The test holds its own references, so both streams can still be called after the instance has
  // let go of them.
  kor::RefPtr<kor::PlugDataEater> first(instance.StartSceneStream());
  EXPECT_EQ(instance.LoadingReasons(), kor::PlugInst::kLoadingScene);
  // The whole scene is accepted in one call, although Baud allows only 3600 bytes per second and
  // there is no window to draw in.
  EXPECT_EQ(first->Write(scene.data(), int32_t(scene.size())), int32_t(scene.size()));
  kor::RefPtr<kor::PlugDataEater> second(instance.StartSceneStream());
  // A replaced stream answers with kGivenUp instead of a byte count, which tells the writer to
  // stop.
  EXPECT_EQ(first->Write(scene.data(), 10), kor::PlugPipe::kGivenUp);
  second->Write(scene.data(), 100);
  instance.EndSceneStream();
  EXPECT_EQ(instance.LoadingReasons(), 0u);
  EXPECT_EQ(second->Write(scene.data(), 10), kor::PlugPipe::kGivenUp);
  // Ending streams that were already given up must do no harm, in whichever order they end.
  second->EndOfData();
  first->EndOfData();
}

TEST(PlugInst, ScriptStreamIsCountedOnly) {
  kor::PlugInst instance;
  kor::RefPtr<kor::PlugDataEater> script(instance.StartScriptStream());
  // The length leaves out the terminator: "alert(1)" is eight characters, and the count is still
  // there after the end of data.
  EXPECT_EQ(script->Write("alert(1)", 8), 8);
  script->EndOfData();
  EXPECT_EQ(script->ByteCount(), 8u);
}

}  // namespace

namespace {

using kor::FVector;

// Other tests here rely on these values, for example shading mode 2 and axis "0 1 0" as the state
// a refused setter leaves behind. Params and FakeHost are visible because both unnamed namespace
// blocks in a file are the same namespace.
TEST(PlugInstSettings, NewInstanceDefaults) {
  kor::PlugInst instance;
  EXPECT_TRUE(instance.IsFancyUI());
  EXPECT_TRUE(instance.GetShowLogo());
  EXPECT_TRUE(instance.GetShowFaceCount());
  EXPECT_TRUE(instance.GetMenuEnabled());
  EXPECT_TRUE(instance.GetTexturing());
  EXPECT_EQ(instance.GetShadingMode(), 2);
  EXPECT_TRUE(instance.GetZoom());
  EXPECT_TRUE(instance.GetPan());
  EXPECT_STREQ(instance.GetLinkTarget().CStr(), "_self");
  EXPECT_TRUE(instance.GetMenuAnimEnable());
  EXPECT_FALSE(instance.GetOverallAnimEnable());
  EXPECT_FALSE(instance.IsAutoRes());
  EXPECT_EQ(instance.GetSizeLimit(), -1);
  EXPECT_EQ(instance.GetTextureShading(), 0);
  EXPECT_EQ(instance.GetAntiAlias(), 0);
  EXPECT_FLOAT_EQ(instance.GetPlatterSpeed(), 120.0f);
  EXPECT_STREQ(instance.GetPlatterAxis().CStr(), "0 1 0");
  EXPECT_EQ(instance.GetViewPoint(), nullptr);
}

// The page's pairs reach the instance's own state (the table itself is tested on its
// own; these are the instance's answers to it).
TEST(PlugInstSettings, PageParametersSetTheInstance) {
  kor::PlugInst instance;
  // Names and values pair up by position, so an added pair needs its entry at the same place in
  // both lists.
  Params(instance,
         {"UI", "Logo", "zoom", "LOCKY", "LockX", "Background", "MouseOverBackground", "TextureShade", "AntiAlias",
          "MinFps", "Surface", "Cull", "PlatterAxis", "YawLimit", "2DScale", "SizeLimit", "Camera", "Mouse"},
         {"Fancy", "0", "0", "on", "1", "300 -5 128", "0 255 0", "0", "100", "0", "WireFrame", "None", "0 0 2",
          "45", "2.5", "3", "1 2 3 0 1 0 270 4 5 6 2", "Align"});
  // The fancy flag ends off although UI says "Fancy", and the face count goes off although no pair
  // names it. Pairs affect each other's settings, so an expectation can't be read from its own
  // pair alone.
  EXPECT_FALSE(instance.IsFancyUI());
  EXPECT_FALSE(instance.GetShowLogo());
  EXPECT_FALSE(instance.GetShowFaceCount());
  EXPECT_FALSE(instance.GetZoom());
  EXPECT_FALSE(instance.IsAxisFree('y'));
  EXPECT_FALSE(instance.IsAxisFree('x'));
  EXPECT_TRUE(instance.IsAxisFree('z'));
  const FVector background = instance.GetBackground();
  // Channels are limited to 0..255 and divided by 255: 300 gives 1, -5 gives 0 and 128 gives about
  // 0.502.
  EXPECT_FLOAT_EQ(background.x, 1.0f);
  EXPECT_FLOAT_EQ(background.y, 0.0f);
  EXPECT_NEAR(background.z, 128.0f / 255.0f, 1e-6);
  EXPECT_TRUE(instance.GetMouseOverColorActive());
  EXPECT_FLOAT_EQ(instance.GetMouseOverBackground().y, 1.0f);
  // The stored value is not the parameter's number: "0" is kept as 1.
  EXPECT_EQ(instance.GetTextureShading(), 1);
  // The requested 100 is brought down to 16.
  EXPECT_EQ(instance.GetAntiAlias(), 16);
  // Auto resolution is off in a new instance; it ends on here even though the MinFps given is 0.
  EXPECT_TRUE(instance.IsAutoRes());
  EXPECT_FLOAT_EQ(instance.GetMinFps(), 0.0f);
  EXPECT_EQ(instance.GetShadingMode(), 0);
  EXPECT_FALSE(instance.GetCulling());
  EXPECT_STREQ(instance.GetPlatterAxis().CStr(), "0 0 2");
  EXPECT_TRUE(instance.GetYawMode());
  EXPECT_FLOAT_EQ(instance.GetYawAngle(), 45.0f);
  EXPECT_TRUE(instance.GetOverallAnimEnable());
  EXPECT_FLOAT_EQ(instance.GetScale2D(), 2.5f);
  // The parameter counts units of 1024: 3 * 1024 = 3072.
  EXPECT_EQ(instance.GetSizeLimit(), 3072);
  EXPECT_NE(instance.GetViewPoint(), nullptr);
  EXPECT_EQ(instance.GetRotationMode(), 1);
}

TEST(PlugInstSettings, SettersRefuseWhatWouldBreakTheView) {
  kor::PlugInst instance;
  instance.SetScale2D(-1.0f);
  // NaN needs its own case because every ordered comparison with it is false, so a plain test for
  // negative numbers would let it through. Zero, below, is accepted.
  instance.SetScale2D(std::nanf(""));
  EXPECT_FLOAT_EQ(instance.GetScale2D(), 1.0f);
  instance.SetScale2D(0.0f);
  EXPECT_FLOAT_EQ(instance.GetScale2D(), 0.0f);
  instance.SetShadingMode(7);
  EXPECT_EQ(instance.GetShadingMode(), 2);
  // An axis without length and one with too few numbers are both refused, and neither switches the
  // animation on.
  instance.SetPlatterAxis("0 0 0");
  instance.SetPlatterAxis("1 2");
  EXPECT_STREQ(instance.GetPlatterAxis().CStr(), "0 1 0");
  EXPECT_FALSE(instance.GetOverallAnimEnable());
  // Speeds and face counts are limited, not refused: -5 becomes 0 and the old 120 is not kept.
  instance.SetPlatterSpeed(-5);
  EXPECT_FLOAT_EQ(instance.GetPlatterSpeed(), 0.0f);
  instance.SetMinFaces(-3);
  EXPECT_EQ(instance.GetMinFaces(), 0);
  instance.SetCamera("1 2 3 0 1 0 270 4 5 6 2");
  // Kept only to compare identity. The camera text with ten numbers drops the view point, so the
  // pointer must not be used after that.
  kor::VirtViewPoint* kept = instance.GetViewPoint();
  instance.SetCamera("0 0 0 0 0 0 90 0 0 0 1");  // no axis: the view point stays
  EXPECT_EQ(instance.GetViewPoint(), kept);
  instance.SetCamera("0 0 0 0 1 0 90 0 0 0");  // ten numbers clear it
  EXPECT_EQ(instance.GetViewPoint(), nullptr);
}

TEST(PlugInstSettings, AxisLocksAndOtherCharacters) {
  kor::PlugInst instance;
  instance.LockAxis('z');
  // An unknown letter locks nothing, so the locks stay at 4, the bit for z.
  instance.LockAxis('q');
  EXPECT_EQ(instance.AxisLocks(), 4);
  struct Case {
    char c;
    bool free;
  };
  // Another character tests its own bits against the locks.
  const Case cases[] = {{'x', true}, {'y', true}, {'z', false}, {char(4), false}, {char(3), true}, {char(5), false}};
  for (const Case& c : cases) EXPECT_EQ(instance.IsAxisFree(c.c), c.free) << int(c.c);
  instance.UnlockAxis('z');
  EXPECT_EQ(instance.AxisLocks(), 0);
}

TEST(PlugInstSettings, MenuCommandsWithoutAWindow) {
  kor::PlugInst instance;
  instance.OnMenuCommand(4012);
  EXPECT_EQ(instance.GetShadingMode(), 1);
  // The texture shading commands don't follow the order of the values they set: 4024 gives 1, 4023
  // gives 2 and 4022 gives 0.
  instance.OnMenuCommand(4024);
  EXPECT_EQ(instance.GetTextureShading(), 1);
  instance.OnMenuCommand(4023);
  EXPECT_EQ(instance.GetTextureShading(), 2);
  instance.OnMenuCommand(4022);
  EXPECT_EQ(instance.GetTextureShading(), 0);
  instance.OnMenuCommand(4019);
  EXPECT_FALSE(instance.GetTexturing());
  instance.OnMenuCommand(4020);
  EXPECT_FALSE(instance.GetMenuAnimEnable());
  // This command is a switch: the first use turns auto resolution on and the second turns it off.
  instance.OnMenuCommand(4025);
  EXPECT_TRUE(instance.IsAutoRes());
  instance.OnMenuCommand(4025);
  EXPECT_FALSE(instance.IsAutoRes());
  // An unknown number must be ignored without a throw, unlike the three calls below, which need a
  // window.
  instance.OnMenuCommand(4999);  // no command
  EXPECT_THROW(instance.ShowContextMenu(), kor::ErrorX);
  EXPECT_THROW(instance.IsCursorInWindow(), kor::ErrorX);
  EXPECT_THROW(instance.OnRightDown(), kor::ErrorX);
}

TEST(PlugInstSettings, AutoResolutionSamplesAndItsSwitch) {
  kor::PlugInst instance;
  instance.AutoResOn();
  instance.RecordFrameSample(1.0, 0.05, 1000.0);
  // A sample with an infinite value is dropped, so only the first of the two is counted.
  instance.RecordFrameSample(1.0, 0.05, std::numeric_limits<double>::infinity());
  EXPECT_EQ(instance.AutoRes()->Recorded(), 1);
  // Switching off also discards the samples, while the controller itself can still be asked.
  instance.AutoResOff();
  EXPECT_EQ(instance.AutoRes()->Recorded(), 0);
}

TEST(PlugInstSettings, LinksGoToTheHost) {
  FakeHost host;
  kor::PlugInst instance;
  instance.SetHost(&host);
  // Leading spaces and capitals don't hide the mail scheme, yet the address reaches the host
  // exactly as given.
  instance.NavigateLink("  MAILTO:someone@example.org", "ignored");
  ASSERT_EQ(host.urls.size(), 1u);
  EXPECT_EQ(host.urls[0], "  MAILTO:someone@example.org");
  EXPECT_TRUE(host.last_mailto);
  EXPECT_FALSE(host.null_target);
  // The target "_this" is handed on as a null target.
  instance.NavigateLink("page.html", "_this");
  EXPECT_TRUE(host.null_target);
  EXPECT_FALSE(host.last_mailto);
  // Empty and null links are dropped, so the count below stays at two.
  instance.NavigateLink("", "_blank");
  instance.NavigateLink(nullptr, "_blank");
  EXPECT_EQ(host.urls.size(), 2u);
}

TEST(PlugInstSettings, ViewCopiedToTheClipboardIsACameraText) {
  kor::PlugInst instance;
  // This replaces whatever the system's clipboard held before the test.
  instance.CopyViewToClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  std::string text;
  // The handle belongs to the clipboard, so it is locked and copied but never freed, and the copy
  // is made before the clipboard is closed. If there is no text, the search below fails on an
  // empty string.
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  // A trackball that was never turned: no rotation (written about y), scale 1.
  EXPECT_NE(text.find(" 0.000 1.000 0.000 360.000 "), std::string::npos) << text;
  // A new instance has no view point, so one that is not null shows that the copied text was
  // accepted.
  kor::PlugInst pasted;
  pasted.SetCamera(text.c_str());
  EXPECT_NE(pasted.GetViewPoint(), nullptr) << text;
}

}  // namespace
