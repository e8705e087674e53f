// The plug-in's application object: the OAuth client settings chosen at
// start-up, the Google token and root folder of the account in use, and the
// OneDrive token. One per process, created on first use.
#pragma once

#include <string>

#include "services/drive_file_resource.h"
#include "services/oauth_token.h"
#include "base/deployment_settings.h"

class CGoogleDriveApp {
 public:
  // Copies the six client settings of one edition's set.
  void UseCredentials(const ServiceCredentials& set);

  // Window messages the host lets the plug-in see before it dispatches them.
  // Non-zero: handled here, the host drops the message.
  int PreTranslateMessage(const void* message);

  OAuthToken oneDriveToken;
  std::u16string oneDriveClientId;
  std::u16string oneDriveClientSecret;
  std::u16string oneDriveUserName;  // the name of the user of the last OneDrive sign-in
  std::u16string oneDriveBusinessClientId;
  std::u16string oneDriveRedirectUri;
  OAuthToken currentToken;
  DriveFileResource currentRootFolder;
  std::u16string googleClientId;
  std::u16string googleClientSecret;
};

CGoogleDriveApp& GetGoogleDriveApp();
