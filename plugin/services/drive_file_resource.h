// One Drive file or folder record, read whole from the service's JSON.
#pragma once

#include <cstdint>
#include <string>

struct DriveFileResource {
  std::u16string id;
  std::u16string title;
  std::u16string etag;
  std::u16string md5Checksum;  // of the content; empty for folders
  std::u16string parentId;
  std::u16string selfLink;
  std::u16string alternateLink;
  std::u16string mimeType;
  std::u16string createdDate;       // the service's text form
  std::u16string modifiedDate;
  std::u16string modifiedByMeDate;
  int64_t fileSize = 0;  // bytes; 64-bit, files may pass 2 GiB
  std::u16string ownerEmail;
  std::u16string ownerName;
};

// One version of a Drive file's content as Drive states it or as a transfer
// measured it. Empty texts and a fileSize of -1 mean "not known".
struct DriveContentVersion {
  std::u16string etag;          // as Drive gives it, quotes included
  std::u16string md5Checksum;   // 32 lower-case hex digits
  int64_t fileSize = -1;        // bytes
  std::u16string modifiedDate;  // RFC 3339, as Drive gives it
};
