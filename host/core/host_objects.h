// The objects the host hands out behind opaque handles (strings, bitmaps).
// Each one is tracked from creation to release, so a handle the host never
// made, or one already released, is refused instead of followed, and a test
// can tell when a plug-in leaked one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct HostByteStringObject {
  std::string bytes;
};

struct HostWideStringObject {
  std::u16string text;
};

struct HostBitmapObject {
  int resourceId = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, straight alpha
};

template <typename T>
class TrackedObjects {
 public:
  T* Create() {
    auto object = std::make_unique<T>();
    T* raw = object.get();
    live_.emplace(raw, std::move(object));
    ++created_;
    return raw;
  }
  // The object behind a handle, or null when the handle is not a live one.
  T* Find(const void* handle) const {
    auto it = live_.find(const_cast<void*>(handle));
    return it == live_.end() ? nullptr : it->second.get();
  }
  bool Release(const void* handle) { return live_.erase(const_cast<void*>(handle)) > 0; }
  size_t LiveCount() const { return live_.size(); }
  size_t CreatedCount() const { return created_; }

 private:
  std::unordered_map<void*, std::unique_ptr<T>> live_;
  size_t created_ = 0;
};

// A host-drawn control handed out by 166/9 (defined with its services).
struct HostControlObject;
struct HostControlHandle {
  std::shared_ptr<HostControlObject> control;
};

struct HostObjects {
  TrackedObjects<HostByteStringObject> byteStrings;
  TrackedObjects<HostWideStringObject> wideStrings;
  TrackedObjects<HostBitmapObject> bitmaps;
  TrackedObjects<HostControlHandle> controls;
  // Handles refused because the host did not know them.
  int badHandles = 0;

  size_t LiveCount() const {
    return byteStrings.LiveCount() + wideStrings.LiveCount() + bitmaps.LiveCount() + controls.LiveCount();
  }
};
