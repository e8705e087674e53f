// How the Drive and OneDrive readers take an answer they cannot use (cut
// off, not JSON, without the member they need): a failure with the
// command's message, the caller's records as they were, and nothing of the
// answer on stderr. Also the bounds of a listing and of a file's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "engine_fixture.h"
#include "services/drive_metadata_cmds.h"
#include "services/google_api.h"
#include "services/google_json.h"
#include "services/google_token_cmd.h"
#include "ui/add_google_account.h"
#include "services/onedrive_client.h"
#include "services/google_drive_app.h"
#include "unicode/utf.h"

namespace {

using ReaderTest = EngineTest;

// The tests queue scripted answers on fake_, call a reader, and check its return value, the
// caller's record and the messages shown. Failures common to the readers are driven by the table
// from Readers(), where each row has a usable body, a body lacking one member, and a function that
// runs the reader on a record preset to "kept". Separate tests cover access tokens unfit for a
// header, what reaches stderr, listings that never end, and sizes beyond 64 bits. This prefix
// serves both for links inside the scripted bodies and for links passed to the readers.
const std::string kApi = "https://www.googleapis.com/drive/v2/files/";

// One reader as its callers use it: runs it on the scripted answer and says
// whether it succeeded and whether the caller's record is still as it was.
struct Reader {
  const char* name;
  std::string goodBody;     // a usable answer, cut in half for the "cut" case
  std::string missingBody;  // JSON without the member the reader needs
  size_t messages;          // shown for a failure: the silent readers show none
  // The return value is the reader's own success. The flag is meaningful after a failure; after a
  // success the record is supposed to change.
  std::function<bool(bool& untouched)> run;
};

std::vector<Reader> Readers() {
  return {
      {"about", R"({"kind":"drive#about","user":{"displayName":"Ann","emailAddress":"ann@example.com"}})",
       R"({"kind":"drive#about","user":{"displayName":"Ann"}})", 1,
       [](bool& untouched) {
         // A visible preset tells an untouched record from one that was cleared, which an empty
         // string could not.
         std::u16string email = u"kept";
         bool ok = FetchGoogleAbout(u"t", email);
         untouched = email == u"kept";
         return ok;
       }},
      {"root",
       R"({"kind":"drive#file","id":"root0","title":"My Drive","selfLink":")" + kApi + R"(root0","mimeType":"application/vnd.google-apps.folder"})",
       R"({"kind":"drive#file","title":"My Drive"})", 1,
       [](bool& untouched) {
         DriveFileResource root;
         root.id = u"kept";
         bool ok = FetchGoogleRoot(u"t", root);
         // The title is checked too, because the body without an id still carries "My Drive": a
         // reader that filled members as it went would leave that title behind.
         untouched = root.id == u"kept" && root.title.empty();
         return ok;
       }},
      {"children", R"({"kind":"drive#childList","items":[{"childLink":")" + kApi + R"(a"},{"childLink":")" + kApi + R"(b"}]})",
       R"({"kind":"drive#childList"})", 1,
       [](bool& untouched) {
         std::vector<std::u16string> links{u"kept"};
         bool ok = ListGoogleChildren(GoogleApiUrl(u"/drive/v2/files/root/children"), links);
         // Comparing the whole vector catches both a cleared list and links appended before the
         // failure.
         untouched = links == std::vector<std::u16string>{u"kept"};
         return ok;
       }},
      {"folder page",
       R"({"kind":"drive#fileList","items":[{"kind":"drive#file","id":"f1","title":"Report.pdf","mimeType":"application/pdf","parents":[{"id":"root0"}]}]})",
       R"({"kind":"drive#fileList"})", 1,
       [](bool& untouched) {
         DriveListing listing;
         listing[u"kept"].title = u"kept";
         bool refused = false;
         bool ok = ListGoogleFolderItems(unicode::Utf8ToUtf16(kApi + "root0"), listing, refused);
         // A success adds f1 beside the preset entry, giving 2; a failure must leave the 1. The
         // refused flag has to stay false in either case, since none of the scripted answers is a
         // refusal by the service.
         untouched = listing.size() == (ok ? 2u : 1u) && listing.count(u"kept") && !refused;
         return ok;
       }},
      {"file record",
       R"({"kind":"drive#file","id":"f1","title":"Report.pdf","mimeType":"application/pdf","selfLink":")" + kApi + R"(f1"})",
       R"({"kind":"drive#file","title":"Report.pdf","mimeType":"application/pdf"})", 0,
       [](bool& untouched) {
         DriveListing listing;
         listing[u"kept"].title = u"kept";
         // The reader takes a list of links; one link keeps this row to a single request and a
         // single answer.
         bool ok = FetchGoogleItems({unicode::Utf8ToUtf16(kApi + "f1")}, listing);
         untouched = listing.size() == 1 && listing.count(u"kept");
         return ok;
       }},
      {"Google token", R"({"access_token":"ya29.new","expires_in":3599,"token_type":"Bearer"})",
       R"({"expires_in":3599,"token_type":"Bearer"})", 1,
       [](bool& untouched) {
         OAuthToken token;
         token.access_token = u"kept";
         bool ok = RefreshGoogleAccessToken(u"r", token);
         // The body without an access token still has expires_in 3599, so an empty expires_in
         // shows that nothing was copied before the answer was found unusable.
         untouched = token.access_token == u"kept" && token.expires_in.empty();
         return ok;
       }},
      {"OneDrive token", R"({"access_token":"EwA.new","refresh_token":"M.R3","expires_in":3600,"token_type":"bearer"})",
       R"({"refresh_token":"M.R3","expires_in":3600,"token_type":"bearer"})", 0,
       [](bool& untouched) {
         OAuthToken token;
         token.access_token = u"kept";
         token.refresh_token = u"kept";
         bool ok = RefreshOneDriveToken(u"r", token);
         // Here the incomplete body offers the refresh token M.R3. Taking it would leave the
         // caller with a new refresh token beside an old access token.
         untouched = token.access_token == u"kept" && token.refresh_token == u"kept";
         return ok;
       }},
      {"OneDrive user", R"({"id":"8c8ce076ca27823f","name":"Otto Live"})", R"({"id":"8c8ce076ca27823f"})", 0,
       [](bool& untouched) {
         // This reader has no output parameter: it writes to the shared app record, so the preset
         // and the check go there.
         GetGoogleDriveApp().oneDriveUserName = u"kept";
         bool ok = FetchOneDriveUserName(u"t");
         untouched = GetGoogleDriveApp().oneDriveUserName == u"kept";
         return ok;
       }},
  };
}

TEST_F(ReaderTest, AnAnswerThatCannotBeUsedFailsAndLeavesTheCallersRecord) {
  for (const Reader& reader : Readers()) {
    // The good answer first: the table's readers do succeed on it.
    fake_.AddStep(Answer(200, {reader.goodBody}));
    bool untouched = true;
    EXPECT_TRUE(reader.run(untouched)) << reader.name << ": a whole answer";

    // Half the text is followed by a read error. For the OneDrive user, 44 characters become 22,
    // which ends inside the id string.
    CFakeNetStep cut = Answer(200, {reader.goodBody.substr(0, reader.goodBody.size() / 2)});
    cut.readError = net::kNetErrorConnectionError;
    // All three bodies come with status 200, so the failure has to be found in the body and not in
    // the status.
    struct Body {
      const char* kind;
      CFakeNetStep step;
    } bodies[] = {{"cut", cut},
                  {"not JSON", Answer(200, {"<html><body>Service unavailable</body></html>"})},
                  {"missing member", Answer(200, {reader.missingBody})}};
    for (const Body& body : bodies) {
      SCOPED_TRACE(std::string(reader.name) + ", " + body.kind);
      // Boxes from earlier rounds are dropped, so the count below belongs to this answer alone.
      host_->Boxes().Clear();
      fake_.AddStep(body.step);
      untouched = false;
      EXPECT_FALSE(reader.run(untouched));
      EXPECT_TRUE(untouched) << "the caller's record stays as it was";
      auto texts = Messages();
      // A silent reader expects 0 here, and the loop over the texts then has nothing to check.
      ASSERT_EQ(texts.size(), reader.messages);
      for (const auto& text : texts) EXPECT_EQ(text.substr(0, 32), u"Could not connect to the server.");
    }
  }
}

// An access token goes into a header block; one with a line break (or any
// character a bearer token cannot have) would add headers of its own, so
// the token answer is unusable.
TEST_F(ReaderTest, AnAccessTokenThatWouldBreakItsHeaderIsRefused) {
  // In these raw strings the backslashes reach the body as JSON escapes. The body therefore
  // parses, and the line break or tab appears only in the decoded value, which is where the
  // refusal must happen. The last entry is padding with no token character before it.
  const char* tokens[] = {R"(ya29.a\r\nX-Injected: 1)", R"(ya29.a\nX-Injected: 1)", R"(ya29 a)", R"(ya29.\ta)", "="};
  for (const char* value : tokens) {
    SCOPED_TRACE(value);
    // The other members are well formed, so the access token is the only ground for refusing the
    // answer.
    std::string body = std::string(R"({"access_token":")") + value + R"(","refresh_token":"1//r","token_type":"Bearer"})";
    fake_.AddStep(Answer(200, {body}));
    OAuthToken google;
    google.access_token = u"kept";
    EXPECT_FALSE(RefreshGoogleAccessToken(u"r", google));
    EXPECT_EQ(google.access_token, u"kept");
    // The same body is queued again because each reader call takes an answer of its own.
    fake_.AddStep(Answer(200, {body}));
    OAuthToken live;
    live.access_token = u"kept";
    EXPECT_FALSE(RefreshOneDriveToken(u"r", live));
    EXPECT_EQ(live.access_token, u"kept");
  }
  // The counterpart that must pass: it holds each punctuation mark a bearer token may contain (- .
  // _ ~ + /) and ends in = padding. The answer has no refresh token or lifetime, and that alone
  // must not fail it.
  fake_.AddStep(Answer(200, {R"({"access_token":"ya29.a0Af-_~+/Z==","token_type":"Bearer"})"}));
  OAuthToken token;
  EXPECT_TRUE(RefreshGoogleAccessToken(u"r", token));
  EXPECT_EQ(token.access_token, u"ya29.a0Af-_~+/Z==");
}

TEST_F(ReaderTest, AnAnswerThatDoesNotParseNeverReachesStderr) {
  // Each body fails to parse for another reason, and each carries the word SECRET so that any echo
  // of the answer can be found by one search.
  const char* bodies[] = {
      R"({"access_token":"ya29.SECRET-access" "refresh_token":"1//SECRET-refresh"})",  // a comma missing
      "<html>SECRET-portal 1//SECRET-refresh</html>",
      R"({"access_token":"ya29.SECRET-access","refresh_token":"1//SECRET-refresh")",  // cut before the end
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    fake_.AddStep(Answer(200, {body}));
    OAuthToken token;
    ::testing::internal::CaptureStderr();
    // The result is kept and checked after the capture ends, so the captured text is what the
    // reader itself wrote.
    bool ok = RefreshGoogleAccessToken(u"r", token);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
    // The expected text ends with the body's length in bytes; the HTML body has 44, so the search
    // is for " of 44]".
    EXPECT_NE(err.find(" of " + std::to_string(std::string(body).size()) + "]"), std::string::npos)
        << "the line gives the answer's length: " << err;
  }
  // The position is where the parse stopped.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ParseJsonText(u"{\"a\":1 \"b\":2}"), nullptr);
  // Bytes count from 0: the parser has read {"a":1 and the blank, bytes 0 to 6, and stops at the
  // quote of "b", byte 7, where a comma or a brace was due.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error before: [byte 7 of 13]\n");
}

TEST_F(ReaderTest, AListingWhosePagesNeverEndStopsAtTheBound) {
  // One answer more than the bound is queued, so a reader that went on would find a page waiting
  // and send one request too many. Each page names a new token (p1, p2 and so on), so the listing
  // cannot end because a token repeats.
  for (int page = 0; page <= kMaxChildPages; ++page)
    fake_.AddStep(Answer(200, {R"({"items":[{"childLink":")" + kApi + "c" + std::to_string(page) +
                               R"("}],"nextPageToken":"p)" + std::to_string(page + 1) + "\"}"}));
  std::vector<std::u16string> links;
  EXPECT_FALSE(ListGoogleChildren(GoogleApiUrl(u"/drive/v2/files/root/children"), links));
  // Links gathered from the pages before the bound are dropped; a partial listing would look like
  // a complete one to the caller.
  EXPECT_TRUE(links.empty()) << "a listing that did not end gives nothing";
  EXPECT_EQ(fake_.Sent().size(), static_cast<size_t>(kMaxChildPages));
  auto texts = Messages();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].substr(0, 32), u"Could not connect to the server.");
}

