// Running the built pdfhost as a user does, with a bounded wait.
#pragma once

#include <string>
#include <vector>

namespace hostcli {

extern const std::string kPdfhost;
extern const std::string kPlugin;

struct CRun {
  bool finished = false;  // false: it was still running at the deadline and was killed
  int exitCode = -1;      // -1 when it ended by a signal
  std::string out;
  std::string err;
};

enum class Display { kWithout, kInherited };

// Runs pdfhost with `args`, stdin empty, and collects both outputs until it
// closes them; a bounded wait, so a hanging pdfhost fails the case. Without
// a display unless asked: most cases are about the headless host, whatever
// the developer's session has.
CRun RunPdfhost(const std::vector<std::string>& args, Display display = Display::kWithout);
// The same for another program, by its path.
CRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                Display display = Display::kWithout);

}  // namespace hostcli
