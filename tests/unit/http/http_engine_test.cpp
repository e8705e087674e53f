// The request engine over the scripted transport: what each answer leads to
// (the requests the server saw, the message the user saw, the result).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "http/http_command.h"
#include "http/http_package.h"
#include "http/http_request.h"
#include "http/http_url.h"
#include "http/run_http_command.h"
#include "http/soap_request.h"
#include "engine_fixture.h"
#include "base/host_api.h"
#include "shell/plugin_lifecycle.h"
#include "unicode/utf.h"

namespace {

// A command of the common shape: one request, the body read as text.
class CTestCmd : public CHttpRPCCommand {
 public:
  CTestCmd(HttpUrl* site, int type = kRpcGetPathQuery) : CHttpRPCCommand(site), type(type) {}
  // The answer is read only if the run succeeded, because the || stops at the first failure.
  // Either failure ends in the same flag, so a test that must tell them apart looks at the
  // messages or at the shared connection.
  void Execute() override {
    CRPCpkgBuilder body;
    if (!inlineBody.empty()) HOST(17, 13, body.content.Get(), inlineBody.c_str());
    CRPCpkgHeadHelper head(type);
    head.headerText = headerText;
    if (!RunHttpCommand(&head, site, SharedRequestHolder(), this, &body) ||
        !ReadResponseText(SharedRequestHolder(), answer))
      failed = true;
  }
  int type;
  std::string inlineBody;
  std::u16string headerText;
  std::u16string answer;
};

// Sends a file as the body of a PUT. The body is built from the path inside Execute, so a file
// that cannot be opened shows up as a failed run and not when the command is created.
class CTestUploadCmd : public CHttpCommand {
 public:
  CTestUploadCmd(HttpUrl* site, std::u16string path) : CHttpCommand(site), path(std::move(path)) {
    PresetMessageIds(1033, 1034, 1035);
  }
  void Execute() override {
    CUploadFilePkgBuilder body(path);
    CRPCpkgHeadHelper head(kRpcPutPathQuery);
    failed = !RunHttpCommand(&head, site, SharedRequestHolder(), this, &body);
  }
  std::u16string path;
};

// Writes the answer to a descriptor that the caller opens and closes. The command only borrows it,
// so several commands can write to one descriptor in turn.
class CTestDownloadCmd : public CHttpCommand {
 public:
  CTestDownloadCmd(HttpUrl* site, int fd) : CHttpCommand(site), fd(fd) { PresetMessageIds(1030, 1031, 0); }
  void Execute() override {
    CRPCpkgBuilder body;
    CRPCpkgHeadHelper head(kRpcGetPathQuery);
    failed = !RunHttpCommand(&head, site, SharedRequestHolder(), this, &body) ||
             !DownloadResponseToFile(*this, fd, SharedRequestHolder());
  }
  int fd;
};

TEST_F(EngineTest, SendsTheHeadAndReadsAChunkedAnswerWhole) {
  // The parts have 700, 1500 and 3 bytes, all ASCII, so the text must have 2203 characters. A
  // reader that stopped at the first part smaller than its buffer would return less.
  fake_.AddStep(Answer(200, {std::string(700, 'a'), std::string(1500, 'b'), "end"}));
  CTestCmd cmd(&site_);
  cmd.headerText = u"Authorization: Bearer tok";
  cmd.Execute();
  EXPECT_FALSE(cmd.failed);
  EXPECT_EQ(cmd.answer.size(), 2203u) << "a short piece is not the end of the body";
  ASSERT_EQ(fake_.Sent().size(), 1u);
  const auto& sent = fake_.Sent()[0];
  EXPECT_EQ(sent.host, "api.example.test");
  EXPECT_EQ(sent.port, 443);
  EXPECT_EQ(sent.verb, "GET");
  EXPECT_EQ(sent.objectName, "/drive/v2/files/abc?alt=media");
  // The address names no port, so https alone has to lead to both port 443 and the secure flag.
  EXPECT_EQ(sent.flags, net::kNetFlagSecure);
  EXPECT_EQ(sent.session.userAgent, "ZeltoShareReview 1.0");
  EXPECT_EQ(sent.headerLines, std::vector<std::string>{"Authorization: Bearer tok"});
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(host_->Ui().currentCursorId, PH_CURSOR_ARROW) << "the busy cursor is taken back";
}

// The third token is built with an explicit length of 5, since a string made from the bare literal
// would end at the NUL and lose the part under test. No answer is scripted because no request may
// reach the transport.
TEST_F(EngineTest, AHeaderValueWithALineBreakFailsTheRequestUnsent) {
  // A token from a server's answer that carries a line break or a NUL must
  // not become a second request header, nor be dropped silently.
  for (const std::u16string& token : {std::u16string(u"tok\nX-Injected: 1"), std::u16string(u"tok\rX-Injected: 1"),
                                      std::u16string(u"tok\0X", 5)}) {
    CTestCmd cmd(&site_);
    cmd.PresetMessageIds(1030, 1031, 0);
    cmd.headerText = u"Authorization: Bearer " + token;
    cmd.Execute();
    EXPECT_TRUE(cmd.failed);
  }
  EXPECT_TRUE(fake_.Sent().empty()) << "nothing went out";
  // Each of the three refused values gives its own message, with a network error code and not a
  // status, as no server answered.
  auto texts = Messages();
  ASSERT_EQ(texts.size(), 3u);
  for (const auto& text : texts) EXPECT_NE(text.find(u"The error code is 87."), std::u16string::npos);
}

// 202 and 206 are in the 2xx range and still fail, so the engine must compare against a list of
// statuses and not against a range.
TEST_F(EngineTest, AcceptsOnlyTheSuccessStatusesItKnows) {
  struct Case {
    uint32_t status;
    bool ok;
  } cases[] = {{200, true}, {201, true}, {204, true}, {207, true}, {202, false},
               {206, false}, {301, false}, {404, false}, {500, false}};
  for (const Case& c : cases) {
    fake_.AddStep(Answer(c.status, {"x"}));
    CTestCmd cmd(&site_);
    cmd.messagesEnabled = false;
    cmd.Execute();
    EXPECT_EQ(!cmd.failed, c.ok) << c.status;
  }
  EXPECT_TRUE(Messages().empty()) << "silent commands show nothing";
}

// Three failures lead to three kinds of text: a status with preset messages, a network error with
// preset messages, and a failure without presets, which gets the generic text. The commands run
// one after the other, so the index of a message follows their order.
TEST_F(EngineTest, OneMessageChosenFromTheFailure) {
  HttpUrl plain(u"http://files.example.test/doc.pdf");
  // Both downloads fail before there is a body to store, so the descriptor only has to be valid.
  int fd = ::open("/dev/null", O_WRONLY);

  fake_.AddStep(Answer(404));
  CTestDownloadCmd notFound(&plain, fd);
  notFound.Execute();

  fake_.AddStep(Failing(net::kNetErrorNameNotResolved));
  CTestDownloadCmd unresolved(&plain, fd);
  unresolved.Execute();

  // A GET is tried again after a 500 until the tries are used up.
  for (int i = 0; i < kMaxRetryTries; ++i) fake_.AddStep(Answer(500));
  CTestCmd noPresets(&plain);
  noPresets.Execute();
  ::close(fd);

  EXPECT_TRUE(notFound.failed && unresolved.failed && noPresets.failed);
  auto texts = Messages();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find(u"due to a server error"), std::u16string::npos);
  EXPECT_NE(texts[0].find(u"The status code is 404."), std::u16string::npos);
  EXPECT_NE(texts[1].find(u"The error code is 12007."), std::u16string::npos);
  // Only the first sentence, 32 characters long, is compared; what follows it in the message is
  // left open.
  EXPECT_EQ(texts[2].substr(0, 32), u"Could not connect to the server.");
  // Index 0 is the request answered with 404, the first one sent in this test.
  EXPECT_EQ(fake_.Sent()[0].flags, net::kNetFlagRefresh) << "plain http gets the refresh flag only";
  EXPECT_EQ(fake_.Sent()[0].port, 80);
}

