#include "services/google_json.h"

#include <cstdio>

#include "shell/host_api.h"
#include "shell/host_strings.h"
#include "unicode/percent.h"

CJsonPtr ParseJsonText(const std::u16string& text) {
  CHostWideString wide;
  HOST(18, 11, wide.Get(), text.c_str());
  CHostByteString bytes;
  HOST(18, 40, wide.Get(), bytes.Get());
  const char* end = nullptr;
  CJsonPtr json(cJSON_ParseWithLengthOpts(bytes.Chars(), bytes.Length(), &end, 0));
  if (!json) std::fprintf(stderr, "Error before: [%s]\n", end ? end : "");
  return json;
}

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

std::string FormEncode(const std::u16string& value) { return PercentEncode(TextToUtf8(value)); }
