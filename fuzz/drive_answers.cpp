// The readers of the services' JSON answers, each run the way its request
// runs, over the scripted transport: the first byte picks the reader (low
// four bits) and the answer's status (high bits: 200, else 400, 403 or 404),
// the rest is the answer's body. Promises: a reader that reports success has
// every member its caller goes on to use, a token that is taken can go into
// a header (no CR, LF or other stray character), and an error status is
// never read as success, whatever its body says.
#include <functional>

#include "fuzz_host.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "services/google_token_cmd.h"
#include "services/onedrive_client.h"
#include "services/google_drive_app.h"
#include "unicode/utf.h"

namespace {

const std::u16string kFolder = u"https://www.googleapis.com/drive/v2/files/root0";

void CheckToken(const OAuthToken& token, bool needsRefresh) {
  FUZZ_CHECK(IsBearerTokenText(token.access_token), "a token was taken that cannot go into a header");
  if (needsRefresh) FUZZ_CHECK(!token.refresh_token.empty(), "a code exchange was taken without a refresh token");
}

void CheckItem(const DocStoreFileInfo& item) {
  FUZZ_CHECK(!item.id.empty(), "a record was taken without an id");
  FUZZ_CHECK(item.size >= 0, "a record was taken with a negative size");
}

// Each runs one reader and tells whether it reported success.
const std::function<bool(const std::u16string& body)> kReaders[] = {
    [](const std::u16string&) {
      OAuthToken token;
      if (!ExchangeGoogleAuthCode(u"4/code", token)) return false;
      CheckToken(token, true);
      return true;
    },
    [](const std::u16string&) {
      OAuthToken token;
      bool refused = false;
      if (!RequestGoogleRefresh(u"1//refresh", token, &refused, true)) return false;
      CheckToken(token, false);
      FUZZ_CHECK(token.refresh_token == u"1//refresh", "a refresh took another refresh token");
      return true;
    },
    [](const std::u16string&) {
      std::u16string email;
      if (!FetchGoogleAbout(u"token", email)) return false;
      FUZZ_CHECK(!email.empty(), "an about answer was taken without an address");
      return true;
    },
    [](const std::u16string&) {
      DriveFileResource root;
      if (!FetchGoogleRoot(u"token", root)) return false;
      FUZZ_CHECK(!root.id.empty() && !root.selfLink.empty(), "a root answer was taken without its id and link");
      return true;
    },
    [](const std::u16string&) {
      std::vector<std::u16string> links;
      if (!ListGoogleChildren(kFolder + u"/children", links)) return false;
      for (const auto& link : links) FUZZ_CHECK(!link.empty(), "a children page was taken with an empty link");
      return true;
    },
    [](const std::u16string& body) {
      // Read from the text alone, as the listing reads each record.
      DocStoreFileInfo item;
      if (ReadDocStoreFileInfo(body, item)) CheckItem(item);
      return false;
    },
    [](const std::u16string&) {
      DriveListing listing;
      bool refused = false;
      if (!ListGoogleFolderItems(kFolder, listing, refused)) return false;
      FUZZ_CHECK(!refused, "a listing was both taken and refused");
      for (const auto& [id, item] : listing) {
        CheckItem(item);
        FUZZ_CHECK(id == item.id, "a listing item is filed under another id");
        FUZZ_CHECK(!item.unavailable, "a listing holds an item in the trash");
      }
      return true;
    },
    [](const std::u16string&) {
      OAuthToken token;
      if (!ExchangeOneDriveCode(u"M.code", token)) return false;
      CheckToken(token, false);
      return true;
    },
    [](const std::u16string& body) {
      if (!FetchOneDriveUserName(u"token")) return false;
      // Read again with cJSON alone: the answer must name the user.
      CJsonPtr json(cJSON_Parse(unicode::Utf16ToUtf8(body).c_str()));
      FUZZ_CHECK(json && cJSON_IsString(cJSON_GetObjectItem(json.get(), "name")), "a profile was taken without a name");
      return true;
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kCount = sizeof kReaders / sizeof kReaders[0];
  static constexpr uint32_t kStatuses[] = {200, 400, 403, 404};
  uint32_t status = kStatuses[(data[0] >> 4) % 4];
  std::string body(fuzz::Bytes(data + 1, size - 1));
  fuzz::CFuzzHost& host = fuzz::CFuzzHost::Get();
  host.Begin(status, body);
  bool succeeded = kReaders[(data[0] & 0x0F) % kCount](unicode::Utf8ToUtf16(body));
  FUZZ_CHECK(status == 200 || !succeeded, "an answer with an error status was read as success");
  host.End();
  return 0;
}