// The flag that keeps the second message back sits in the outer command. Each round creates a new
// inner command, so nothing remembered in the inner one could silence it.
TEST_F(EngineTest, ADelegateShowsTheMessageOnceForBoth) {
  CTestCmd outer(&site_);
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < kMaxRetryTries; ++k) fake_.AddStep(Answer(500));
    CTestCmd inner(&site_);
    inner.delegate = &outer;
    inner.Execute();
    EXPECT_TRUE(inner.failed);
  }
  EXPECT_TRUE(outer.reported);
  // The inner command's failure is recorded in its delegate, so the outer one knows the status
  // although it never ran.
  EXPECT_EQ(outer.errorRecordPtr()->httpStatus, 500);
  EXPECT_EQ(Messages().size(), 1u) << "the second failure through the same reporter stays silent";
}

// Each pointer is null in turn while the others are valid, so every check is reached by itself.
// The failure is silent, and the cursor check would catch an early return that leaves the busy
// cursor on.
TEST_F(EngineTest, ANullPartEndsTheRunAtOnce) {
  CTestCmd cmd(&site_);
  CRPCpkgBuilder body;
  CRPCpkgHeadHelper head(kRpcGetPathQuery);
  EXPECT_FALSE(RunHttpCommand(nullptr, &site_, SharedRequestHolder(), &cmd, &body));
  EXPECT_FALSE(RunHttpCommand(&head, nullptr, SharedRequestHolder(), &cmd, &body));
  EXPECT_FALSE(RunHttpCommand(&head, &site_, SharedRequestHolder(), nullptr, &body));
  EXPECT_FALSE(RunHttpCommand(&head, &site_, SharedRequestHolder(), &cmd, nullptr));
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(fake_.Sent().empty());
  EXPECT_EQ(host_->Ui().currentCursorId, PH_CURSOR_ARROW);
}

