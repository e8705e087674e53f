/*
 * Builds the shell's shared state on first use, so a later change of screen density is not picked
 * up here, and asks the host whether a painter is wanted.
 */
#include "base/plugin_context.h"

#include "base/host_api.h"
#include "base/screen_metrics.h"

bool CRibbonUIPainter::Paint() { return HOST(20, 80, 0) != nullptr; }

bool ComputeHighDpi(int dotsPerInch) {
  // 120 dots per inch gives 1.25, then about 0.83, which is not high.
  float ratio = static_cast<float>(dotsPerInch) / 96.0f;
  return ratio / 1.5f >= 1.0f;
}

PluginContext& GetPluginContext() {
  static PluginContext context = [] {
    PluginContext c;
    c.highDpi = ComputeHighDpi(ScreenDotsPerInchX());
    return c;
  }();
  return context;
}

std::shared_ptr<CUIPainter> CreatePainter() {
  if (!HOST(20, 60)) return nullptr;
  return std::make_shared<CRibbonUIPainter>();
}
