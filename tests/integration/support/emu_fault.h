// A fault for the emulator's control API (POST /_emulator/faults), built
// with typed setters instead of hand-escaped JSON:
//
//   emu.InjectFault(CEmuFault::On("GET", "/drive/v2/files/*").Status(503).Count(2));
//
// Each setter names one member the control API takes (emulator/README.md,
// "Faults"); Member() adds any other, so a member the emulator gains needs
// no change here before a test can use it. Members keep the order they were
// set in; setting one again replaces its value.
#pragma once

#include <cjson/cJSON.h>

#include <string>
#include <utility>
#include <vector>

namespace drivetest {

class CEmuFault {
 public:
  // The next requests of `method` ("*": any) whose path matches the glob `path`.
  static CEmuFault On(const std::string& method, const std::string& path) {
    return CEmuFault().Method(method).Path(path);
  }
  // Every request, whatever its method and path.
  static CEmuFault OnAny() { return On("*", "*"); }
  // New connections are refused for `ms`: not tied to a request.
  static CEmuFault RefuseFor(int ms) { return CEmuFault().Member("refuse_ms", ms); }

  CEmuFault& Method(const std::string& method) { return Member("method", method); }
  CEmuFault& Path(const std::string& glob) { return Member("path", glob); }
  CEmuFault& Count(int requests) { return Member("count", requests); }
  CEmuFault& Status(int status) { return Member("status", status); }
  CEmuFault& RetryAfter(int seconds) { return Member("retry_after", seconds); }
  CEmuFault& DelayMs(int ms) { return Member("delay_ms", ms); }
  CEmuFault& TruncateAfter(long long bytes) { return Member("truncate_after", bytes); }
  CEmuFault& NotJson() { return Member("not_json", true); }
  CEmuFault& ReplaceStatus(int status) { return Member("replace_status", status); }
  CEmuFault& WrongMd5() { return Member("wrong_md5", true); }
  CEmuFault& WrongSize() { return Member("wrong_size", true); }
  CEmuFault& WrongTypes() { return Member("wrong_types", true); }
  CEmuFault& Drop() { return Member("drop", true); }
  CEmuFault& Reason(const std::string& reason) { return Member("reason", reason); }
  CEmuFault& RetryAfterAsDate() { return Member("retry_after_date", true); }
  CEmuFault& Reset() { return Member("reset", true); }
  CEmuFault& LatencyFor(int delayMs, int forMs) { return Member("delay_ms", delayMs).Member("for_ms", forMs); }
  CEmuFault& CutRequestAfter(long long offset) { return Member("cut_request_after", offset); }
  CEmuFault& ExpireSession() { return Member("expire_session", true); }

  CEmuFault& Member(const std::string& name, long long value) { return Put(name, cJSON_CreateNumber(double(value))); }
  CEmuFault& Member(const std::string& name, int value) { return Member(name, static_cast<long long>(value)); }
  CEmuFault& Member(const std::string& name, bool value) { return Put(name, cJSON_CreateBool(value)); }
  CEmuFault& Member(const std::string& name, const std::string& value) {
    return Put(name, cJSON_CreateString(value.c_str()));
  }
  CEmuFault& Member(const std::string& name, const char* value) { return Member(name, std::string(value)); }

  // No member is set: a table's "no fault".
  bool Empty() const { return members_.empty(); }

  // The JSON object the control API takes.
  std::string Json() const {
    std::string json = "{";
    for (const auto& [name, value] : members_) {
      if (json.size() > 1) json += ',';
      json += Encoded(cJSON_CreateString(name.c_str())) + ":" + value;
    }
    return json + "}";
  }

 private:
  // Takes `value` and keeps its JSON text.
  CEmuFault& Put(const std::string& name, cJSON* value) {
    std::string text = Encoded(value);
    for (auto& member : members_)
      if (member.first == name) {
        member.second = std::move(text);
        return *this;
      }
    members_.emplace_back(name, std::move(text));
    return *this;
  }
  static std::string Encoded(cJSON* value) {
    char* printed = cJSON_PrintUnformatted(value);
    std::string text = printed ? printed : "null";
    cJSON_free(printed);
    cJSON_Delete(value);
    return text;
  }

  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace drivetest
