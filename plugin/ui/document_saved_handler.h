// Saving back to Drive: when the host saves a document that was opened from
// Drive, the saved file goes up over the same Drive file.
#pragma once

#include <cstdint>
#include <string>

#include "plugin_host_sdk.h"
#include "services/drive_file_resource.h"

void OnDocumentSaved(uintptr_t reserved, PhDocument document, int value);

enum class UploadOutcome {
  uploaded,
  noAccount,     // the owner is not one of the accounts (nothing was shown)
  signInFailed,  // the token renewal failed (it has shown its message)
  failed,        // the upload failed (it has shown its message)
  conflict,      // Drive holds another version than `base` (nothing was shown)
  savedAsNew,    // the user's version went into a new Drive file, now open
};

// Uploads the file at `path` over Drive file `fileId` as account
// `ownerEmail`. Unless uploaded, `reason` says why, as the user reads it
// after "not uploaded to Google Drive: ".
//
// With a `base` version known (its etag or md5Checksum), only that version
// is replaced: the file's record is read first, and a record of other
// content is a conflict; otherwise the upload carries If-Match with the
// record's etag (or base's when the record could not be read), and Drive's
// 412 is a conflict too. Without one, the upload replaces whatever is there.
// After an upload, `stored` is the version Drive now holds.
UploadOutcome UploadCopyToDrive(const std::u16string& fileId, const std::u16string& ownerEmail,
                                const std::u16string& path, std::u16string& reason,
                                const DriveContentVersion& base = {}, DriveContentVersion* stored = nullptr);
