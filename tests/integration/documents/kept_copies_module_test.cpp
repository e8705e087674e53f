// Saved changes that did not reach Drive, through the built module in the
// reference host as a user meets them: a save-back that fails and a close
// that keeps the copy, and a host killed during the save-back; each time the
// next start offers the copy and uploading it puts the changes on Drive.
// Then a user's session with a fault at the open or the save (refused,
// 503, a cut-off body, another version on Drive, a wrong md5 in an answer).
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <qpdf/QPDFWriter.hh>

#include "emulator_harness.h"
#include "core/host.h"
#include "linked_plugin_host.h"
#include "module_document_fixture.h"
#include "pdf_edits.h"
#include "plugin_emulator_environment.h"
#include "security/sealing.h"
#include "base/deployment_settings.h"
#include "unicode/utf.h"

namespace {

using drivetest::Md5Hex;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new drivetest::CPluginEmulatorEnvironment);

using drivetest::kOwner;
using drivetest::kPluginPath;

using drivetest::Edit;
using drivetest::ReadWholeFile;
using drivetest::SubjectOf;

std::string PrivateFolder() { return std::string(getenv("XDG_RUNTIME_DIR")) + "/googledrive/"; }

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class KeptCopiesThroughTheModule : public drivetest::CModuleDocumentTest {};

// What Drive states about a file: its md5Checksum and its version number.
struct DriveState {
  std::string md5;
  long long version = -1;
};

DriveState DriveStateOf(drivetest::CEmulatorHarness& emu, const std::string& id) {
  DriveState state;
  drivetest::CHttpReply reply = emu.Get("/_emulator/files/" + id);
  cJSON* json = cJSON_Parse(reply.body.c_str());
  if (!json) return state;
  if (const char* md5 = cJSON_GetStringValue(cJSON_GetObjectItem(json, "md5Checksum"))) state.md5 = md5;
  if (const char* version = cJSON_GetStringValue(cJSON_GetObjectItem(json, "version"))) state.version = atoll(version);
  cJSON_Delete(json);
  return state;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(KeptCopiesThroughTheModule, AFailedSaveBackThenCloseKeepsTheCopyAndTheNextStartUploadsIt) {
  const std::string kept = PrivateFolder() + "kept/Report.pdf";
  {
    Host host(options_);
    PhDocument document = OpenAndEdit(host, "edited, then the server failed");
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(503).Count(20)));
    ASSERT_TRUE(host.SaveDocument(document));
    ASSERT_TRUE(emu_->ClearFaults());
    ASSERT_EQ(host.Boxes().Shown().size(), 1u);
    EXPECT_NE(host.Boxes().Shown()[0].text.find(u"The status code is 503."), std::u16string::npos);
    EXPECT_TRUE(host.Documents().Find(document)->modified);

    host.CloseDocument(document);
    ASSERT_EQ(host.Boxes().Shown().size(), 2u);
    EXPECT_EQ(host.Boxes().Shown()[1].text,
              u"Your changes to Report.pdf were not uploaded to Google Drive: Google Drive answered with status "
              u"503.\r\nThey are kept on this computer in\r\n" +
                  unicode::Utf8ToUtf16(kept));
    EXPECT_FALSE(Exists(PrivateFolder() + "Report.pdf"));
    EXPECT_EQ(SubjectOf(ReadWholeFile(kept)), "edited, then the server failed");
    EXPECT_EQ(emu_->FileContent(fileId_), pdf_);
    auto recent = host.RenderRecentList();
    EXPECT_NE(std::find(recent.begin(), recent.end(),
                        "Not uploaded to Google Drive: Report.pdf - " + PrivateFolder() + "kept/"),
              recent.end())
        << ::testing::PrintToString(recent);
    host.UnloadPlugin();
  }
  StartAgainAndUpload(unicode::Utf8ToUtf16(kept), u"Google Drive answered with status 503");
  EXPECT_EQ(SubjectOf(emu_->FileContent(fileId_)), "edited, then the server failed");
  EXPECT_FALSE(Exists(kept));
  EXPECT_FALSE(Exists(kept + ".unsent"));
}

