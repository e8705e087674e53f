// The emulator's own test certificate authority and server certificate.
//
// On first start a CA key and certificate and a server key and certificate
// signed by it are written into the TLS folder (keys with mode 0600). The
// server certificate names 127.0.0.1, ::1 and localhost. Later starts reuse the
// files as long as the server certificate still verifies against the CA and
// has more than a day to run; otherwise all four are made again. Clients trust
// the emulator by adding ca.pem to their trusted roots.
#pragma once

#include <string>

namespace emu {

struct CTlsFiles {
  std::string caCert;      // ca.pem
  std::string serverCert;  // server.pem
  std::string serverKey;   // server.key
};

// Makes or reuses the files in dir (created with mode 0700 when missing).
// False with a reason in error when OpenSSL or the file system fails.
bool EnsureTlsFiles(const std::string& dir, CTlsFiles& out, std::string& error);

}  // namespace emu
