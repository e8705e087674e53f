#include "services/google_drive_app.h"

void CGoogleDriveApp::UseCredentials(const ServiceCredentials& set) {
  oneDriveClientId = set.oneDriveClientId;
  oneDriveClientSecret = set.oneDriveClientSecret;
  oneDriveBusinessClientId = set.oneDriveBusinessClientId;
  oneDriveRedirectUri = set.oneDriveRedirectUri;
  googleClientId = set.googleClientId;
  googleClientSecret = set.googleClientSecret;
}

int CGoogleDriveApp::PreTranslateMessage(const void* /*message*/) {
  // The plug-in keeps no modeless window of its own that needs keyboard
  // translation before dispatch; its panes are ordinary children of the
  // host's windows and its dialogs run their own modal loops.
  return 0;
}

CGoogleDriveApp& GetGoogleDriveApp() {
  static CGoogleDriveApp app;
  return app;
}