// An expired bearer token: 401 with "WWW-Authenticate: Bearer". Nothing this
// engine can answer it with, so it fails at once: no resend, no password.
TEST_F(EngineTest, A401OfferingOnlyBearerFailsAtOnce) {
  security::CScriptedCredentialPrompt prompt;
  SetCredentialPrompt(&prompt);
  fake_.AddStep(Answer(401, {}, {{"WWW-Authenticate", "Bearer realm=\"x\", error=\"invalid_token\""}}));
  // This answer must stay unused. If the engine sent the request again, it would receive the 200,
  // the command would succeed and two requests would be counted.
  fake_.AddStep(Answer(200));
  CTestCmd cmd(&site_);
  cmd.PresetMessageIds(1030, 1031, 0);
  cmd.Execute();
  EXPECT_TRUE(cmd.failed);
  EXPECT_EQ(fake_.Sent().size(), 1u);
  // The prompt records each time it is asked, so an empty list shows that the user saw no password
  // question.
  EXPECT_TRUE(prompt.requests().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"The status code is 401."), std::u16string::npos);
}

// The first 401 leads to a resend with the automatic logon policy, the second to the prompt, and
// the third request carries the entered name and gets the 200. The later requests check how far
// those credentials reach.
TEST_F(EngineTest, TwoUnauthorizedAnswersAskOnceThenUseTheCredentialsForThatOriginOnly) {
  security::CScriptedCredentialPrompt prompt;
  // Only one answer is queued, so a second question would count as cancelled and would also show
  // in the recorded requests.
  prompt.Push({security::CredentialOutcome::accepted, "ann@corp", "pw"});
  SetCredentialPrompt(&prompt);
  const auto& asked = prompt.requests();
  net::CNetHeader negotiate{"WWW-Authenticate", "Negotiate"};
  fake_.AddStep(Answer(401, {}, {negotiate, {"WWW-Authenticate", "NTLM"}}));
  fake_.AddStep(Answer(401, {}, {negotiate}));
  fake_.AddStep(Answer(200, {"ok"}));
  CTestCmd first(&site_);
  first.Execute();
  EXPECT_FALSE(first.failed);
  ASSERT_EQ(asked.size(), 1u) << "the first 401 tries single sign-on, the second asks";
  EXPECT_EQ(asked[0].message, "Connecting to api.example.test.");
  EXPECT_EQ(asked[0].target, "api.example.test");
  ASSERT_EQ(fake_.Sent().size(), 3u);
  EXPECT_TRUE(fake_.Sent()[1].autoLogonPolicySet);
  EXPECT_EQ(fake_.Sent()[2].user, "ann@corp");
  // The first 401 offers Negotiate and NTLM, the second only Negotiate, and the credentials go out
  // with Negotiate.
  EXPECT_EQ(fake_.Sent()[2].credentialScheme, net::kNetAuthNegotiate);

  fake_.AddStep(Answer(200, {"again"}));
  CTestCmd sameOrigin(&site_);
  sameOrigin.Execute();
  // Index 3 is the fourth request of the test and its first sending already has the user name, so
  // no 401 is needed to bring the credentials back.
  EXPECT_EQ(fake_.Sent()[3].user, "ann@corp") << "preset on the next request to the same origin";

  // The scheme is the same and only the host differs, which is enough to make another origin.
  HttpUrl other(u"https://other.example.test/x");
  fake_.AddStep(Answer(200, {"x"}));
  CTestCmd otherOrigin(&other);
  otherOrigin.Execute();
  EXPECT_EQ(fake_.Sent()[4].user, "") << "never sent to another origin";
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(EngineTest, CancellingThePromptEndsTheRequestSilently) {
  security::CScriptedCredentialPrompt prompt;  // out of answers: cancelled
  SetCredentialPrompt(&prompt);
  // Two refusals are needed: the first is used up by single sign-on, and only the second reaches
  // the prompt, which has no answer queued and so cancels.
  fake_.AddStep(Answer(401, {}, {{"WWW-Authenticate", "NTLM"}}));
  fake_.AddStep(Answer(401, {}, {{"WWW-Authenticate", "NTLM"}}));
  CTestCmd cmd(&site_);
  cmd.Execute();
  EXPECT_TRUE(cmd.failed);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EngineTest, BasicOnlyIsNeverAnswered) {
  // Credentials for the origin are already there, so the request does not fail for lack of them:
  // it is the offer of Basic alone that the engine does not answer.
  GetHttpAuthStore().credentials[site_.Origin()] = {u"ann", u"pw"};
  fake_.AddStep(Answer(401, {}, {{"WWW-Authenticate", "Basic realm=\"r\""}}));
  CTestCmd cmd(&site_);
  cmd.Execute();
  EXPECT_TRUE(cmd.failed);
  EXPECT_EQ(fake_.Sent().size(), 1u);
}

// Four commands go to one origin: the user says No, then Yes, then is not asked, and at last the
// server is refused even with the exceptions. The counts of messages and requests run on through
// the whole test.
TEST_F(EngineTest, AnUntrustedCertificateIsAskedOncePerOrigin) {
  CFakeNetStep refused = Failing(net::kNetErrorSecureFailure);
  // The send error says only that the secure connection failed; the certificate bits tell what was
  // wrong with it.
  refused.certErrors = net::kNetCertInvalidCa;

  // The answer is queued before the command runs, because the question is shown and answered
  // inside Execute.
  host_->Boxes().QueueAnswer(kIdNo);
  fake_.AddStep(refused);
  CTestCmd declined(&site_);
  declined.Execute();
  EXPECT_TRUE(declined.failed);
  ASSERT_EQ(Messages().size(), 1u) << "the question only, no failure message after No";
  EXPECT_EQ(host_->Boxes().Shown()[0].style, 0x34);

  host_->Boxes().QueueAnswer(kIdYes);
  fake_.AddStep(refused);
  fake_.AddStep(Answer(200, {"ok"}));
  CTestCmd accepted(&site_);
  accepted.Execute();
  EXPECT_FALSE(accepted.failed);
  // One request comes from the declined command and two from the accepted one: the refused sending
  // and the one after Yes.
  ASSERT_EQ(fake_.Sent().size(), 3u);
  EXPECT_EQ(fake_.Sent()[2].securityFlags, net::kNetSecurityIgnoreAll) << "rebuilt with the three exceptions";

  fake_.AddStep(Answer(200, {"ok"}));
  CTestCmd later(&site_);
  later.Execute();
  EXPECT_EQ(fake_.Sent()[3].securityFlags, net::kNetSecurityIgnoreAll);
  // Both messages are questions. The No was not remembered, so the second command asked again; the
  // Yes was, so the third did not.
  EXPECT_EQ(Messages().size(), 2u) << "not asked again for the same origin";

  fake_.AddStep(refused);  // still refused with the exceptions: a real failure now
  CTestCmd stillRefused(&site_);
  stillRefused.Execute();
  EXPECT_TRUE(stillRefused.failed);
  // The third message is the failure itself and not another question, since the exceptions were
  // already in use.
  EXPECT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[2].substr(0, 32), u"Could not connect to the server.");
}

