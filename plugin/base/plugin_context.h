// Process-wide state of the plug-in shell: the painter that decides whether
// the host has a File page, the records registered with the host (owned here
// until unload), the high-density flag and the recent-file provider handle.
#pragma once

#include <memory>

#include "plugin_host_sdk.h"

class CUIPainter {
 public:
  virtual ~CUIPainter() = default;
  virtual void Prepare() {}
  virtual void Refresh() = 0;
  virtual bool Paint() { return false; }
};

// Exists only when the host has a ribbon interface; paints when there is a File page.
class CRibbonUIPainter : public CUIPainter {
 public:
  void Prepare() override {}
  void Refresh() override {}
  bool Paint() override;
};

struct PluginContext {
  std::shared_ptr<CUIPainter> currentPainter;
  std::unique_ptr<PhAppEventRecord> appEventRecord;
  std::unique_ptr<PhMessageHookRecord> messageHookRecord;
  std::unique_ptr<PhDocumentEventRecord> documentEventRecord;
  bool highDpi = false;
  std::unique_ptr<PhRecentProviderRecord> recentFileProviderRecord;
  PhHandle recentFileProviderHandle = 0;
};

// Created on first use; creation computes highDpi from the screen's density.
PluginContext& GetPluginContext();

// The resource handle the lifecycle opens at initialisation (0 when none);
// dialogs are localized with it.
PhHandle GetResourceHandle();

// True from 144 dots per inch up: the density over 96, over 1.5, is at least 1.
bool ComputeHighDpi(int dotsPerInch);

// The painter for this host: a ribbon painter when the host reports a ribbon
// interface, else none.
std::shared_ptr<CUIPainter> CreatePainter();
