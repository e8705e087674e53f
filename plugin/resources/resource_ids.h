// Every resource number of the plug-in: its strings, its dialogs, the
// controls of those dialogs and its images. A host finds a resource by its
// number (21/6 for a string, 2/50 for a bitmap, 21/5 for a dialog), and a host
// that translates the plug-in keys its texts by these numbers, so a number,
// once given, keeps its meaning. The string table, the dialog templates, the
// image files (named <id>_<description>) and the code that loads them all
// name them from here.
#pragma once

// Strings, 1000-1199. 1100-1129 are taken by texts being added elsewhere.
constexpr int kStringUploading = 1001;             // the upload's progress text
constexpr int kStringConnecting = 1005;            // "Connecting to %s."
constexpr int kStringDownloading = 1006;           // the download's progress text
constexpr int kStringWebNetworkError = 1007;       // a web-service call failed on the network
constexpr int kStringWebServerConfiguration = 1009;
constexpr int kStringUrlUnreachable = 1010;
constexpr int kStringCannotConnect = 1011;
constexpr int kStringUntrustedCertificate = 1015;
constexpr int kStringOneDrive = 1016;              // the OneDrive recent-file provider's title (no text)
constexpr int kStringFileNotPdf = 1018;
constexpr int kStringOpen = 1019;
constexpr int kStringSaveAs = 1020;
constexpr int kStringAllFiles = 1021;
constexpr int kStringPdfFiles = 1022;
constexpr int kStringPpdfFiles = 1023;
constexpr int kStringName = 1024;
constexpr int kStringDateModified = 1025;
constexpr int kStringSize = 1026;
constexpr int kStringParentFolder = 1027;
constexpr int kStringSave = 1028;
constexpr int kStringLoading = 1029;
constexpr int kStringDownloadNetworkError = 1030;
constexpr int kStringDownloadServerError = 1031;
constexpr int kStringUploadNetworkError = 1033;
constexpr int kStringUploadServerError = 1034;
constexpr int kStringUploadUnknownError = 1035;
constexpr int kStringGoogleDrive = 1036;
constexpr int kStringLoadingSignIn = 1037;
constexpr int kStringRemoveAccount = 1038;
constexpr int kStringFolderDeleted = 1040;
constexpr int kStringSignInUnreadable = 1041;
// Copies whose saved changes did not reach Google Drive, and why.
constexpr int kStringNotUploaded = 1042;
constexpr int kStringNetworkReason = 1043;
constexpr int kStringServerReason = 1044;
constexpr int kStringUnknownReason = 1045;
constexpr int kStringNoAccountReason = 1046;
constexpr int kStringSignInReason = 1047;
constexpr int kStringUnfinished = 1048;
constexpr int kStringKeptTitle = 1049;
constexpr int kStringOffer = 1050;
constexpr int kStringDiscard = 1051;
constexpr int kStringNoDriveFile = 1052;
// Settings that could not be stored, and what it was.
constexpr int kStringNotStored = 1060;
constexpr int kStringKeyNotKept = 1061;
constexpr int kStringStoredSignIn = 1062;
constexpr int kStringStoredRecentFolder = 1063;
constexpr int kStringStoredRecentDocument = 1064;
constexpr int kStringStoredPin = 1065;
constexpr int kStringStoredOneDriveSignIn = 1066;
// A save-back that finds another version on Google Drive.
constexpr int kStringConflict = 1080;
constexpr int kStringYourVersion = 1081;
constexpr int kStringConflictReason = 1082;
constexpr int kStringMismatchReason = 1083;
// Signing in through the user's browser.
constexpr int kStringContinueInBrowser = 1090;
constexpr int kStringBrowserOpened = 1091;
constexpr int kStringNoBrowser = 1092;
constexpr int kStringSignInAgain = 1093;
// Refusals the request run tells apart: a full Drive, and the same as a kept copy's reason.
constexpr int kStringDriveFull = 1100;
constexpr int kStringDriveFullReason = 1101;

// Dialog templates.
constexpr int kDialogSiteEntryPage = 106;       // the account page in a File-page place (a child dialog)
constexpr int kDialogSiteBrowse = 107;          // the browse dialog (Open / Save As)
constexpr int kDialogSignInGoogle = 2002;       // the sign-in dialog with the browser placeholder
constexpr int kDialogSignInBrowserWait = 2003;  // the wait while the user signs in in the system browser

// Controls of the account page (106).
constexpr int kPageBrowseButtonId = 3003;
constexpr int kPageTitleId = 3004;
constexpr int kPageCurrentListId = 3005;
constexpr int kPageRecentListId = 3006;
constexpr int kPageCurrentLabelId = 3007;
constexpr int kPageRecentLabelId = 3008;

// Controls of the browse dialog (107).
constexpr int kBrowseListId = 3009;
constexpr int kBrowsePathLabelId = 3010;
constexpr int kBrowseFileTypeLabelId = 3011;
constexpr int kBrowseFileTypeBoxId = 3012;
constexpr int kBrowseNameLabelId = 3013;
constexpr int kBrowseNameBoxId = 3014;

// Controls of the sign-in dialog (2002).
constexpr int kSignInBrowserId = 3002;  // the placeholder the web view takes the place of
constexpr int kSignInAnimationId = 1001;
constexpr int kSignInStatusId = 1002;

// Controls of the browser-wait dialog (2003).
constexpr int kWaitAnimationId = 1001;
constexpr int kWaitHeadingId = 1002;
constexpr int kWaitStatusTextId = 1003;
constexpr int kWaitLinkId = 1004;
constexpr int kWaitCopyLinkId = 1005;

// Images (resources/images/<id>_<description>.png or .gif).
constexpr int kImageServiceLogo32 = 4003;
constexpr int kImageServiceLogo48 = 4004;
constexpr int kImageFolder16 = 4005;
constexpr int kImageFolder24 = 4006;
constexpr int kImageFolder32 = 4007;
constexpr int kImageFolder48 = 4008;
constexpr int kImageParentFolder = 4009;
constexpr int kImageDriveLogo24 = 4011;
constexpr int kImageDriveLogo32 = 4012;
constexpr int kImageDriveLogo48 = 4013;
constexpr int kImageBusyAnimation = 4015;
