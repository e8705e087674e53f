// The readers of the services' JSON answers, each run the way its request
// runs, over the scripted transport: the first byte picks the reader, the
// rest is the answer's body (status 200). Promise: a reader that reports
// success has every member its caller goes on to use, and a token that is
// taken can go into a header (no CR, LF or other stray character).
#include <functional>

#include "fuzz_host.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "services/google_token_cmd.h"
#include "services/onedrive_client.h"
#include "shell/google_drive_app.h"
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

const std::function<void(const std::u16string& body)> kReaders[] = {
    [](const std::u16string&) {
      OAuthToken token;
      if (ExchangeGoogleAuthCode(u"4/code", token)) CheckToken(token, true);
    },
    [](const std::u16string&) {
      OAuthToken token;
      bool refused = false;
      if (RequestGoogleRefresh(u"1//refresh", token, &refused, true)) {
        CheckToken(token, false);
        FUZZ_CHECK(token.refresh_token == u"1//refresh", "a refresh took another refresh token");
      }
    },
    [](const std::u16string&) {
      std::u16string email;
      if (FetchGoogleAbout(u"token", email)) FUZZ_CHECK(!email.empty(), "an about answer was taken without an address");
    },
    [](const std::u16string&) {
      DriveFileResource root;
      if (FetchGoogleRoot(u"token", root))
        FUZZ_CHECK(!root.id.empty() && !root.selfLink.empty(), "a root answer was taken without its id and link");
    },
    [](const std::u16string&) {
      std::vector<std::u16string> links;
      if (ListGoogleChildren(kFolder + u"/children", links))
        for (const auto& link : links) FUZZ_CHECK(!link.empty(), "a children page was taken with an empty link");
    },
    [](const std::u16string& body) {
      DocStoreFileInfo item;
      if (ReadDocStoreFileInfo(body, item)) CheckItem(item);
    },
    [](const std::u16string&) {
      DriveListing listing;
      bool refused = false;
      if (ListGoogleFolderItems(kFolder, listing, refused)) {
        FUZZ_CHECK(!refused, "a listing was both taken and refused");
        for (const auto& [id, item] : listing) {
          CheckItem(item);
          FUZZ_CHECK(id == item.id, "a listing item is filed under another id");
          FUZZ_CHECK(!item.unavailable, "a listing holds an item in the trash");
        }
      }
    },
    [](const std::u16string&) {
      OAuthToken token;
      if (ExchangeOneDriveCode(u"M.code", token)) CheckToken(token, false);
    },
    [](const std::u16string& body) {
      if (!FetchOneDriveUserName(u"token")) return;
      // Read again with cJSON alone: the answer must name the user.
      CJsonPtr json(cJSON_Parse(Utf16ToUtf8(body).c_str()));
      FUZZ_CHECK(json && cJSON_IsString(cJSON_GetObjectItem(json.get(), "name")), "a profile was taken without a name");
    },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kCount = sizeof kReaders / sizeof kReaders[0];
  std::string body(fuzz::Bytes(data + 1, size - 1));
  fuzz::CFuzzHost& host = fuzz::CFuzzHost::Get();
  host.Begin(200, body);
  kReaders[data[0] % kCount](Utf8ToUtf16(body));
  host.End();
  return 0;
}
