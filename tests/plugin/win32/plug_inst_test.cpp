// The instance without a browser: page parameters it reads, its requests to the host,
// what needs a window, and scene streams it takes while it has none.
#include "plugin/plug_inst.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/error.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"
#include "viewer/virt_renderer.h"

namespace {

class FakeHost final : public kor::PluginHost {
 public:
  int32_t GetURL(const char* url, const char* target, bool mailto) override {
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
  bool last_mailto = true;
};

void Params(kor::PlugInst& instance, std::vector<const char*> names, std::vector<const char*> values) {
  instance.SetParams(int32_t(names.size()), names.data(), values.data());
}

TEST(PlugInst, BaudBecomesBytesPerSecondFromAtLeast300Bits) {
  struct Case {
    const char* baud;
    int32_t bytes;
  };
  const Case cases[] = {{"28800", 3600}, {"100", 37}, {"300", 37}, {"56000", 7000}, {"-5", 37}, {"x", 37}};
  for (const Case& c : cases) {
    kor::PlugInst instance;
    Params(instance, {"Baud"}, {c.baud});
    EXPECT_EQ(instance.BaudRate(), c.bytes) << c.baud;
  }
  kor::PlugInst unthrottled;
  Params(unthrottled, {"Other", nullptr}, {"1", "2"});
  EXPECT_EQ(unthrottled.BaudRate(), 0);
}

TEST(PlugInst, RendererParameterIsStoredAsItsKind) {
  kor::PlugInst instance;
  Params(instance, {"renderer"}, {"opgl"});
  EXPECT_EQ(instance.RendererKind(), kor::kOpenGLRendererKind);
  kor::PlugInst bad;
  Params(bad, {"Renderer"}, {"gl"});
  EXPECT_EQ(bad.RendererKind(), 0u);
}

TEST(PlugInst, StatusTextPrefersLinkNameThenLinkThenDataSource) {
  kor::PlugInst instance;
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
  instance.ShowStatus("");
  instance.ShowStatus(nullptr);
  instance.ShowStatus("Loading");
  EXPECT_EQ(host.statuses, std::vector<std::string>{"Loading"});
}

TEST(PlugInst, WithoutAWindowDrawingAndSwitchingAreRefused) {
  kor::PlugInst instance;
  instance.SetWindow(nullptr, 0, 0);
  instance.SetWindow(reinterpret_cast<void*>(uintptr_t(0x1234)), 10, 10);  // no window
  EXPECT_EQ(instance.Window(), nullptr);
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
  kor::RefPtr<kor::PlugDataEater> first(instance.StartSceneStream());
  EXPECT_EQ(instance.LoadingReasons(), kor::PlugInst::kLoadingScene);
  EXPECT_EQ(first->Write(scene.data(), int32_t(scene.size())), int32_t(scene.size()));
  kor::RefPtr<kor::PlugDataEater> second(instance.StartSceneStream());
  EXPECT_EQ(first->Write(scene.data(), 10), kor::PlugPipe::kGivenUp);
  second->Write(scene.data(), 100);
  instance.EndSceneStream();
  EXPECT_EQ(instance.LoadingReasons(), 0u);
  EXPECT_EQ(second->Write(scene.data(), 10), kor::PlugPipe::kGivenUp);
  second->EndOfData();
  first->EndOfData();
}

TEST(PlugInst, ScriptStreamIsCountedOnly) {
  kor::PlugInst instance;
  kor::RefPtr<kor::PlugDataEater> script(instance.StartScriptStream());
  EXPECT_EQ(script->Write("alert(1)", 8), 8);
  script->EndOfData();
  EXPECT_EQ(script->ByteCount(), 8u);
}

}  // namespace
