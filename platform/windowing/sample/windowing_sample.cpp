// windowing_sample [dpi]: builds the sample dialog headlessly and prints its
// window tree, as the demo shows it before the plug-in's dialogs exist.
#include <cstdio>
#include <cstdlib>

#include "windowing/windowing.h"

int main(int argc, char** argv) {
  if (argc > 1) windowing::SetScreenDpi(std::atoi(argv[1]));
  windowing::WindowHandle dialog = windowing::CreateSampleDialog(windowing::kNoWindow);
  if (!dialog) {
    std::fprintf(stderr, "windowing_sample: the sample dialog could not be built\n");
    return 1;
  }
  std::fputs(windowing::DumpWindowTree(dialog).c_str(), stdout);
  windowing::DestroyWindow(dialog);
  return 0;
}
