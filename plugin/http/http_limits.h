// The bounds of one request: how large a text or XML answer may be, how
// long a metadata request may take, how long a transfer may stand still.
//
// Like the deployment settings, each has a default and can be moved by an
// environment variable (listed in the README), read once on first use; a
// value that is not a positive whole number keeps the default.
#pragma once

#include <cstdint>

#include "net/net_client.h"

struct HttpLimits {
  uint64_t maxAnswerBytes = 32ull * 1024 * 1024;  // DRIVE_MAX_ANSWER_BYTES: text and XML answers
  uint32_t metadataSeconds = 60;                  // DRIVE_METADATA_TIMEOUT_SECONDS: a whole metadata request
  uint32_t transferStallSeconds = 60;             // DRIVE_TRANSFER_STALL_SECONDS: a download or upload that stalls
};

const HttpLimits& GetHttpLimits();

// The transport's limits for a metadata request (one overall deadline) and
// for a transfer (none while it moves; fails when it stalls).
net::CNetTimeLimits MetadataTimeLimits();
net::CNetTimeLimits TransferTimeLimits();