// SAVE_BACK_KILL_ITERATIONS sets the number of kills (5 by default; `./run
// soak` runs 50).
int KillIterations() {
  const char* text = std::getenv("SAVE_BACK_KILL_ITERATIONS");
  int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : 5;
}

// A PDF of about `mib` MiB: the seed document with a stream of random bytes
// that the host's own saves keep, so an upload of it takes a while.
std::string LargePdf(const std::string& seed, int mib, std::mt19937& random) {
  QPDF pdf;
  pdf.processMemoryFile("seed", seed.data(), seed.size());
  std::string filler(static_cast<size_t>(mib) << 20, '\0');
  for (char& c : filler) c = static_cast<char>(random());
  QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, filler);
  pdf.getRoot().replaceKey("/Filler", pdf.makeIndirectObject(stream));
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The host dies (SIGKILL) while its save-back is on the way, at a random
// point: in the token renewal, the check, at some byte of a large upload
// (the emulator waits a random while before it takes the body), while it
// waits for the answer, or after it. Drive holds the old bytes or the new
// ones, whole (their md5 as Drive states it). Unless the upload was done, the
// copy with the new bytes stays and the next start offers it, and uploads it
// when the user says so.
TEST_F(KeptCopiesThroughTheModule, AHostKilledDuringTheSaveBackLeavesTheCopyOfferedAtTheNextStart) {
  const std::string copy = PrivateFolder() + "Report.pdf";
  const std::string record = copy + ".unsent";
  std::mt19937 random(std::random_device{}());
  ASSERT_TRUE(OtherClientUploads(LargePdf(pdf_, 8, random)));
  const int iterations = KillIterations();
  int offered = 0;
  for (int i = 0; i < iterations; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i + 1) + " of " + std::to_string(iterations));
    const std::string before = emu_->FileContent(fileId_);
    const std::string subject = "saved when the host died, " + std::to_string(i);
    const int delay = std::uniform_int_distribution<int>(1, 300)(random);
    ASSERT_TRUE(emu_->InjectFault(drivetest::CEmuFault::On("PUT", "/upload/drive/v2/files/*").DelayMs(delay)));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Host host(options_);
      PhDocument document = OpenAndEdit(host, subject);
      if (!document) std::_Exit(3);
      host.SaveDocument(document);
      for (;;) ::pause();  // a save that finished first waits for the kill too
    }
    // Wait (bounded) until the save-back has begun: its record is on disk.
    bool begun = false;
    for (int wait = 0; wait < 3000 && !begun; ++wait) {
      begun = Exists(record);
      int status = 0;
      if (!begun && ::waitpid(child, &status, WNOHANG) == child) FAIL() << "the host ended before its save-back";
      if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The kill point (not a wait for anything): random within the save-back.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 500)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(begun) << "the save-back never began";
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(emu_->ClearFaults());

    const std::string saved = ReadWholeFile(copy);
    ASSERT_EQ(SubjectOf(saved), subject) << "the copy keeps the saved bytes";
    const bool done = !Exists(record);
    // The emulator may still be taking the body the dead host sent: Drive
    // is read until its bytes and its stated md5 agree (bounded).
    std::string onDrive;
    for (int wait = 0; wait < 500; ++wait) {
      onDrive = emu_->FileContent(fileId_);
      if (DriveStateOf(*emu_, fileId_).md5 == Md5Hex(onDrive) && (!done || onDrive == saved)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(onDrive == before || onDrive == saved)
        << "Drive holds one whole version, not " << onDrive.size() << " bytes of a mix";
    EXPECT_EQ(DriveStateOf(*emu_, fileId_).md5, Md5Hex(onDrive));
    if (done) {
      // The upload was through and verified: Drive has the bytes, nothing is
      // offered. The copy is a leftover the host died with; it goes here so
      // the next round's copy takes the same name.
      EXPECT_EQ(onDrive, saved);
      ::unlink(copy.c_str());
      Host host(options_);
      ASSERT_TRUE(host.LoadPlugin(kPluginPath));
      EXPECT_TRUE(host.Boxes().Shown().empty()) << "nothing to offer";
      host.UnloadPlugin();
    } else {
      ++offered;
      StartAgainAndUpload(unicode::Utf8ToUtf16(PrivateFolder() + "kept/Report.pdf"), u"the upload did not finish");
      EXPECT_EQ(emu_->FileContent(fileId_), saved);
    }
    EXPECT_FALSE(Exists(copy));
    EXPECT_FALSE(Exists(record));
    EXPECT_FALSE(Exists(PrivateFolder() + "kept/Report.pdf"));
    if (HasFailure()) break;
  }
  RecordProperty("killsBeforeTheUploadWasDone", offered);
}

