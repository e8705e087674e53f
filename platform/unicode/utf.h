// UTF-8 <-> UTF-16 conversion, shared by the host and the plug-in: text is
// UTF-16 inside both, bytes on the wire and on disk are UTF-8.
// Ill-formed input (stray bytes, cut sequences, overlong forms, lone
// surrogates) becomes U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Compares two texts ignoring case (one-to-one simple case mappings of the C
// library's wide functions, code point by code point): 0 when equal, else the
// sign of the first difference.
int CompareIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace unicode
