// URLs as the engine keeps them: normalising, cracking, and what a head
// sends for each request kind.
#include <gtest/gtest.h>

#include "http/http_package.h"
#include "http/http_url.h"
#include "unicode/utf.h"

namespace {

TEST(HttpUrl, CracksAndDecodesOnlyThePath) {
  HttpUrl url(u"https://h:8443/a%20b/c.pdf?x=%41#f%20");
  ASSERT_TRUE(url.HasComponents());
  EXPECT_EQ(url.Text(), u"https://h:8443/a b/c.pdf?x=%41#f%20");
  EXPECT_EQ(url.HostName(), u"h");
  EXPECT_EQ(url.HostText(), u"h:8443");
  EXPECT_EQ(url.Origin(), u"https://h:8443");
  EXPECT_EQ(url.Port(), 8443);
  EXPECT_EQ(url.Path(), u"/a b/c.pdf");
  EXPECT_EQ(url.ExtraInfo(), u"?x=%41#f%20");
  EXPECT_TRUE(url.IsSecure());
}

TEST(HttpUrl, SecureBySchemeOrPort) {
  struct Case {
    const char16_t* url;
    bool secure;
    uint16_t port;
  } cases[] = {
      {u"http://h:443/x", true, 443},     {u"HTTPS://h/x", true, 443},  {u"http://h/x", false, 80},
      {u"http://h:8080", false, 8080},    {u"https://[::1]:9/p", true, 9},
  };
  for (const Case& c : cases) {
    HttpUrl url(c.url);
    ASSERT_TRUE(url.HasComponents()) << unicode::Utf16ToUtf8(c.url);
    EXPECT_EQ(url.IsSecure(), c.secure) << unicode::Utf16ToUtf8(c.url);
    EXPECT_EQ(url.Port(), c.port) << unicode::Utf16ToUtf8(c.url);
  }
}

TEST(HttpUrl, UnescapesWhatIsSafeInAPath) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"/%41", u"/%41"},                 // a letter stays escaped
      {u"/%C3%A9", u"/\u00E9"},           // a two-byte sequence becomes its character
      {u"/%2F", u"/%2F"},                 // never a new path separator
      {u"/%2F%2F", u"/%2F%2F"},
      {u"/%3F", u"/?"},
      {u"/%0A", u"/\n"},
      {u"/%1F", u"/%1F"},
      {u"/%E4%B8%AD", u"/\uFFFD%AD"},     // the first two bytes of a longer sequence
      {u"/%25%32%46", u"/%25%32%46"},     // an escaped "%" is not decoded into a new escape
      {u"/a%", u"/a%"},
      {u"/a%4", u"/a%4"},
      {u"/%zz%20", u"/%zz "},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeUrlText(c.in), c.out) << unicode::Utf16ToUtf8(c.in);
}

TEST(HttpUrl, RefusesWhatIsNotAnHttpUrlAndNeverMovesTheTarget) {
  const char16_t* refused[] = {
      u"ftp://h/x",
      u"h/x",
      u"https:///x",
      u"https://h:0/x",
      u"https://h:65536/x",
      u"https://h:12ab/x",
      u"https://h x/y",
      u"https://h\r\nX: 1/y",
      u"https://[::1/x",
      // "%40" would turn part of the host into a user name after decoding.
      u"https://api.good.example%40evil.example/f",
  };
  for (const char16_t* text : refused) {
    HttpUrl url(u"https://kept.example/");
    EXPECT_FALSE(url.SetUrl(text)) << unicode::Utf16ToUtf8(text);
    EXPECT_FALSE(url.HasComponents()) << unicode::Utf16ToUtf8(text);
    EXPECT_EQ(url.Origin(), u"");
    EXPECT_FALSE(url.IsSecure());
    EXPECT_EQ(url.Text(), u"https://kept.example/") << "the text keeps its last good value";
  }
  EXPECT_FALSE(HttpUrl().SetUrl(static_cast<const char16_t*>(nullptr)));

  HttpUrl withUser(u"https://user:secret@h.example/p");
  EXPECT_EQ(withUser.Text(), u"https://h.example/p") << "user info is not carried over";
  std::u16string longPath(u"https://h/");
  longPath.append(100000, u'a');
  EXPECT_TRUE(HttpUrl(longPath).HasComponents());
}

TEST(HttpUrl, FolderPath) {
  EXPECT_EQ(HttpUrl(u"http://h/a/b/c.pdf").FolderPath(), u"/a/b/");
  EXPECT_EQ(HttpUrl(u"http://h/c.pdf").FolderPath(), u"/");
  EXPECT_EQ(HttpUrl(u"http://h").FolderPath(), u"/");
  EXPECT_EQ(HttpUrl(u"http://h/a/b//").FolderPath(), u"/a/b/");
}

TEST(RequestHeads, VerbAndObjectNameByKind) {
  HttpUrl site(u"https://h/p/q?x=1");
  struct Case {
    int type;
    const char16_t* verb;
    const char16_t* object;
  } cases[] = {
      {12, u"GET", u"/p/q?x=1"}, {14, u"PUT", u"/p/q?x=1"},   {11, u"POST", u"/p/q?x=1"},
      {1, u"GET", u"/p/q"},      {8, u"HEAD", u"/p/q"},        {7, u"PROPFIND", u"/p/q"},
      {5, u"GET", u"/p/_vti_inf.html"}, {10, u"MKCOL", u"/p/"}, {4, u"OPTIONS", u"/p/"},
      {0, u"POST", u"/p/"},     {99, u"POST", u"/p/"},        {13, u"DELETE", u"/p/q?x=1"},
  };
  for (const Case& c : cases) {
    CRPCpkgHeadHelper head(c.type);
    head.site = &site;
    EXPECT_EQ(head.Verb(), c.verb) << c.type;
    EXPECT_EQ(head.ObjectName(), c.object) << c.type;
  }
  CRPCpkgHeadHelper noSite(12);
  EXPECT_EQ(noSite.ObjectName(), u"");
}

TEST(RequestHeads, ContentHeaderOfTheServiceHead) {
  struct Case {
    const char16_t* contentHeader;
    const char16_t* headerText;
    const char16_t* expected;
  } cases[] = {
      {u"", u"", u"Content-Type: application/x-www-form-urlencoded"},
      {u"None", u"", u""},
      {u"NONE", u"Authorization: Bearer t", u"Authorization: Bearer t"},
      {u"Authorization: Bearer t\r\nContent-Type: application/json", u"",
       u"Authorization: Bearer t\r\nContent-Type: application/json"},
  };
  for (const Case& c : cases) {
    CRPCpkgHeadHelperOneDrive head(12, c.contentHeader);
    head.headerText = c.headerText;
    for (int call = 0; call < 2; ++call) {  // a request built again gets the same lines
      std::u16string out;
      head.Headers(out);
      EXPECT_EQ(out, c.expected) << unicode::Utf16ToUtf8(c.contentHeader) << " call " << call;
    }
  }
}

}  // namespace
