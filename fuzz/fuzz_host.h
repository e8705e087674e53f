// The reference host with the plug-in linked in and the scripted transport
// under its request engine, made once per run, for the targets whose parsers
// read the services' answers. Each input runs between Begin and End; End
// checks that the input left no host object alive and drops the messages it
// showed.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>

#include "fuzz_check.h"
#include "core/host.h"
#include "http/http_request.h"
#include "net/fake_net_client.h"
#include "shell/plugin_lifecycle.h"

namespace fuzz {

class CFuzzHost {
 public:
  static CFuzzHost& Get() {
    static CFuzzHost* host = new CFuzzHost();  // lives until the process ends
    return *host;
  }

  // A fresh script with one answer: `status` and `body`.
  void Begin(uint32_t status, std::string body) {
    transport_ = std::make_unique<net::CFakeNetTransport>();
    SetHttpTransport(transport_.get());
    GetHttpAuthStore() = HttpAuthStore{};
    net::CFakeNetStep step;
    step.status = status;
    step.bodyParts = {std::move(body)};
    transport_->AddStep(std::move(step));
    live_ = host_->Objects().LiveCount();
  }

  void End() {
    SharedRequestHolder().Reset();
    host_->Boxes().Clear();
    FUZZ_CHECK(host_->Objects().LiveCount() == live_, "the answer left host objects alive");
  }

 private:
  static int Entry(int* version, PhHandshakeFn* slot) { return PluginEntry(version, slot); }

  CFuzzHost() {
    // Whatever the plug-in keeps beside the settings (the sealing key) goes
    // to a folder of the run's own, never to the user's.
    std::string folder = RunSubfolder("host");
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    HostOptions options;
    // No folder can be made below a device file: the settings live in memory.
    options.configFolder = "/dev/null/fuzz-host";
    host_ = std::make_unique<Host>(options);
    FUZZ_CHECK(host_->LoadPluginFromEntry(&Entry, "linked plug-in"), "the plug-in did not load");
  }

  std::unique_ptr<Host> host_;
  std::unique_ptr<net::CFakeNetTransport> transport_;
  size_t live_ = 0;
};

}  // namespace fuzz
