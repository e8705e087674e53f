// One Drive file or folder record, read whole from the service's JSON.
#pragma once

#include <cstdint>
#include <string>

struct DriveFileResource {
  std::u16string id;
  std::u16string title;
  std::u16string etag;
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
