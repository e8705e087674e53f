// Running one request: RunHttpCommand drives the request states to the end
// and leaves the answer ready to read; the readers hand the body to the
// command as bytes, text, an XML document, or a file with progress.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugin_host_sdk.h"

class CContentDigest;
class CHttpHeadHelper;
class CHttpPkgBuilder;
class CHttpCommand;
class HttpUrl;
struct HttpRequestHolder;

// Runs the request of `command` to `site`. False when it failed; the
// failure has then been reported (unless the user declined a prompt).
// A request that carried a bearer token and was answered 401 (the access
// token expired while the user worked) is sent once more with a token the
// bearer renewal gives; a second 401 is the request's failure. Around that,
// a transient failure of a request the command may send again is retried
// after a backoff (retry_policy.h); during the waits the thread's net wait
// hook runs, and a hook that says stop ends the run without a message.
bool RunHttpCommand(CHttpHeadHelper* head, HttpUrl* site, HttpRequestHolder& holder, CHttpCommand* command,
                    CHttpPkgBuilder* body);

// Gives a fresh access token for `spentToken`, the one a request was
// refused with; false when there is none. Set by the service client.
using BearerRenewal = std::function<bool(const std::u16string& spentToken, std::u16string& freshToken)>;
void SetBearerRenewal(BearerRenewal renewal);

// Waits `ms` before a request goes out again, in the slices a request's own
// wait uses, calling the thread's wait hook between them (a dialog that
// waits pumps its messages there). False when the hook asked to stop.
bool WaitBeforeRetry(uint64_t ms);

// The whole body into `bytes` (cleared first). False when a read failed.
bool ReadResponseBytes(HttpRequestHolder& holder, PhByteString bytes);
// The body decoded from UTF-8.
bool ReadResponseText(HttpRequestHolder& holder, std::u16string& text);
// The body parsed as XML by the host into *document.
bool ReadResponseXml(PhXmlDocument* document, HttpRequestHolder& holder);
// The body written into the open file `fd`, with the download progress. A
// body shorter than its Content-Length, a failed read or a failed write
// fails the command (reported with the network code: 12029 for a body cut
// short, the read's code, or the system error of the write). When `digest`
// is given, every byte written also goes through it.
bool DownloadResponseToFile(CHttpCommand& command, int fd, HttpRequestHolder& holder,
                            CContentDigest* digest = nullptr);

// Lets at most one pending window message through before a request blocks
// the thread; a close or quit message stays queued.
void DispatchOnePendingMessage();
