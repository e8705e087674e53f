// The host's services by (category, selector). Each category's file adds its
// functions with a Register...Services function.
#pragma once

#include "plugin_host_sdk.h"

#include <map>
#include <type_traits>
#include <utility>
#include <vector>

class ServiceTable {
 public:
  // Offers `function` as service (category, selector). `Svc` is the SDK's
  // PhSvc_<category>_<selector> type, so a service whose signature drifts from
  // the header fails to compile here instead of misbehaving in a plug-in.
  template <typename Svc, typename Fn>
  void Add(int category, int selector, Fn* function) {
    static_assert(std::is_pointer_v<Svc> && std::is_function_v<std::remove_pointer_t<Svc>>,
                  "Add<Svc>: Svc must be a PhSvc_* function pointer type");
    static_assert(std::is_same_v<Fn*, Svc>, "the service's signature differs from its PhSvc_* type");
    table_[{category, selector}] = reinterpret_cast<void*>(function);
  }
  void Remove(int category, int selector) { table_.erase({category, selector}); }
  void* Find(int category, int selector) const {
    auto it = table_.find({category, selector});
    return it == table_.end() ? nullptr : it->second;
  }
  size_t Size() const { return table_.size(); }
  // Every (category, selector) offered, in order.
  std::vector<std::pair<int, int>> Keys() const {
    std::vector<std::pair<int, int>> keys;
    for (const auto& entry : table_) keys.push_back(entry.first);
    return keys;
  }

 private:
  std::map<std::pair<int, int>, void*> table_;
};

// The categories the reference host offers (each in host/services/).
void RegisterBitmapServices(ServiceTable& table);    // 2
void RegisterStringServices(ServiceTable& table);    // 17, 18
void RegisterAppServices(ServiceTable& table);       // 20
void RegisterResourceServices(ServiceTable& table);  // 21
void RegisterUiServices(ServiceTable& table);        // 22, 30
void RegisterXmlServices(ServiceTable& table);      // 126
void RegisterDocumentServices(ServiceTable& table); // 26, 20/24, 20/25
void RegisterFilePageServices(ServiceTable& table); // 151, 166/2, 166/3, 166/15, 166/16
void RegisterSettingsServices(ServiceTable& table);  // 20/47, 20/50-20/54
void RegisterRecentServices(ServiceTable& table);    // 20/86-20/89, 20/114, 20/142-20/144
void RegisterHostControlServices(ServiceTable& table);  // 166/9, 167, 168, 169