TEST_F(ReaderTest, AFolderListingWhosePagesNeverEndStopsAtTheBound) {
  // Every page holds another id (c0, c1 and so on), so the listing would grow with each page if
  // the entries were handed over before the end.
  for (int page = 0; page <= kMaxChildPages; ++page)
    fake_.AddStep(Answer(200, {R"({"items":[{"id":"c)" + std::to_string(page) + R"("}],"nextPageToken":"p)" +
                               std::to_string(page + 1) + "\"}"}));
  DriveListing listing;
  // Starting from true shows that the reader clears the flag itself: running into the bound is a
  // failure but not a refusal.
  bool refused = true;
  EXPECT_FALSE(ListGoogleFolderItems(unicode::Utf8ToUtf16(kApi + "root0"), listing, refused));
  EXPECT_FALSE(refused);
  EXPECT_TRUE(listing.empty()) << "a listing that did not end gives nothing";
  EXPECT_EQ(fake_.Sent().size(), static_cast<size_t>(kMaxChildPages));
  auto texts = Messages();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].substr(0, 32), u"Could not connect to the server.");
}

TEST_F(ReaderTest, AFileSizeOutOfRangeSaturates) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The rows fix the rules of the parse: leading blanks and a plus sign are accepted, reading
  // stops at the first character that is not a digit (12ab gives 12), an empty text gives 0, and a
  // value out of range becomes the nearest limit. 3000000000 is there because it no longer fits a
  // signed 32-bit integer.
  struct Case {
    const char16_t* text;
    int64_t size;
  } cases[] = {
      {u"1024", 1024},
      {u"  +3000000000", 3000000000},
      {u"12ab", 12},
      {u"", 0},
      {u"9223372036854775807", kMax},
      {u"9223372036854775808", kMax},
      {u"18446744073709551617", kMax},  // 2^64 + 1 would wrap to 1
      {u"99999999999999999999999999", kMax},
      {u"-9223372036854775808", kMin},
      {u"-99999999999999999999999999", kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFileSize(c.text), c.size) << unicode::Utf16ToUtf8(c.text);

  // The same rule is checked through the JSON reader, where the size arrives as a string.
  DocStoreFileInfo item;
  ASSERT_TRUE(ReadDocStoreFileInfo(
      u"{\"id\":\"big\",\"title\":\"big.pdf\",\"mimeType\":\"application/pdf\",\"fileSize\":\"99999999999999999999\"}",
      item));
  // The limit has no exact double and rounds to 2^63, but both sides go through the same
  // conversion, so exact equality holds. Reading the text straight into a double would give about
  // 1e20 and fail here.
  EXPECT_EQ(item.size, static_cast<double>(kMax)) << "the displayed size saturates";
}

}  // namespace
