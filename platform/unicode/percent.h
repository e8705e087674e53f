// Percent-encoding of URL and form texts (RFC 3986): every byte but the
// unreserved characters becomes "%XY"; decoding turns "%XY" back into its
// byte and leaves anything else, a broken escape included, as it stands.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// `spaceAsPlus`: a space becomes "+" (HTML form submissions) instead of "%20".
std::string PercentEncode(std::string_view bytes, bool spaceAsPlus = false);
// `plusAsSpace`: "+" stands for a space (form and query values).
std::string PercentDecode(std::string_view text, bool plusAsSpace = false);

}  // namespace unicode
