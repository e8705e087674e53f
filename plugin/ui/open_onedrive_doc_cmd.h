// Opening a OneDrive document remembered in the host's recent-documents
// list: the account's stored refresh token gives an access token (or the
// user signs in), the content is downloaded into the private temporary
// folder and the host opens the copy.
#pragma once

#include <string>

#include "http/http_command.h"
#include "http/http_url.h"
#include "services/drive_metadata_cmds.h"
#include "services/oauth_token.h"

class COpenOneDriveDocCmd : public CBaseCommand, public CHttpErrorHandler {
 public:
  void Execute() override;
  void ReportFailure() override {}

  bool enabled = false;  // set by a preparation that gave an access token
  HttpUrl url;  // the document's content
  std::u16string accessToken;
  bool opened = false;
  std::u16string localPath;
  std::u16string fileName;
  DocStoreFileInfo item;
  bool fromRecent = false;
  bool signedIn = false;
  std::u16string accountKey;
};

COpenOneDriveDocCmd& GetOpenOneDriveDocCommand();
void PrepareOneDriveOpen(const std::u16string& entry);
// The recent list's open of a OneDrive entry whose account is `accountKey`.
void OpenOneDriveRecentItem(const std::u16string& entry, const std::u16string& accountKey);
