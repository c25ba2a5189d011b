// The fixture of the drawing pass's tests: a lit recording renderer whose camera sits
// five units up the z axis, the settings record the passes share, and a texture cache
// that rounds images up to powers of two as the plug-in's does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/base/ref_obj.h"
#include "core/math/fvector.h"
#include "core/texture/txt_info.h"
#include "tests/support/recording_renderer.h"
#include "viewer/draw_settings.h"
#include "viewer/virt_txt_cache.h"

namespace kor {

class DuTrans;

namespace test {

class DrawPassTest : public ::testing::Test {
 protected:
  // The model-view of the camera; the eye is at kEye in the coordinates of an
  // untransformed mesh.
  static constexpr float kView[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5};
  static constexpr FVector kEye{0, 0, 5};

  DrawPassTest();

  // One pass through RenderDuTrans; returns the faces it reported. A bound count that
  // the pass overstepped fails the test.
  int32_t Draw(DuTrans& object, uint32_t flags);

  // A texture record of the cache with an image of the given picture size, stored
  // rounded up to powers of two (which sets the record's scales).
  RefPtr<TxtInfo> Texture(int32_t id, int32_t width, int32_t height);

  RecordingRenderer renderer;
  DrawSettings settings;
  VirtTxtCache cache;
};

}  // namespace test
}  // namespace kor
