// The read side of the Drive client (REST API v2): the root folder, the
// account's address, a folder's children and one item's record. A folder
// listing is one children request (per page) and then one record request per
// child, in order.
#pragma once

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
  virtual void Read(const std::u16string& text) = 0;
  // An answer that parsed but holds nothing usable fails the command.
  virtual bool Usable() const { return true; }
};

class CGoogleDocsGetDircetoryCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  DriveFileResource folder;

 protected:
  void Read(const std::u16string& text) override;
};

class CGoogleDocsGetSubDircetoryCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  std::vector<std::u16string> childLinks;
  std::u16string nextPageToken;

 protected:
  void Read(const std::u16string& text) override;
};

class CGoogleDocsGetSubDirInfoCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  // Never shows a message; a 404 marks the item unavailable.
  void ReportFailure() override;
  DocStoreFileInfo info;

 protected:
  void Read(const std::u16string& text) override;
};

class CGoogleDocsGetAboutCmd : public CDriveGetCommand {
 public:
  using CDriveGetCommand::CDriveGetCommand;
  std::u16string displayName;
  std::u16string emailAddress;

 protected:
  void Read(const std::u16string& text) override;
  bool Usable() const override { return !emailAddress.empty(); }
};

// Fills `item` from a file record (the reader of one item's request).
void ReadDocStoreFileInfo(const std::u16string& text, DocStoreFileInfo& item);
// "fileSize" as Drive sends it: a decimal text, read as a 64-bit number.
double ParseFileSize(const std::u16string& text);

bool FetchGoogleRoot(const std::u16string& accessToken, DriveFileResource& folder);
bool FetchGoogleAbout(const std::u16string& accessToken, std::u16string& emailAddress);
// Appends the child links of the folder whose children address is
// `childrenUrl` ("<selfLink>/children"), following every page. The bearer
// token is the current account's.
bool ListGoogleChildren(const std::u16string& childrenUrl, std::vector<std::u16string>& childLinks);
// One record request per link, in order; false at the first failure (the
// items read so far stay in the listing).
bool FetchGoogleItems(const std::vector<std::u16string>& childLinks, DriveListing& listing);