// ---- A user's session with a fault at one step

// Open the Drive document from the recent list, edit it (a real change, made
// with qpdf), save, close; one fault injected at the open or at the save.
// After each: what the user was told, what Drive holds (bytes, md5, version),
// what is on disk (copies, kept copies), what the settings store holds.
enum class Step { open, save };
enum class OnDrive { old, users, others };

// One fault of a row: an emulator fault, or the emulator stopped until the
// step is done (connections are refused).
struct FaultStep {
  FaultStep(drivetest::CEmuFault f) : fault(std::move(f)) {}
  static FaultStep Stopped() {
    FaultStep step{drivetest::CEmuFault()};
    step.stop = true;
    return step;
  }
  drivetest::CEmuFault fault;
  bool stop = false;
};
const FaultStep kStopped = FaultStep::Stopped();
using drivetest::CEmuFault;

struct UserFault {
  const char* name;
  Step step;
  // "{id}" in a path stands for the Drive file's id.
  std::vector<FaultStep> faults;
  bool otherClientUploads = false;  // another version reaches Drive before the save
  int answer = 0;                   // to the conflict question; 0: none is expected
  // Parts of the messages shown up to the close, one per message, in order.
  std::vector<std::u16string> messages;
  OnDrive drive = OnDrive::old;
  int versionsAdded = 0;       // content versions Drive gained
  bool yourVersionFile = false;  // the user's version is in a new Drive file beside the old one
  const char16_t* keptReason = nullptr;  // why the copy is kept at the close; null: nothing kept
  bool removeAccount = false;  // the user removes the owner's account from the File page before saving
  bool otherClientRenames = false;  // another client renames the file (a new etag, the same bytes)
};

const char16_t kConflictQuestion[] =
    u"The file on Google Drive was changed since you opened it.\r\n\r\n"
    u"Report.pdf on Google Drive is no longer the version you opened and edited.\r\n\r\n"
    u"Yes: replace it with your version.\r\n"
    u"No: save your version as a new file beside it, \"Report (your version).pdf\".\r\n"
    u"Cancel: do not upload now; your changes stay in the open document.";

class SaveBackFaults : public KeptCopiesThroughTheModule, public ::testing::WithParamInterface<UserFault> {
 protected:
  void Inject(const std::vector<FaultStep>& faults) {
    for (const FaultStep& step : faults) {
      if (step.stop) {
        emu_->Stop();
        stopped_ = true;
        continue;
      }
      std::string fault = step.fault.Json();
      for (size_t at; (at = fault.find("{id}")) != std::string::npos;) fault.replace(at, 4, fileId_);
      ASSERT_TRUE(emu_->InjectFault(fault)) << fault;
    }
  }
  void EndFaults() {
    if (stopped_) {
      const int port = emu_->Port();
      ASSERT_TRUE(emu_->Restart());
      ASSERT_EQ(emu_->Port(), port) << "the module still points at the old port";
      stopped_ = false;
    }
    ASSERT_TRUE(emu_->ClearFaults());
  }
  bool stopped_ = false;
};

