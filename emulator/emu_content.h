// What the services store and hand out, apart from the wire: file content
// written into the store's blobs (with the MD5 Drive reports), files made
// from bytes or imported from a folder tree, the Drive and Live Connect
// forms of a file, and the codes and tokens the sign-in services issue.
#pragma once

#include "emu_context.h"
#include "emu_util.h"

#include <functional>
#include <optional>
#include <string>

namespace emu {

// Takes one chunk of a body; false stops the source (the disk failed).
using CChunkSink = std::function<bool(const char* data, size_t length)>;
// Streams what `source` hands its sink into a new temporary blob of the
// store, computing the bytes' MD5 (hex) and counting them. False when the
// source reported a break or the disk failed; the blob is removed then.
bool WriteTempBlob(CEmuContext& ctx, const std::function<bool(const CChunkSink&)>& source, std::string& tmp,
                   int64_t& size, std::string& md5);

// Makes the Drive resource of a file as Drive v2 answers it.
CJson DriveFileJson(CEmuContext& ctx, const CFileRecord& file);
// Imports a folder tree of real files under parentId, owned by owner.
int ImportTree(CEmuContext& ctx, const std::string& dir, const std::string& owner,
               const std::string& parentId, std::string& error);
// Stores bytes as a new file; the record on success.
std::optional<CFileRecord> PutFileBytes(CEmuContext& ctx, const std::string& owner,
                                        const std::string& parentId, const std::string& title,
                                        const std::string& mimeType, const std::string& bytes);
// Issues a code, access token or refresh token and stores its digest. The
// text forms follow the services' (Google codes carry a '/', as real ones do).
std::string IssueToken(CEmuContext& ctx, const std::string& kind, const std::string& service,
                       const std::string& email, const std::string& clientId,
                       const std::string& redirectUri, const std::string& scope, int lifetimeSec);
// "file.<cid>.<CID>!<row>": the Live Connect id of a stored file.
std::string LiveFileId(const CAccount& account, const CFileRecord& file);

}  // namespace emu
