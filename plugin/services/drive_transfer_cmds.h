// Moving document content: download a Drive file into a local file, create
// an empty Drive file from its metadata, upload a local file over a Drive
// file's content.
//
// Transfers are verified. The MD5 and length of the bytes are taken while
// they stream (never by reading the file again) and compared with what Drive
// states: a download with the file record's md5Checksum and fileSize, an
// upload with the md5Checksum and fileSize of the service's answer. A
// stated value that differs fails the command (`failed` and `mismatch` set)
// with the command's message; a value Drive did not state is not checked,
// and `verified` then stays false. An upload can be made conditional on the
// version it replaces (If-Match); a refusal because Drive holds another
// version sets `conflict` and shows no message, so that the caller can ask
// the user what to do.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "http/http_command.h"
#include "services/drive_file_resource.h"

class CRPCpkgBuilder;

class CDownloadFileCmd : public CHttpCommand {
 public:
  explicit CDownloadFileCmd(HttpUrl* site);
  void Execute() override;

  std::u16string localPath;
  std::u16string headerText;  // "Authorization: Bearer ..."
  // The service host the token belongs to; empty: the Google API host.
  std::u16string tokenHost;

  // In: what the file record states (md5Checksum, fileSize); members left
  // unknown are not checked. A copy that differs is deleted, and the command
  // fails with message 1030 and code 12152 (the answer cannot be used).
  DriveContentVersion expected;
  // Out, after a run that stored the file: the measured md5Checksum and
  // fileSize of the copy, and the answer's ETag header when it had one.
  DriveContentVersion received;
  // The copy matched both an expected md5Checksum and an expected fileSize.
  bool verified = false;
  // The copy differed from what was expected (then `failed` is set too).
  bool mismatch = false;
};

// Uploads a local file over a Drive file's content. `site` is the media
// upload address ("...?uploadType=media"). A file larger than the
// deployment's resumableThreshold goes through a resumable session instead:
// opened with the same If-Match, sent in chunks of uploadChunkBytes with the
// progress advancing per chunk; after a dropped connection or a 5xx the
// session is asked where it stands and only the rest is sent, and a session
// Drive forgot (404, 410) is started over once.
class CUploadFileCmd : public CHttpCommand {
 public:
  CUploadFileCmd(HttpUrl* site, std::u16string localPath);
  void Execute() override;
  // Silent for a 412 of a conditional upload (see `conflict`); otherwise the
  // base rules.
  void ReportFailure() override;
  // Only a conditional upload: it can replace nothing but the version it
  // names, so a second sending of the same bytes changes nothing more.
  bool MaySendAgain(const std::u16string& verb) override { return verb == u"PUT" && !ifMatch.empty(); }

  std::u16string localPath;
  std::u16string headerText;
  // In: when not empty, sent as "If-Match": the upload replaces only this
  // version (an etag, or "*" for any).
  std::u16string ifMatch;
  // In: false sends even a large file in one media upload (a service that
  // refused a resumable session before).
  bool resumable = true;

  // Out: the measured md5Checksum and fileSize of the bytes sent.
  DriveContentVersion sent;
  // Out, after a successful upload: the new version as Drive's answer states
  // it (etag, md5Checksum, fileSize, modifiedDate). Keep it as the version
  // the local copy now holds.
  DriveContentVersion stored;
  // Drive's md5Checksum and fileSize both matched the bytes sent.
  bool verified = false;
  // Drive's answer stated another md5Checksum or fileSize than the bytes
  // sent: message 1035, and `failed` is set.
  bool mismatch = false;
  // Drive refused the upload with 412 because the file is no longer at the
  // `ifMatch` version: nothing was stored, nothing was shown, `failed` is set.
  bool conflict = false;

 protected:
  // Runs a resumable session opened by `verb` (kRpcPutPathQuery or
  // kRpcPostPathQuery) at `start` with `metadata` (JSON, may be empty) as
  // its body. `refusedStatuses` lists initiation answers that end the
  // command silently with `startRefused` set. Returns the final answer's
  // text, or false when the command failed.
  bool RunResumable(HttpUrl& start, int32_t verb, const std::string& metadata,
                    std::initializer_list<int32_t> refusedStatuses, std::u16string& answer);
  // Judges the final answer against the bytes in `sent`: `stored`,
  // `verified`, `mismatch`. False when the command failed.
  bool JudgeAnswer(const std::u16string& text);
  std::u16string MediaType() const;
  bool startRefused = false;
};

// Save As in one resumable session: POST to the upload address
// ("/upload/drive/v2/files?uploadType=resumable") with the new file's
// metadata, then its content. When the service refuses the initiation (400,
// 403, 404, 501) nothing is shown and `refused` is set, so that the caller
// creates the file and uploads into it instead.
class CGoogleDocsUploadNewFileCmd : public CUploadFileCmd {
 public:
  using CUploadFileCmd::CUploadFileCmd;
  void Execute() override;

  std::u16string title;
  std::u16string parentId;
  std::u16string createdId;
  bool refused = false;
};

// Whether a local file of this size goes up through a resumable session.
bool UsesResumableUpload(uint64_t size);

class CGoogleDocsCreateFileCmd : public CHttpCommand {
 public:
  using CHttpCommand::CHttpCommand;
  void Execute() override;
  virtual void BuildMetadataBody(CRPCpkgBuilder& body);

  std::u16string title;
  std::u16string parentId;
  std::u16string createdId;
};

// The type Drive keeps for a document of this title: a ".ppdf" file is
// stored as octet-stream, everything else as PDF.
std::u16string DocumentMimeType(const std::u16string& title);
