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
    // Copies whose saved changes did not reach Google Drive.
    {1042, u"Your changes to %s were not uploaded to Google Drive: %s.\r\n"
           u"They are kept on this computer in\r\n%s"},
    {1043, u"a network error occurred (error code %s)"},
    {1044, u"Google Drive answered with status %s"},
    {1045, u"an unknown error occurred"},
    {1046, u"%s is not signed in to Google Drive here"},
    {1047, u"the sign-in of %s could not be renewed"},
    {1048, u"the upload did not finish"},
    {1049, u"Not uploaded to Google Drive"},
    {1050, u"Documents not uploaded to Google Drive\r\n\r\n"
           u"%s was saved on this computer but not uploaded to Google Drive: %s.\r\n"
           u"It is kept in\r\n%s\r\n\r\n"
           u"Yes: upload it to Google Drive now.\r\nNo: open it.\r\nCancel: discard it."},
    {1051, u"Discard %s?\r\nIts changes exist nowhere else and will be lost."},
    {1052, u"the document is not a Google Drive document"},
    // Settings that could not be stored.
    {1060, u"%s could not be stored in the host's settings (%s)."},
    {1061, u"%s could not be stored: the key that protects it cannot be kept in %s (%s)."},
    {1062, u"The sign-in for %s"},
    {1063, u"The recent folder \"%s\""},
    {1064, u"The recent document \"%s\""},
    {1065, u"The pin of \"%s\""},
    {1066, u"The OneDrive sign-in for %s"},
    // A save-back that finds another version on Google Drive.
    {1080, u"The file on Google Drive was changed since you opened it.\r\n\r\n"
           u"%s on Google Drive is no longer the version you opened and edited.\r\n\r\n"
           u"Yes: replace it with your version.\r\n"
           u"No: save your version as a new file beside it, \"%s\".\r\n"
           u"Cancel: do not upload now; your changes stay in the open document."},
    {1081, u"%s (your version)"},
    {1082, u"the file on Google Drive was changed since you opened it"},
    {1083, u"Google Drive stored other bytes than were sent"},
    // Signing in through the user's browser.
    {1090, u"Continue in your browser"},
    {1091, u"Sign in to Google in the browser window that opened. If none opened, copy the link "
           u"and open it in a browser."},
    {1092, u"No browser could be started. Copy the link and open it in a browser."},
    {1093, u"Google Drive needs you to sign in again as %s.\r\nDo you want to sign in now?"},
    // Refusals the request run tells apart.
    {1100, u"Google Drive is full.\r\nFree some space on Google Drive, or get more storage, and try again."},
    {1101, u"Google Drive is full"},
};

// The lookup below is a binary search: an id out of order, or given twice,
// would make texts vanish. Checked when the table compiles.
constexpr bool IdsStrictlyIncrease() {
  for (size_t i = 1; i < std::size(kStrings); ++i)
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  return true;
}
static_assert(IdsStrictlyIncrease(), "string ids must be unique and in increasing order");

}  // namespace

std::u16string_view FindPluginString(int id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringEntry& e, int wanted) { return e.id < wanted; });
  if (it == std::end(kStrings) || it->id != id) return {};
  return it->text;
}
