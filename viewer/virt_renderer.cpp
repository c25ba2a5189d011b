#include "viewer/virt_renderer.h"

#include <atomic>

namespace kor {

namespace {

// Only the window thread sets it, but tests and tools may look from elsewhere; relaxed
// atomics make that well defined at no cost.
std::atomic<VirtRenderer*> g_current_renderer{nullptr};

}  // namespace

uint32_t FourCCFromString(const char* text) noexcept {
  if (!text) return 0;
  for (int i = 0; i < 4; ++i) {
    if (text[i] == '\0') return 0;
  }
  if (text[4] != '\0') return 0;
  return MakeFourCC(text[0], text[1], text[2], text[3]);
}

void FourCCToString(uint32_t kind, char* buffer) noexcept {
  buffer[0] = char(kind >> 24);
  buffer[1] = char(kind >> 16);
  buffer[2] = char(kind >> 8);
  buffer[3] = char(kind);
  buffer[4] = '\0';
}

void VirtRenderer::GetMatrices(float* projection16, float* model_view12) {
  GetModelView(model_view12);
  GetProjection(projection16);
}

VirtRenderer::~VirtRenderer() {
  VirtRenderer* self = this;
  g_current_renderer.compare_exchange_strong(self, nullptr, std::memory_order_relaxed);
}

void VirtRenderer::RestartTriStrip() {
  EndTriStrip();
  BeginTriStrip();
}

int VirtRenderer::GetCapability(int) { return -1; }

void SetCurrentRenderer(VirtRenderer* renderer) {
  g_current_renderer.store(renderer, std::memory_order_relaxed);
  if (renderer) renderer->MakeCurrent();
}

VirtRenderer* GetCurrentRenderer() noexcept { return g_current_renderer.load(std::memory_order_relaxed); }

}  // namespace kor
