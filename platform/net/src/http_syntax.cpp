/*
 * Checks and splits HTTP header text in both directions. Outgoing lines go through
 * ParseHeaderLines, which is strict: one bad line refuses the whole text. Received lines go one at
 * a time through ReadHeaderLine, which is lenient and keeps its state in the caller's status,
 * headers and complete, so lines must arrive in wire order with the same three variables.
 */
#include "http_syntax.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace net {

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Blanks on both sides and the line's own CR LF at the end.
std::string_view TrimReceived(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Takes an unsigned char because bytes from 0x80 up would be negative in a signed char and fail
// the range test; here they pass.
bool IsValueChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
           auto c = static_cast<unsigned char>(ch);
           // strchr also finds the string's terminating NUL, so without the zero test a NUL byte
           // would pass as a token character.
           return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
         });
}

bool ParseContentLength(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  std::uint64_t parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so parsed never wraps. With parsed at 1844674407370955161, a digit
    // 5 gives exactly 2^64 - 1 and passes; for a digit 6 the limit drops to 1844674407370955160
    // and the text is refused.
    if (parsed > (UINT64_MAX - digit) / 10) return false;
    parsed = parsed * 10 + digit;
  }
  value = parsed;
  return true;
}

NetErrorCode ParseHeaderLines(std::string_view lines, std::vector<CNetHeader>& out) {
  std::vector<CNetHeader> parsed;
  while (!lines.empty()) {
    std::size_t end = lines.find("\r\n");
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 2);
    if (line.empty()) continue;
    // A lone CR or LF would end the line at the server: one value would
    // become several headers.
    if (!std::all_of(line.begin(), line.end(), [](char c) { return IsValueChar(static_cast<unsigned char>(c)); })) {
      return kNetErrorInvalidParameter;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return kNetErrorInvalidParameter;
    std::string_view name = line.substr(0, colon);
    // The name is not trimmed first, so "Name : value" is refused for the blank before its colon.
    if (!IsHttpToken(name)) return kNetErrorInvalidParameter;
    if (EqualIgnoringCase(name, "Content-Length") || EqualIgnoringCase(name, "Transfer-Encoding")) {
      return kNetErrorInvalidParameter;
    }
    parsed.push_back({std::string(name), std::string(TrimBlanks(line.substr(colon + 1)))});
  }
  // Reached only when each line has passed, which is what leaves out unchanged on a refusal.
  out.insert(out.end(), parsed.begin(), parsed.end());
  return kNetOk;
}

void ReadHeaderLine(std::string_view line, std::uint32_t& status, std::vector<CNetHeader>& headers, bool& complete) {
  if (line.size() >= 5 && line.compare(0, 5, "HTTP/") == 0) {
    // A new answer (an interim one, a redirect, an authentication round or
    // the final one): only the last block counts.
    headers.clear();
    complete = false;
    status = 0;
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::uint32_t code = 0;
      // Reads at most three characters: in "HTTP/1.1 200 OK" the space is at 8, so indexes 9 to 11
      // give 200.
      for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        code = code * 10 + static_cast<std::uint32_t>(line[i] - '0');
      }
      status = code;
    }
    return;
  }
  std::string_view trimmed = TrimReceived(line);
  if (trimmed.empty()) {
    complete = true;
    return;
  }
  // A non-empty trimmed text means line has a first character to look at. With no header yet to
  // continue, the line is read as an ordinary one below.
  if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
    headers.back().value += " ";
    headers.back().value += trimmed;
    return;
  }
  std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return;
  headers.push_back({std::string(TrimReceived(trimmed.substr(0, colon))), std::string(TrimReceived(trimmed.substr(colon + 1)))});
}

}  // namespace net