TEST_P(SaveBackFaults, TheUserIsToldAndNothingIsLost) {
  const UserFault& row = GetParam();
  const DriveState before = DriveStateOf(*emu_, fileId_);
  ASSERT_EQ(before.md5, Md5Hex(pdf_));
  const std::string others = pdf_ + "\n% another client's version\n";
  std::string users;

  auto owner = std::make_unique<Host>(options_);  // one host at a time: the next start needs this one gone
  Host& host = *owner;
  ASSERT_TRUE(host.LoadPlugin(kPluginPath));
  if (row.step == Step::open) Inject(row.faults);
  ASSERT_TRUE(host.OpenRecentEntry("Google Drive", unicode::Utf8ToUtf16(entry_)));
  if (row.step == Step::open) EndFaults();
  const auto& boxes = host.Boxes().Shown();

  if (row.step == Step::save) {
    ASSERT_EQ(host.Documents().All().size(), 1u);
    PhDocument document = reinterpret_cast<PhDocument>(host.Documents().All().front().get());
    Edit(host, document, "the user's edit");
    if (row.otherClientUploads) {
      ASSERT_TRUE(OtherClientUploads(others));
    }
    if (row.otherClientRenames) {
      drivetest::CHttpCall patch;
      patch.method = "PATCH";
      patch.url = "/drive/v2/files/" + fileId_;
      patch.headers = {"Authorization: Bearer " + emu_->MintToken(kOwner, clientId_).accessToken,
                       "Content-Type: application/json"};
      patch.body = R"({"title":"Report, renamed.pdf"})";
      patch.sendControlToken = false;
      ASSERT_EQ(emu_->Call(patch).status, 200);
    }
    if (row.removeAccount) {
      host.OpenFilePage();
      host.Boxes().QueueAnswer(kIdYes);
      host.RemoveFilePlace(std::string("Google_") + kOwner);
    }
    if (row.answer) host.Boxes().QueueAnswer(row.answer);
    Inject(row.faults);
    ASSERT_TRUE(host.SaveDocument(document));
    EndFaults();
    users = ReadWholeFile(host.Documents().All().front()->path);
    ASSERT_EQ(SubjectOf(users), "the user's edit") << "the open document holds the user's version";
    // Unless its bytes reached Drive, the host keeps the document modified.
    const bool reached = row.drive == OnDrive::users || row.yourVersionFile;
    EXPECT_EQ(host.Documents().All().front()->modified, !(reached && !row.keptReason));
  } else {
    EXPECT_TRUE(host.Documents().All().empty()) << "nothing opens";
    EXPECT_TRUE(FilesIn(PrivateFolder()).empty()) << "no copy is left behind";
  }

  // What the user was told, in order.
  ASSERT_EQ(boxes.size(), row.messages.size()) << ::testing::PrintToString(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i)
    EXPECT_NE(boxes[i].text.find(row.messages[i]), std::u16string::npos) << unicode::Utf16ToUtf8(boxes[i].text);

  // Drive: one whole version, its md5 as stated, its version count.
  const std::string onDrive = emu_->FileContent(fileId_);
  const std::string expected = row.drive == OnDrive::old ? pdf_ : row.drive == OnDrive::others ? others : users;
  EXPECT_EQ(onDrive, expected) << "Drive holds " << SubjectOf(onDrive);
  const DriveState after = DriveStateOf(*emu_, fileId_);
  EXPECT_EQ(after.md5, Md5Hex(onDrive));
  EXPECT_EQ(after.version, before.version + row.versionsAdded);

  // The settings: the document among the recent ones, and the new file when one was made.
  std::vector<std::string> recent;
  for (const std::string& name : host.Settings().Names("Google-Docs\\RecentFile"))
    recent.push_back(host.Settings().Read("Google-Docs\\RecentFile", name).value_or(""));
  // A removed account takes its recent documents along.
  ASSERT_EQ(recent.size(), row.removeAccount ? 0u : row.yourVersionFile ? 2u : 1u) << ::testing::PrintToString(recent);
  EXPECT_EQ(std::find(recent.begin(), recent.end(), entry_) == recent.end(), row.removeAccount);
  EXPECT_EQ(host.Settings().Names("Google-Docs\\Sites").size(), row.removeAccount ? 0u : 1u) << "the account";
  if (row.yourVersionFile) {
    auto other = std::find_if(recent.begin(), recent.end(), [&](const auto& e) { return e != entry_; });
    const std::string suffix = "/Report (your version).pdf";
    ASSERT_TRUE(other->size() > suffix.size() && other->compare(other->size() - suffix.size(), suffix.size(), suffix) == 0) << *other;
    std::string link = other->substr(0, other->size() - suffix.size());
    std::string newId = link.substr(link.rfind('/') + 1);
    EXPECT_EQ(emu_->FileContent(newId), users) << "the user's version is in the new file";
    EXPECT_EQ(DriveStateOf(*emu_, newId).md5, Md5Hex(users));
    ASSERT_EQ(host.Documents().All().size(), 1u);
    EXPECT_EQ(ReadWholeFile(host.Documents().All().front()->path), users) << "reopened from the new file";
  }

  // Closing: the copy goes unless its bytes never reached Drive; then it is kept and the user told.
  const size_t told = boxes.size();
  while (!host.Documents().All().empty())
    host.CloseDocument(reinterpret_cast<PhDocument>(host.Documents().All().front().get()));
  EXPECT_TRUE(FilesIn(PrivateFolder()).empty()) << ::testing::PrintToString(FilesIn(PrivateFolder()));
  if (!row.keptReason) {
    EXPECT_EQ(boxes.size(), told);
    EXPECT_TRUE(FilesIn(PrivateFolder() + "kept/").empty());
    return;
  }
  const std::string kept = PrivateFolder() + "kept/Report.pdf";
  ASSERT_EQ(boxes.size(), told + 1);
  EXPECT_EQ(boxes.back().text, u"Your changes to Report.pdf were not uploaded to Google Drive: " +
                                   std::u16string(row.keptReason) + u".\r\nThey are kept on this computer in\r\n" +
                                   unicode::Utf8ToUtf16(kept));
  EXPECT_EQ(boxes.back().style, 0x30);
  EXPECT_EQ(FilesIn(PrivateFolder() + "kept/"), (std::vector<std::string>{"Report.pdf", "Report.pdf.unsent"}));
  EXPECT_EQ(ReadWholeFile(kept), users) << "the kept copy holds the user's version";
  auto listed = host.RenderRecentList();
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Not uploaded to Google Drive: Report.pdf - " + PrivateFolder() + "kept/"),
            listed.end())
      << ::testing::PrintToString(listed);
  host.UnloadPlugin();
  owner.reset();
  if (!row.otherClientUploads) return;

  // At the next start, "upload it now" does not overwrite the other version either.
  Host again(options_);
  again.Boxes().QueueAnswer(kIdYes);
  ASSERT_TRUE(again.LoadPlugin(kPluginPath));
  ASSERT_EQ(again.Boxes().Shown().size(), 2u);
  EXPECT_EQ(again.Boxes().Shown()[1].text, u"Your changes to Report.pdf were not uploaded to Google Drive: " +
                                               std::u16string(row.keptReason) +
                                               u".\r\nThey are kept on this computer in\r\n" + unicode::Utf8ToUtf16(kept));
  EXPECT_EQ(emu_->FileContent(fileId_), others);
  EXPECT_EQ(ReadWholeFile(kept), users);
  again.UnloadPlugin();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SaveBackFaults,
    ::testing::Values(
        UserFault{"Uploaded", Step::save, {}, false, 0, {}, OnDrive::users, 1},
        // The open: nothing opens, the download's message, no copy.
        UserFault{"OpenRefused", Step::open, {kStopped}, false, 0, {u"Could not connect to the server."}},
        // The record request passes (a harmless delay), the download meets the fault.
        UserFault{"OpenDownloadAnswers503", Step::open,
                  {CEmuFault::On("GET", "/drive/v2/files/{id}").DelayMs(1),
                   CEmuFault::On("GET", "/drive/v2/files/{id}").Status(503).Count(5)},
                  false, 0, {u"The document could not be downloaded due to a server error."}},
        UserFault{"OpenDownloadCutOff", Step::open,
                  {CEmuFault::On("GET", "/drive/v2/files/{id}").DelayMs(1),
                   CEmuFault::On("GET", "/drive/v2/files/{id}").TruncateAfter(100)},
                  false, 0, {u"The document could not be downloaded due to a network error."}},
        UserFault{"OpenRecordStatesWrongMd5", Step::open,
                  {CEmuFault::On("GET", "/drive/v2/files/{id}").WrongMd5()}, false, 0,
                  {u"The document could not be downloaded due to a network error."}},
        // The save.
        UserFault{"SaveRefused", Step::save, {kStopped}, false, 0, {u"Could not connect to the server."}, OnDrive::old, 0, false,
                  u"the sign-in of ann@example.com could not be renewed"},
        UserFault{"SaveAnswers503", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(503).Count(20)}, false, 0,
                  {u"The status code is 503."}, OnDrive::old, 0, false, u"Google Drive answered with status 503"},
        // Transient failures of the conditional upload: sent again after the
        // backoff, and the user notices nothing.
        UserFault{"SaveSurvivesA503", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(503)}, false, 0, {},
                  OnDrive::users, 1},
        UserFault{"SaveSurvivesA429WithRetryAfter", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(429).RetryAfter(2).Count(2)},
                  false, 0, {}, OnDrive::users, 1},
        UserFault{"SaveSurvivesARateLimit403WithADate", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(403).Reason("userRateLimitExceeded").RetryAfter(0).RetryAfterAsDate()},
                  false, 0, {}, OnDrive::users, 1},
        // Twice: the transport itself sends once more over a fresh connection
        // when a kept-alive one turns out dead; the second reset is the run's.
        UserFault{"SaveSurvivesADroppedConnection", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").Reset().Count(2)}, false, 0, {},
                  OnDrive::users, 1},
        UserFault{"SaveMeetsAFullDrive", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").Status(403).Reason("storageQuotaExceeded")},
                  false, 0, {u"Google Drive is full."}, OnDrive::old, 0, false, u"Google Drive is full"},
        UserFault{"SaveAnswerCutOff", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").TruncateAfter(10)}, false, 0,
                  {u"The document could not be uploaded due to a network error."}, OnDrive::users, 1, false,
                  u"a network error occurred (error code 12029)"},
        UserFault{"SaveAnswerStatesWrongMd5", Step::save,
                  {CEmuFault::On("PUT", "/upload/drive/v2/files/*").WrongMd5()}, false, 0,
                  {u"The document could not be uploaded due to an unknown error."}, OnDrive::users, 1, false,
                  u"Google Drive stored other bytes than were sent"},
        UserFault{"TokenAnswerCutOff", Step::save,
                  {CEmuFault::On("POST", "/token").TruncateAfter(5).Count(20)}, false, 0, {u""},
                  OnDrive::old, 0, false, u"the sign-in of ann@example.com could not be renewed"},
        UserFault{"SignInNotRenewed", Step::save, {CEmuFault::On("POST", "/token").Status(400).Count(20)},
                  false, 0, {u""}, OnDrive::old, 0, false, u"the sign-in of ann@example.com could not be renewed"},
        UserFault{"OwnerNotSignedIn", Step::save, {}, false, 0, {u"Do you want to remove this account ?"},
                  OnDrive::old, 0, false, u"ann@example.com is not signed in to Google Drive here", true},
        // A new etag over the same bytes is no other version: no question.
        UserFault{"RenamedOnDrive", Step::save, {}, false, 0, {}, OnDrive::users, 2, false, nullptr, false, true},
        // Another version on Drive, seen in its record: the user's three answers.
        UserFault{"ConflictReplaced", Step::save, {}, true, kIdYes, {kConflictQuestion}, OnDrive::users, 2},
        UserFault{"ConflictSavedBeside", Step::save, {}, true, kIdNo, {kConflictQuestion}, OnDrive::others, 1, true},
        UserFault{"ConflictCancelled", Step::save, {}, true, kIdCancel, {kConflictQuestion}, OnDrive::others, 1,
                  false, u"the file on Google Drive was changed since you opened it"},
        // The record cannot be read: Drive's 412 to If-Match finds the other version.
        UserFault{"ConflictAnswered412", Step::save,
                  {CEmuFault::On("GET", "/drive/v2/files/{id}").Status(503).Count(5)}, true, kIdCancel,
                  {kConflictQuestion}, OnDrive::others, 1, false,
                  u"the file on Google Drive was changed since you opened it"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
