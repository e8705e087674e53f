// Reading and writing the services' JSON with cJSON. Texts cross between
// UTF-16 and UTF-8 through the host's string services, as every text the
// plug-in hands the host does.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>

struct CJsonDeleter {
  void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using CJsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

#include "base/host_strings.h"

// Parses an answer; null when it is not JSON. Then the debug line
// "Error before: [byte N of M]" gives the offset where the parse stopped and
// the answer's length (on stderr); nothing of the answer itself is written.
CJsonPtr ParseJsonText(const std::u16string& text);

// One parsed answer and the pair of host strings its texts are converted
// through (one pair for all members, not one per member).
class CJsonAnswer {
 public:
  explicit CJsonAnswer(const std::u16string& text) : json_(ParseJsonText(text)) {}
  explicit operator bool() const { return json_ != nullptr; }
  const cJSON* Root() const { return json_.get(); }

  // The string member `name` (looked up ignoring case) as UTF-16; empty when
  // it is missing or not a string.
  std::u16string Text(const cJSON* object, const char* name);

 private:
  CJsonPtr json_;
  CHostByteString bytes_;
  CHostWideString wide_;
};
// The object member `name`, or the first element of the array member `name`.
const cJSON* JsonObject(const cJSON* object, const char* name);
const cJSON* JsonFirstElement(const cJSON* object, const char* name);

class CHttpCommand;
// The answer of `command`'s request as text. False when the body could not
// be read whole (cut off, connection lost): the read's network code is then
// recorded on the command for its failure message.
bool ReadAnswerText(CHttpCommand& command, std::u16string& text);

// UTF-16 to UTF-8 through the host (18/2, 18/40, 17/42).
std::string TextToUtf8(const std::u16string& text);

// application/x-www-form-urlencoded value: every byte but the unreserved
// characters of RFC 3986 percent-encoded.
std::string FormEncode(const std::u16string& value);