TEST_F(EngineTest, ProxyAndResendRepetitionsAreBounded) {
  // The script is longer than the limit, so it is the engine that ends the loop and not a lack of
  // answers. If kMaxRequestRepeats grows to 20 or more, more steps are needed here.
  for (int i = 0; i < 20; ++i) fake_.AddStep(Answer(407));
  CTestCmd proxy(&site_);
  proxy.messagesEnabled = false;
  proxy.Execute();
  EXPECT_TRUE(proxy.failed);
  // The first sending is not a repeat, hence the one added to the limit.
  EXPECT_EQ(fake_.Sent().size(), static_cast<size_t>(kMaxRequestRepeats + 1));
  // The status is recorded even when messages are switched off.
  EXPECT_EQ(proxy.errorRecordPtr()->httpStatus, 407);
}

// Adds a real file on disk for the tests that send or receive a body. The fixture below it is set
// up first and taken down last, so the engine is ready as long as the file exists.
class UploadTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    char name[] = "/tmp/engine-upload-XXXXXX";
    // mkstemp writes the final name into the array, so the path can be copied only after this
    // call.
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    content_.resize(10000);
    // The letters repeat every 26 bytes, so a body read from a wrong place differs from the
    // content unless the shift is a multiple of 26. The last byte, at 9999, is 'p', as 9999 % 26
    // is 15.
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(::write(fd, content_.data(), content_.size()), static_cast<ssize_t>(content_.size()));
    ::close(fd);
  }
  void TearDown() override {
    std::remove(path_.c_str());
    EngineTest::TearDown();
  }
  std::string path_;
  std::string content_;
};

