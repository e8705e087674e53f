// Saving back to Drive: when the host saves a document that was opened from
// Drive, the saved file goes up over the same Drive file.
#pragma once

#include <cstdint>

#include "plugin_host_sdk.h"

void OnDocumentSaved(uintptr_t reserved, PhDocument document, int value);
