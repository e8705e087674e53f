/*
 * Turns a service's answer into JSON and its members into UTF-16 text, and turns UTF-16 text into
 * UTF-8 and form values for requests. A command reads the body with ReadAnswerText, then builds a
 * CJsonAnswer, which parses it once and owns the tree that the lookups point into. The lookups
 * treat a null object as a missing member, so they can be chained without a check in between.
 */
#include "services/google_json.h"

#include <cstdio>

#include "http/http_command.h"
#include "http/http_request.h"
#include "http/run_http_command.h"
#include "base/host_api.h"
#include "base/host_strings.h"
#include "unicode/percent.h"

CJsonPtr ParseJsonText(const std::u16string& text) {
  CHostWideString wide;
  HOST(18, 11, wide.Get(), text.c_str());
  CHostByteString bytes;
  HOST(18, 40, wide.Get(), bytes.Get());
  const char* end = nullptr;
  const char* start = bytes.Chars();
  const size_t length = bytes.Length();
  CJsonPtr json(cJSON_ParseWithLengthOpts(start, length, &end, 0));
  // Answers carry tokens: the line names where the parse stopped and how
  // long the answer was, never a byte of it.
  if (!json) {
    // The offset is computed only when end lies at or after start; otherwise the line reports byte
    // 0.
    const size_t at = end && start && end >= start ? static_cast<size_t>(end - start) : 0;
    std::fprintf(stderr, "Error before: [byte %zu of %zu]\n", at, length);
  }
  return json;
}

bool ReadAnswerText(CHttpCommand& command, std::u16string& text) {
  HttpRequestHolder& holder = SharedRequestHolder();
  if (ReadResponseText(holder, text)) return true;
  if (holder.connection) command.SetErrorCodes(0, holder.connection->networkErrorCode);
  return false;
}

// Both host strings are overwritten on each call; the result is returned by value, so texts
// fetched earlier keep their content.
std::u16string CJsonAnswer::Text(const cJSON* object, const char* name) {
  const cJSON* item = object ? cJSON_GetObjectItem(object, name) : nullptr;
  if (!cJSON_IsString(item) || !item->valuestring) return {};
  HOST(17, 13, bytes_.Get(), item->valuestring);
  HOST(17, 43, bytes_.Get(), wide_.Get());
  return wide_.Text();
}

const cJSON* JsonObject(const cJSON* object, const char* name) {
  const cJSON* item = object ? cJSON_GetObjectItem(object, name) : nullptr;
  return cJSON_IsObject(item) ? item : nullptr;
}

const cJSON* JsonFirstElement(const cJSON* object, const char* name) {
  const cJSON* array = object ? cJSON_GetObjectItem(object, name) : nullptr;
  if (!cJSON_IsArray(array) || cJSON_GetArraySize(array) == 0) return nullptr;
  const cJSON* first = cJSON_GetArrayItem(array, 0);
  return cJSON_IsObject(first) ? first : nullptr;
}

std::string TextToUtf8(const std::u16string& text) {
  CHostWideString wide(text);
  CHostByteString bytes;
  HOST(18, 40, wide.Get(), bytes.Get());
  return bytes.Bytes();
}

std::string FormEncode(const std::u16string& value) { return unicode::PercentEncode(TextToUtf8(value)); }
