// The HTTP text rules of the layer, in one place: the header lines a caller
// gives AddHeaders (the real and the fake transport both read them here, so
// a test over the fake can never pass a line the real transport refuses),
// the header lines an answer brings, tokens, and names compared ignoring
// case.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/net_client.h"

namespace net {

// Splits "Name: value" lines at CR LF (a trailing CR LF is allowed, empty
// lines are skipped) into headers with the value's outer blanks trimmed.
// The whole text is refused with 87, and `out` left as it was, when a line
// has no name or a name that is not an HTTP token, when any line holds a CR
// or LF that is not part of a CR LF, a NUL or another control character
// (HTAB aside), or when it names Content-Length or Transfer-Encoding (the
// transport writes those from Send's total length).
NetErrorCode ParseHeaderLines(std::string_view lines, std::vector<CNetHeader>& out);

// A Content-Length value: decimal digits only, at most 2^64 - 1. Anything
// else (empty, a sign, a list, a number past 2^64) gives false.
bool ParseContentLength(std::string_view text, std::uint64_t& value);

// Whether a text is an HTTP token (a header name, a verb).
bool IsHttpToken(std::string_view text);

bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Reads one received header line, CR LF included, as libcurl hands them over,
// into the block being received. A status line ("HTTP/1.1 200 OK", "HTTP/2
// 404") starts a new block: an interim answer, a redirect or an
// authentication round is forgotten once the next one begins. Its status is
// the number the three characters after the first space start with (0 when
// they start with no digit). A blank line completes the block; a
// line that starts with a blank continues the header before it (joined with
// one space); "Name: value" adds a header with both sides trimmed; a line
// without a colon is ignored.
void ReadHeaderLine(std::string_view line, std::uint32_t& status, std::vector<CNetHeader>& headers, bool& complete);

}  // namespace net
