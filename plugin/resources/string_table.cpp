#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace {

struct StringEntry {
  int id;
  std::u16string_view text;
};

// Sorted by id. Ids without a text are absent on purpose: loading them yields
// the empty text.
constexpr StringEntry kStrings[] = {
    {1001, u"Uploading file..."},
    {1005, u"Connecting to %s."},
    {1006, u"Downloading file..."},
    {1007, u"The web URL could not be reached from the page URL due to a network error.\r\n"
           u"Please check your network connection or contact the server administrator.\r\n"
           u"The error code is %d."},
    {1009, u"The web URL could not be reached from the page URL due to the server configuration.\r\n"
           u"Please contact the server administrator."},
    {1010, u"The URL you have provided could not be reached. Please verify that\r\n"
           u"the URL is correct and that the network location is reachable."},
    {1011, u"Could not connect to the server. Please check your network connection.\r\n"
           u"Also, check if the URL is in the correct format and ensure that you have\r\n"
           u"permission to access this network resource."},
    {1015, u"This action requires a secure connection and server authentication.\r\n"
           u"The certificate issuer for this site is untrusted or unknown.\r\n"
           u"Would you like to proceed?"},
    {1018, u"This file could not be opened as it is not a pdf file."},
    {1019, u"Open"},
    {1020, u"Save As"},
    {1021, u"All Files"},
    {1022, u"PDF Files(*.pdf)"},
    {1023, u"PPDF Files(*.ppdf)"},
    {1024, u"Name"},
    {1025, u"Date modified"},
    {1026, u"Size"},
    {1027, u"..parent folder"},
    {1028, u"Save"},
    {1029, u"Loading '%s'"},
    {1030, u"The document could not be downloaded due to a network error.\r\n"
           u"Please check your network connection or contact the server administrator.\r\n"
           u"The error code is %d."},
    {1031, u"The document could not be downloaded due to a server error.\r\n"
           u"Please contact the server administrator. \r\n"
           u"The status code is %d."},
    {1033, u"The document could not be uploaded due to a network error.\r\n"
           u"Please check your network connection or contact the server administrator.\r\n"
           u"The error code is %d."},
    {1034, u"The document could not be uploaded due to a server error.\r\n"
           u"Please contact the server administrator. \r\n"
           u"The status code is %d."},
    {1035, u"The document could not be uploaded due to an unknown error."},
    {1036, u"Google Drive"},
    {1037, u"Please wait while we loading sign-in."},
    {1038, u"Do you want to remove this account ?"},
    {1040, u"This folder has been deleted."},
    {1041, u"The saved sign-in for %s can no longer be read.\r\n"
           u"Please sign in to this account again."},
    {1050, u"Continue in your browser"},
    {1051, u"Sign in to Google in the browser window that opened. If none opened, copy the link "
           u"and open it in a browser."},
    {1052, u"No browser could be started. Copy the link and open it in a browser."},
    {1053, u"Google Drive needs you to sign in again as %s.\r\nDo you want to sign in now?"},
};

}  // namespace

std::u16string_view FindPluginString(int id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringEntry& e, int wanted) { return e.id < wanted; });
  if (it == std::end(kStrings) || it->id != id) return {};
  return it->text;
}