// The same file goes out three times: before the 401, before the resend signal and for the 200.
// Without a return to its start, the second and third bodies would not hold the whole file.
TEST_F(UploadTest, ABodySentAgainIsReadFromItsStart) {
  fake_.AddStep(Answer(401, {}, {{"WWW-Authenticate", "Negotiate"}}));
  CFakeNetStep resend;
  resend.receiveError = net::kNetErrorResendRequest;
  fake_.AddStep(resend);
  fake_.AddStep(Answer(200));
  CTestUploadCmd cmd(&site_, unicode::Utf8ToUtf16(path_));
  cmd.Execute();
  EXPECT_FALSE(cmd.failed);
  ASSERT_EQ(fake_.Sent().size(), 3u);
  for (const auto& sent : fake_.Sent()) {
    EXPECT_EQ(sent.body, content_);
    // The announced length must be the full 10000 each time too, not what was left after an
    // earlier sending.
    EXPECT_EQ(sent.totalLength, content_.size());
    EXPECT_EQ(sent.verb, "PUT");
  }
  // Progress for the first sending and the one after the 401; none after the resend signal.
  int progressBegins = host_->Log().Count(22, 0);
  EXPECT_EQ(progressBegins, 2);
}

// The command has preset messages, yet the generic text appears: nothing was sent, so there is no
// answer from a server to describe. No step is scripted for the same reason.
TEST_F(UploadTest, AFileThatCannotBeOpenedShowsTheGenericMessage) {
  CTestUploadCmd cmd(&site_, u"/nonexistent/dir/file.pdf");
  cmd.Execute();
  EXPECT_TRUE(cmd.failed);
  EXPECT_TRUE(fake_.Sent().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].substr(0, 32), u"Could not connect to the server.");
}

