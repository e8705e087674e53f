// Copies of Drive documents whose saved bytes did not reach Drive. Such a
// copy holds the only instance of the user's changes, so it is never
// deleted without the user's say:
//
// - Next to the copy lies its record, "<copy>.unsent": which Drive file the
//   copy belongs to and why its bytes are not there. The save-back writes it
//   before the upload starts and removes it once the upload succeeded, so a
//   host killed in between leaves the record behind.
// - Closing a document whose last saved bytes did not reach Drive moves the
//   copy and its record into the kept folder, "<private folder>/kept/", under
//   the same name (numbered when taken), and the user is told where and why.
// - Kept copies are listed in the host's recent-documents list under their
//   own provider, as local files; at the next start each one is offered:
//   upload it now, open it, or discard it.
//
// A kept copy goes only when its bytes reached Drive (the offer's upload, or
// a save of the reopened copy) or when the user discards it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/drive_metadata_cmds.h"

// What the record of a copy holds.
struct UnsentRecord {
  std::u16string fileId;
  std::u16string selfLink;
  std::u16string title;
  std::u16string ownerEmail;
  std::u16string reason;  // why the bytes are not on Drive, as the user reads it
  // The Drive version the changes were made on: an upload replaces only it.
  DriveContentVersion base;
};

// Writes the record beside `copy`, replacing an older one in one step.
bool WriteUnsentRecord(const std::u16string& copy, const UnsentRecord& record);
std::optional<UnsentRecord> ReadUnsentRecord(const std::u16string& copy);
void RemoveUnsentRecord(const std::u16string& copy);

// The folder of kept copies, ending in "/"; empty when there is no private
// temporary folder.
std::string KeptFolder();
bool IsKeptCopy(const std::u16string& path);
// The kept copies (every file of the kept folder but the records), in name order.
std::vector<std::u16string> KeptCopies();

// Moves `copy` and its record into the kept folder; the new path, or
// `copy` itself when it is kept already or could not be moved (it then
// stays where it is, which is kept as well).
std::u16string KeepCopy(const std::u16string& copy);
// Deletes a copy and its record.
void DeleteCopyAndRecord(const std::u16string& copy);

// Republishes the kept copies in the host's recent-documents list.
void PublishKeptCopies();
// Forgets the provider's registration (start-up registers it again).
void ResetKeptCopiesProvider();

// Copies of earlier sessions whose bytes did not reach Drive: those with a
// record that no host has open are moved into the kept folder, then each
// kept copy is offered (upload now, open, discard).
void OfferUnsentCopies();

// Opens a kept copy: with its record, as the Drive document it belongs to
// (a save uploads it); without one, as a local file.
void OpenKeptCopy(const std::u16string& path);
// Uploads a kept copy over its Drive file; on success it goes.
bool UploadKeptCopy(const std::u16string& path);
// Asks once more, then deletes it.
void DiscardKeptCopy(const std::u16string& path);
