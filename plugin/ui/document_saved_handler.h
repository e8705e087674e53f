// Saving back to Drive: when the host saves a document that was opened from
// Drive, the saved file goes up over the same Drive file.
#pragma once

#include <cstdint>
#include <string>

#include "plugin_host_sdk.h"

void OnDocumentSaved(uintptr_t reserved, PhDocument document, int value);

enum class UploadOutcome {
  uploaded,
  noAccount,     // the owner is not one of the accounts (nothing was shown)
  signInFailed,  // the token renewal failed (it has shown its message)
  failed,        // the upload failed (it has shown its message)
};

// Uploads the file at `path` over Drive file `fileId` as account
// `ownerEmail`. Unless uploaded, `reason` says why, as the user reads it
// after "not uploaded to Google Drive: ".
UploadOutcome UploadCopyToDrive(const std::u16string& fileId, const std::u16string& ownerEmail,
                                const std::u16string& path, std::u16string& reason);
