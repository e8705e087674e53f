// Moving document content: download a Drive file into a local file, create
// an empty Drive file from its metadata, upload a local file over a Drive
// file's content.
#pragma once

#include <string>

#include "http/http_command.h"

class CRPCpkgBuilder;

class CDownloadFileCmd : public CHttpCommand {
 public:
  explicit CDownloadFileCmd(HttpUrl* site);
  void Execute() override;

  std::u16string localPath;
  std::u16string headerText;  // "Authorization: Bearer ..."
  // The service host the token belongs to; empty: the Google API host.
  std::u16string tokenHost;
};

class CUploadFileCmd : public CHttpCommand {
 public:
  CUploadFileCmd(HttpUrl* site, std::u16string localPath);
  void Execute() override;

  std::u16string localPath;
  std::u16string headerText;
};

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