TEST_F(UploadTest, ADownloadCutShortIsANetworkFailure) {
  std::string out = path_ + ".out";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The status is a success and 6000 of the 10000 announced bytes arrive, so the failure can only
  // be found once the body has ended.
  fake_.AddStep(Answer(200, {std::string(6000, 'x')}, {{"Content-Length", "10000"}}));
  CTestDownloadCmd cut(&site_, fd);
  cut.Execute();
  EXPECT_TRUE(cut.failed);

  fake_.AddStep(Answer(200, {std::string(3000, 'y')}));  // no Content-Length: never judged short
  CTestDownloadCmd unannounced(&site_, fd);
  unannounced.Execute();
  EXPECT_FALSE(unannounced.failed);
  ::close(fd);
  std::remove(out.c_str());
  // Two downloads ran, but only the cut one may leave a message.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"The error code is 12029."), std::u16string::npos);
}

// A download goes to its file in blocks of 1 MiB (one write and one progress
// step each), the last part flushed before the length is judged; what came
// before a cut is in the file.
TEST_F(UploadTest, ADownloadIsWrittenInLargeBlocks) {
  std::string out = path_ + ".out";
  const size_t kMiB = 1024 * 1024;
  std::vector<std::string> parts;
  std::string whole;
  for (int i = 0; i < 70; ++i) {
    // Part i has 49152 + i bytes, which makes 3443055 in all. The uneven sizes put the block
    // borders inside parts: the first 21 parts end at 1032402, so the border at 1048576 falls in
    // the 22nd.
    parts.push_back(std::string(48 * 1024 + i, static_cast<char>('a' + i % 26)));
    whole += parts.back();
  }
  // The expected positions below list three full blocks and a remainder, which holds only for a
  // total between 3 and 4 MiB. Here the remainder is 297327 bytes.
  ASSERT_GT(whole.size(), 3 * kMiB);
  ASSERT_LT(whole.size(), 4 * kMiB);
  struct Case {
    const char* what;
    std::string length;  // Content-Length, "" for none
    bool fails;
  } cases[] = {
      {"announced", std::to_string(whole.size()), false},
      {"unannounced", "", false},
      {"cut short", std::to_string(whole.size() + 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is emptied for each case, so bytes left by an earlier one cannot hide a missing
    // write.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<net::CNetHeader> headers;
    if (!c.length.empty()) headers.push_back({"Content-Length", c.length});
    fake_.AddStep(Answer(200, parts, headers));
    // The log keeps the calls of earlier cases, so the search starts at its present end.
    size_t from = host_->Log().Calls().size();
    CTestDownloadCmd cmd(&site_, fd);
    cmd.Execute();
    ::close(fd);
    EXPECT_EQ(cmd.failed, c.fails);
    // The position is the last argument, the text after the last space. With no space at all,
    // rfind gives npos, adding one wraps to 0, and the whole text is taken.
    std::vector<std::string> positions;
    const auto& calls = host_->Log().Calls();
    for (size_t i = from; i < calls.size(); ++i)
      if (calls[i].Name() == "22/3") positions.push_back(calls[i].arguments.substr(calls[i].arguments.rfind(' ') + 1));
    // The cut download must report the same four positions as the others: its last part is written
    // before the missing byte makes it fail.
    EXPECT_EQ(positions, (std::vector<std::string>{std::to_string(kMiB), std::to_string(2 * kMiB),
                                                   std::to_string(3 * kMiB), std::to_string(whole.size())}));
    std::ifstream in(out, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing inside EXPECT_TRUE keeps a failure readable, as EXPECT_EQ would print both strings
    // of more than 3 MB.
    EXPECT_TRUE(written == whole) << written.size() << " of " << whole.size() << " bytes";
  }
  std::remove(out.c_str());
}

// Text and XML answers are held whole, so they are bounded (32 MiB by
// default); a larger one fails once it passes the limit, without reading on
// to its end (the read error scripted after the last part is never met).
TEST_F(EngineTest, TextAndXmlAnswersStopAtTheSizeLimit) {
  const std::string mib(1024 * 1024, 'a');
  // The limit is 32 * 1048576 = 33554432 bytes. The last case announces one byte more but sends a
  // single part of 1 MiB, so it must fail on the header alone.
  struct Case {
    const char* what;
    size_t parts;
    std::vector<net::CNetHeader> headers;
    bool ok;
  } cases[] = {
      {"exactly the limit, chunked", 32, {}, true},
      {"one part past the limit, chunked", 33, {}, false},
      {"announced past the limit", 1, {{"Content-Length", "33554433"}}, false},
  };
  for (const Case& c : cases) {
    CFakeNetStep step = Answer(200, std::vector<std::string>(c.parts, mib), c.headers);
    // The read error is a trap: an engine that read on to the end would record the connection
    // error and not the size error expected below.
    step.readError = c.ok ? net::kNetOk : net::kNetErrorConnectionError;
    fake_.AddStep(std::move(step));
    CTestCmd cmd(&site_);
    cmd.Execute();
    EXPECT_EQ(!cmd.failed, c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(cmd.answer.size(), 32u * 1024 * 1024) << c.what;
    } else {
      EXPECT_EQ(SharedRequestHolder().connection->networkErrorCode, net::kNetErrorResponseTooLarge) << c.what;
      // What was read before the limit is not handed out as a partial answer.
      EXPECT_TRUE(cmd.answer.empty()) << c.what;
    }
  }

  // An XML answer: the request fails with the lookup's network message.
  CFakeNetStep xml = Answer(200, std::vector<std::string>(33, mib));
  xml.readError = net::kNetErrorConnectionError;
  fake_.AddStep(std::move(xml));
  HttpUrl page(u"https://sp.example.test/sites/team/Docs/a.pdf");
  EXPECT_EQ(page.WebUrl(nullptr), u"");
  // The text commands above failed while reading and showed nothing, so this one message belongs
  // to the lookup.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"The error code is 12184."), std::u16string::npos) << unicode::Utf16ToUtf8(Messages()[0]);
}

// A Content-Length that is not a 64-bit number fails the answer (12152): it
// must not count as "no length" and so switch the check of the body off.
TEST_F(UploadTest, AContentLengthPast64BitsIsAFailure) {
  // 2^64 - 1 still fits, so the three bytes of the body are judged as too few (12029), while one
  // more is refused as a number (12152). "-1" must not wrap round to 2^64 - 1, which would give
  // 12029.
  struct Case {
    const char* length;
    const char* code;  // the error code in the message
  } cases[] = {
      {"18446744073709551615", "12029"},  // 2^64 - 1: a length, and the body is short of it
      {"18446744073709551616", "12152"},  // 2^64
      {"100000000000000000000000", "12152"},
      {"-1", "12152"},
  };
  std::string out = path_ + ".out";
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    fake_.AddStep(Answer(200, {"abc"}, {{"Content-Length", c.length}}));
    CTestDownloadCmd download(&site_, fd);
    download.Execute();
    EXPECT_TRUE(download.failed) << c.length;

    // The same answer read as text must fail as well, but it adds no message. Eight commands
    // therefore leave four messages, one for each case and in the same order.
    fake_.AddStep(Answer(200, {"abc"}, {{"Content-Length", c.length}}));
    CTestCmd text(&site_);
    text.Execute();
    EXPECT_TRUE(text.failed) << c.length;
  }
  ::close(fd);
  std::remove(out.c_str());
  auto texts = Messages();
  // The loop uses one index for both lists, so it may run only if they are equally long.
  ASSERT_EQ(texts.size(), std::size(cases));
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_NE(texts[i].find(u"The error code is " + unicode::Utf8ToUtf16(cases[i].code) + u"."), std::u16string::npos)
        << cases[i].length << ": " << unicode::Utf16ToUtf8(texts[i]);
  }
}

// Metadata requests have one deadline; transfers (an upload, the body of a
// download) are judged by their progress instead.
TEST_F(UploadTest, EachKindOfRequestGetsItsTimeLimits) {
  fake_.AddStep(Answer(200, {"{}"}));
  CTestCmd metadata(&site_);
  metadata.Execute();

  fake_.AddStep(Answer(200));
  CTestUploadCmd upload(&site_, unicode::Utf8ToUtf16(path_));
  upload.Execute();

  int fd = ::open("/dev/null", O_WRONLY);
  fake_.AddStep(Answer(200, {"pdf"}));
  CTestDownloadCmd download(&site_, fd);
  download.Execute();
  ::close(fd);

  EXPECT_FALSE(metadata.failed || upload.failed || download.failed);
  ASSERT_EQ(fake_.Sent().size(), 3u);
  const net::CNetTimeLimits& meta = fake_.Sent()[0].timeLimits;
  EXPECT_EQ(meta.overallMs, 60000u);
  EXPECT_EQ(meta.stallMs, 0u);
  // Index 1 is the upload and index 2 the download; both must get the same values.
  for (size_t i : {1, 2}) {
    const net::CNetTimeLimits& transfer = fake_.Sent()[i].timeLimits;
    EXPECT_EQ(transfer.overallMs, 0u) << i;
    EXPECT_EQ(transfer.stallMs, 60000u) << i;
    EXPECT_EQ(transfer.stallBytes, 1024u) << i;
  }
}

// Both lookups use the same object, and only one answer is scripted, so the second result has to
// come from what the first one kept.
TEST_F(EngineTest, WebUrlLookupSendsTheSoapCallOnceAndKeepsTheAnswer) {
  HttpUrl page(u"https://sp.example.test/sites/team/Docs/a.pdf");
  fake_.AddStep(Answer(200, {"<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<soap:Body><WebUrlFromPageUrlResponse xmlns=\"http://schemas.microsoft.com/sharepoint/soap/\">"
                             "<WebUrlFromPageUrlResult>https://sp.example.test/sites/team</WebUrlFromPageUrlResult>"
                             "</WebUrlFromPageUrlResponse></soap:Body></soap:Envelope>"}));
  EXPECT_EQ(page.WebUrl(nullptr), u"https://sp.example.test/sites/team");
  EXPECT_EQ(page.WebUrl(nullptr), u"https://sp.example.test/sites/team");
  ASSERT_EQ(fake_.Sent().size(), 1u) << "the second lookup sends nothing";
  const auto& sent = fake_.Sent()[0];
  EXPECT_EQ(sent.verb, "POST");
  // The file name is cut off the page's path and the service path is put after its folder:
  // /sites/team/Docs/a.pdf becomes /sites/team/Docs and then /_vti_bin/Webs.asmx.
  EXPECT_EQ(sent.objectName, "/sites/team/Docs/_vti_bin/Webs.asmx");
  // rfind with position 0 can match only at the start, so this checks how the body begins.
  EXPECT_EQ(sent.body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope", 0), 0u) << sent.body;
  EXPECT_NE(sent.body.find("<WebUrlFromPageUrl xmlns=\"http://schemas.microsoft.com/sharepoint/soap/\">"
                           "<pageUrl>https://sp.example.test/sites/team/Docs/a.pdf</pageUrl>"),
            std::string::npos)
      << sent.body;
  // The quotation marks are part of the header value and are compared too.
  EXPECT_NE(std::find(sent.headerLines.begin(), sent.headerLines.end(),
                      "SOAPAction: \"http://schemas.microsoft.com/sharepoint/soap/WebUrlFromPageUrl\""),
            sent.headerLines.end());
}

// The outer command cannot build its path without the web URL, so the lookup runs first and its
// 500 fails both. The message is that of the lookup, shown once.
TEST_F(EngineTest, AFailedLookupShowsItsWarningThroughTheOuterCommand) {
  HttpUrl page(u"https://sp.example.test/sites/team/Docs/a.pdf");
  fake_.AddStep(Answer(500));
  CTestCmd outer(&page, kRpcAuthorDll);  // its object path needs the web URL
  outer.Execute();
  EXPECT_TRUE(outer.failed);
  ASSERT_EQ(Messages().size(), 1u) << "one message for the command and its lookup";
  EXPECT_EQ(Messages()[0].substr(0, 47), u"The URL you have provided could not be reached.");
  EXPECT_EQ(host_->Boxes().Shown()[0].style, 0x30);

  fake_.AddStep(Answer(200, {"<not xml"}));
  // A new object with another address has no kept answer, so this lookup does send its request.
  HttpUrl second(u"https://sp.example.test/x/y");
  EXPECT_EQ(second.WebUrl(nullptr), u"");
  // The one message is still that of the outer command above.
  EXPECT_EQ(Messages().size(), 1u) << "an answer that is not XML fails without a message";
}

}  // namespace
