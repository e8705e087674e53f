// Where the plug-in's services live and which OAuth clients it signs in as.
//
// Production defaults name the real services. Every value can be moved by an
// environment variable (listed in the README), which is how the demo and the
// tests point the plug-in at the cloud emulator. The client ids and secrets
// come from a credentials file compiled into the module (CMake option
// DRIVE_CREDENTIALS_FILE) or, at run time, from the file named by the
// environment variable of the same name. They are never logged or shown.
#pragma once

#include <cstdint>
#include <string>

// The six OAuth client settings of one product edition.
struct ServiceCredentials {
  std::u16string oneDriveClientId;
  std::u16string oneDriveClientSecret;
  std::u16string oneDriveBusinessClientId;
  std::u16string oneDriveRedirectUri;
  std::u16string googleClientId;
  std::u16string googleClientSecret;
};

struct DeploymentSettings {
  ServiceCredentials credentialSets[2];
  std::u16string oneDrivePersonalRedirectUri;  // the personal sign-in's fixed redirect
  std::u16string googleRedirectUri;            // scheme and host, registered for the client

  std::u16string googleApiHost;         // host[:port] of the Drive API
  std::u16string googleAccountsHost;    // host[:port] of the authorization page
  std::u16string googleTokenEndpoint;   // full https URL of the token endpoint
  std::u16string googleScope;
  std::u16string googleClientIdSuffix;  // appended to googleClientId in requests
  std::u16string oneDriveAuthHost;
  std::u16string oneDriveApiHost;
  std::u16string oneDriveBusinessAuthHost;
  std::string extraCaFile;              // a PEM file trusted beside the system's CAs

  // How a Google account signs in: in the user's browser with a loopback
  // redirect (the default; Google refuses embedded browsers), or in the
  // plug-in's own dialog (DRIVE_GOOGLE_SIGNIN=embedded).
  bool googleSignInEmbedded = false;
  // How long the browser sign-in waits for Google's answer.
  int googleSignInTimeoutSeconds = 300;
  // Milliseconds in one second of the retry waits (DRIVE_RETRY_BASE_MS):
  // the backoff, its bound and Retry-After are all scaled by it.
  uint32_t retryBaseMs = 1000;

  // Uploads larger than this go through a resumable session
  // (DRIVE_RESUMABLE_THRESHOLD, bytes).
  uint64_t resumableThreshold = kUploadGranule * 32;
  // The bytes of one request of a resumable session: a multiple of
  // kUploadGranule, at least one (DRIVE_UPLOAD_CHUNK, rounded down).
  uint64_t uploadChunkBytes = kUploadGranule * 32;
  // Drive takes the chunks of a session in multiples of 256 KiB.
  static constexpr uint64_t kUploadGranule = 256 * 1024;
};

// Read once, on first use, from the built-in values and the environment.
const DeploymentSettings& GetDeploymentSettings();

// Parses a credentials file ("key=value" lines, '#' comments) into `settings`;
// keys it does not know are ignored. Returns false when no line was usable.
bool ParseCredentialsText(const std::string& text, DeploymentSettings& settings);
