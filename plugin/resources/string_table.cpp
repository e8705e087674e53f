/*
 * Holds the plug-in's texts in one table fixed at compile time and finds a text by its number with
 * a binary search. A static_assert proves the order that the search relies on, so a wrong table
 * stops the build. Several texts are patterns whose %s and %d take values by position, so a
 * rewording must keep their kinds, count and order. Others, such as kStringUnfinished, are
 * fragments without a full stop that fit after the colon in kStringNotUploaded.
 */
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

#include "resources/resource_ids.h"

namespace {

// One row of the table. Both members can be built at compile time, which lets the whole table be
// constexpr: it needs no start-up code and can be searched before other static objects are
// constructed.
struct StringEntry {
  // The search key. Rows stand in the order of these values, not of the constants' names, so a new
  // text goes between its numeric neighbours.
  int id;
  // A view of a string literal, so it owns nothing and stays valid until the module is unloaded.
  // Its length leaves out the literal's closing zero.
  std::u16string_view text;
};

// Sorted by id. Ids without a text are absent on purpose: loading them yields
// the empty text.
constexpr StringEntry kStrings[] = {
    {kStringUploading, u"Uploading file..."},
    {kStringConnecting, u"Connecting to %s."},
    {kStringDownloading, u"Downloading file..."},
    {kStringWebNetworkError,
     u"The web URL could not be reached from the page URL due to a network error.\r\n"
     u"Please check your network connection or contact the server administrator.\r\n"
     u"The error code is %d."},
    {kStringWebServerConfiguration,
     u"The web URL could not be reached from the page URL due to the server configuration.\r\n"
     u"Please contact the server administrator."},
    {kStringUrlUnreachable,
     u"The URL you have provided could not be reached. Please verify that\r\n"
     u"the URL is correct and that the network location is reachable."},
    {kStringCannotConnect,
     u"Could not connect to the server. Please check your network connection.\r\n"
     u"Also, check if the URL is in the correct format and ensure that you have\r\n"
     u"permission to access this network resource."},
    {kStringUntrustedCertificate,
     u"This action requires a secure connection and server authentication.\r\n"
     u"The certificate issuer for this site is untrusted or unknown.\r\n"
     u"Would you like to proceed?"},
    {kStringFileNotPdf, u"This file could not be opened as it is not a pdf file."},
    {kStringOpen, u"Open"},
    {kStringSaveAs, u"Save As"},
    {kStringAllFiles, u"All Files"},
    {kStringPdfFiles, u"PDF Files(*.pdf)"},
    {kStringPpdfFiles, u"PPDF Files(*.ppdf)"},
    {kStringName, u"Name"},
    {kStringDateModified, u"Date modified"},
    {kStringSize, u"Size"},
    {kStringParentFolder, u"..parent folder"},
    {kStringSave, u"Save"},
    {kStringLoading, u"Loading '%s'"},
    {kStringDownloadNetworkError,
     u"The document could not be downloaded due to a network error.\r\n"
     u"Please check your network connection or contact the server administrator.\r\n"
     u"The error code is %d."},
    {kStringDownloadServerError,
     u"The document could not be downloaded due to a server error.\r\n"
     u"Please contact the server administrator. \r\n"
     u"The status code is %d."},
    {kStringUploadNetworkError,
     u"The document could not be uploaded due to a network error.\r\n"
     u"Please check your network connection or contact the server administrator.\r\n"
     u"The error code is %d."},
    {kStringUploadServerError,
     u"The document could not be uploaded due to a server error.\r\n"
     u"Please contact the server administrator. \r\n"
     u"The status code is %d."},
    {kStringUploadUnknownError, u"The document could not be uploaded due to an unknown error."},
    {kStringGoogleDrive, u"Google Drive"},
    {kStringLoadingSignIn, u"Please wait while we loading sign-in."},
    {kStringRemoveAccount, u"Do you want to remove this account ?"},
    {kStringFolderDeleted, u"This folder has been deleted."},
    {kStringSignInUnreadable,
     u"The saved sign-in for %s can no longer be read.\r\n"
     u"Please sign in to this account again."},
    // Copies whose saved changes did not reach Google Drive.
    {kStringNotUploaded,
     u"Your changes to %s were not uploaded to Google Drive: %s.\r\n"
     u"They are kept on this computer in\r\n%s"},
    {kStringNetworkReason, u"a network error occurred (error code %s)"},
    {kStringServerReason, u"Google Drive answered with status %s"},
    {kStringUnknownReason, u"an unknown error occurred"},
    {kStringNoAccountReason, u"%s is not signed in to Google Drive here"},
    {kStringSignInReason, u"the sign-in of %s could not be renewed"},
    {kStringUnfinished, u"the upload did not finish"},
    {kStringKeptTitle, u"Not uploaded to Google Drive"},
    {kStringOffer,
     u"Documents not uploaded to Google Drive\r\n\r\n"
     u"%s was saved on this computer but not uploaded to Google Drive: %s.\r\n"
     u"It is kept in\r\n%s\r\n\r\n"
     u"Yes: upload it to Google Drive now.\r\nNo: open it.\r\nCancel: discard it."},
    {kStringDiscard, u"Discard %s?\r\nIts changes exist nowhere else and will be lost."},
    {kStringNoDriveFile, u"the document is not a Google Drive document"},
    // Settings that could not be stored.
    {kStringNotStored, u"%s could not be stored in the host's settings (%s)."},
    {kStringKeyNotKept, u"%s could not be stored: the key that protects it cannot be kept in %s (%s)."},
    {kStringStoredSignIn, u"The sign-in for %s"},
    {kStringStoredRecentFolder, u"The recent folder \"%s\""},
    {kStringStoredRecentDocument, u"The recent document \"%s\""},
    {kStringStoredPin, u"The pin of \"%s\""},
    {kStringStoredOneDriveSignIn, u"The OneDrive sign-in for %s"},
    // A save-back that finds another version on Google Drive.
    {kStringConflict,
     u"The file on Google Drive was changed since you opened it.\r\n\r\n"
     u"%s on Google Drive is no longer the version you opened and edited.\r\n\r\n"
     u"Yes: replace it with your version.\r\n"
     u"No: save your version as a new file beside it, \"%s\".\r\n"
     u"Cancel: do not upload now; your changes stay in the open document."},
    {kStringYourVersion, u"%s (your version)"},
    {kStringConflictReason, u"the file on Google Drive was changed since you opened it"},
    {kStringMismatchReason, u"Google Drive stored other bytes than were sent"},
    // Signing in through the user's browser.
    {kStringContinueInBrowser, u"Continue in your browser"},
    {kStringBrowserOpened,
     u"Sign in to Google in the browser window that opened. If none opened, copy the link "
     u"and open it in a browser."},
    {kStringNoBrowser, u"No browser could be started. Copy the link and open it in a browser."},
    {kStringSignInAgain, u"Google Drive needs you to sign in again as %s.\r\nDo you want to sign in now?"},
    // Refusals the request run tells apart.
    {kStringDriveFull, u"Google Drive is full.\r\nFree some space on Google Drive, or get more storage, and try again."},
    {kStringDriveFullReason, u"Google Drive is full"},
};

// The lookup below is a binary search: an id out of order, or given twice,
// would make texts vanish. Checked when the table compiles.
constexpr bool IdsStrictlyIncrease() {
  // Starts at 1 because a row is compared with the one before it. The sequence 1001, 1005, 1006
  // passes; 1006 before 1005 fails, and so does 1005 twice, since the test is >= and not >.
  for (size_t i = 1; i < std::size(kStrings); ++i)
    if (kStrings[i - 1].id >= kStrings[i].id) return false;
  return true;
}
static_assert(IdsStrictlyIncrease(), "string ids must be unique and in increasing order");

}  // namespace

// A missing text is not an error: the result is an empty view, the same as a row with an empty
// text would give. A returned view points into the table's literals, so the caller may keep it
// without copying.
std::u16string_view FindPluginString(int id) {
  // Finds the first row whose id is not below the wanted one. That row may belong to another id:
  // 1016 has no row, so the search for it stops at 1018.
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringEntry& e, int wanted) { return e.id < wanted; });
  // The end test must come first, because an id above the last row, such as 2000, leaves no row to
  // read. The second test turns a near hit into a miss: with 1016 wanted and 1018 found, the
  // result is empty.
  if (it == std::end(kStrings) || it->id != id) return {};
  return it->text;
}
