// The read side of the Drive client (REST API v2): the root folder, the
// account's address, a folder's children and one item's record. A folder
// listing is one files.list request per page of full records; where the
// service refuses that, one children request (per page) and then one record
// request per child, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "http/http_command.h"
#include "services/drive_file_resource.h"
#include "util/date_value.h"

// One file or folder of a listing.
struct DocStoreFileInfo {
  std::u16string selfLink;
  std::u16string id;
  std::u16string title;
  std::u16string extraText;
  bool unavailable = false;  // trashed, hidden, or gone (404)
  std::u16string ownerEmail;
  std::u16string ownerName;
  bool isFolder = false;
  bool isSupported = false;
  bool isPdf = false;
  bool isPpdf = false;
  bool noParent = false;
  DateValue modified;
  double size = 0;  // bytes
  std::u16string parentId;  // the first parent folder's id
  // The content version the record describes (etag, md5Checksum, exact
  // fileSize, modifiedDate); unknown members stay empty or -1.
  DriveContentVersion version;
};

// id -> item, ordered by the ids' code units.
using DriveListing = std::map<std::u16string, DocStoreFileInfo>;

// The common shape of a Drive GET: one message let through, a bearer token
// in the header, the body read as text and handed to Read.
class CDriveGetCommand : public CHttpRPCCommand {
 public:
  CDriveGetCommand(HttpUrl* site, std::u16string accessToken)
      : CHttpRPCCommand(site), accessToken(std::move(accessToken)) {}
  void Execute() override;

  std::u16string accessToken;

 protected:
  // Fills the command's results from the answer. False, with the results
  // left as they were, when the answer is not JSON or lacks a member the
  // command needs: the command then fails with its message.
  virtual bool Read(const std::u16string& text) = 0;
};

class CGoogleDocsGetDircetoryCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  DriveFileResource folder;

 protected:
  bool Read(const std::u16string& text) override;  // needs "id" and "selfLink"
};

class CGoogleDocsGetSubDircetoryCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  std::vector<std::u16string> childLinks;
  std::u16string nextPageToken;

 protected:
  bool Read(const std::u16string& text) override;  // needs the array "items"
};

class CGoogleDocsGetSubDirInfoCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  // Never shows a message; a 404 marks the item unavailable.
  void ReportFailure() override;
  DocStoreFileInfo info;

 protected:
  bool Read(const std::u16string& text) override;  // needs "id"
};

// One page of files.list: the records of a folder's items that are not in
// the trash, each read as a single record is.
class CGoogleDocsListFolderPageCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  // A 400 or 403 is the service refusing the listing (a scope or a query it
  // does not take): no message, `refused` is set and the caller lists the
  // folder another way. A rate-limit 403 that outlasted the retries is no
  // refusal: one request per child would only meet the limit harder. Any
  // other failure has its message.
  void ReportFailure() override;
  std::vector<DocStoreFileInfo> items;
  std::u16string nextPageToken;
  bool refused = false;

 protected:
  bool Read(const std::u16string& text) override;  // needs the array "items"
};

class CGoogleDocsGetAboutCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  std::u16string displayName;
  std::u16string emailAddress;

 protected:
  bool Read(const std::u16string& text) override;  // needs "user" with "emailAddress"
};

// Fills `item` from a file record (the reader of one item's request). False,
// with `item` unchanged, when the text is not JSON or has no "id".
bool ReadDocStoreFileInfo(const std::u16string& text, DocStoreFileInfo& item);
// "fileSize" as Drive sends it: a decimal text (leading blanks and a sign
// allowed, read up to the first non-digit) as a 64-bit number; a value out
// of range saturates at the nearest limit.
int64_t ParseFileSize(const std::u16string& text);

// A listing stops (and fails) after this many pages of children, even when
// every page names a next one: a service that never ends cannot keep the
// user waiting for ever.
inline constexpr int kMaxChildPages = 500;

bool FetchGoogleRoot(const std::u16string& accessToken, DriveFileResource& folder);
bool FetchGoogleAbout(const std::u16string& accessToken, std::u16string& emailAddress);
// Appends the child links of the folder whose children address is
// `childrenUrl` ("<selfLink>/children"), following every page. The bearer
// token is the current account's.
bool ListGoogleChildren(const std::u16string& childrenUrl, std::vector<std::u16string>& childLinks);
// The files.list address of one page of the folder `folderId`'s items.
std::u16string FolderPageUrl(const std::u16string& folderId, const std::u16string& pageToken);
// Adds the folder's items (not trashed, not hidden) to `listing`, a page of
// full records per request, following every page; `onPage` runs after each
// page and may stop the listing by returning false (the function then
// returns false with nothing added). False on a failure, with its message,
// or, with `refused` set and no message, when the service refused the
// listing: the caller then lists by children and records.
bool ListGoogleFolderItems(const std::u16string& folderLink, DriveListing& listing, bool& refused,
                           const std::function<bool()>& onPage = {});
// One record request per link, in order; false at the first failure (the
// items read so far stay in the listing).
bool FetchGoogleItems(const std::vector<std::u16string>& childLinks, DriveListing& listing);
