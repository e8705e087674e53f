// The plug-in's dialog templates. Where a control's size is not part of the
// dialog's design (the account page's two section labels, the Browse
// button's text) the values below are this build's choice.
#include "resources/dialog_templates.h"

#include "windowing/controls.h"

namespace {

using namespace windowing;

// For controls visible from the start; one given plain kStyleChild instead stays hidden until it
// is shown.
constexpr std::uint32_t kChildControl = kStyleChild | kStyleVisible;
constexpr std::uint32_t kPopupDialog = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogStyleModalFrame;

// A page embedded in another window, hence a child style without caption or frame. The
// control-parent style lets Tab move into the page's controls.
DialogTemplate SiteEntryPage() {
  DialogTemplate t;
  t.id = kDialogSiteEntryPage;
  t.style = kStyleChild | kStyleVisible;
  t.exStyle = kExStyleControlParent;
  t.cx = 357;
  t.cy = 326;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  // Owner-drawn rows may differ in height, and the list still keeps their texts because of the
  // has-strings style. Without the no-integral-height style the box could shrink to a whole number
  // of rows and lose the height given below.
  constexpr std::uint32_t kFolderList = kListBoxNotify | kListBoxOwnerDrawVariable | kListBoxHasStrings |
                                        kListBoxNoIntegralHeight | kStyleVScroll | kStyleTabStop;
  // Each item gives id, class and text, then x, y, width, height and style. The lists are 323 wide
  // from 17, which leaves 17 on the right of the 357 wide page; the recent list ends at 251, 8
  // above the Browse button.
  t.items = {
      {kPageBrowseButtonId, kButtonClass, u"Browse", 17, 259, 48, 48, kChildControl | kButtonPush | kStyleTabStop, 0},
      {kPageTitleId, kStaticClass, u"Title", 17, 37, 271, 25, kChildControl | kStaticLeft, 0},
      {kPageCurrentLabelId, kStaticClass, u"Current Folder", 17, 64, 200, 12, kChildControl | kStaticLeft, 0},
      {kPageCurrentListId, kListBoxClass, u"", 17, 80, 323, 24, kChildControl | kFolderList, 0},
      {kPageRecentLabelId, kStaticClass, u"Recent Folders", 17, 109, 200, 12, kChildControl | kStaticLeft, 0},
      {kPageRecentListId, kListBoxClass, u"", 17, 125, 323, 126, kChildControl | kFolderList, 0},
  };
  return t;
}

DialogTemplate SiteBrowse() {
  DialogTemplate t;
  t.id = kDialogSiteBrowse;
  t.caption = u"Open";
  t.style = kPopupDialog;
  t.cx = 367;
  t.cy = 284;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  // The name row has its own space, from 244 to 256, between the end of the list at 235 and the
  // file type box at 264, so showing it moves no other control.
  t.items = {
      {kBrowsePathLabelId, kStaticClass, u"", 15, 14, 338, 19, kChildControl | kStaticLeft, 0},
      {kBrowseListId, kListViewClass, u"", 13, 37, 340, 198,
       kChildControl | kListViewReport | kListViewShowSelAlways | kStyleBorder | kStyleTabStop, 0},
      // The name row is shown only in Save As mode.
      {kBrowseNameLabelId, kStaticClass, u"File name:", 13, 245, 32, 8, kStyleChild | kStaticLeft, 0},
      {kBrowseNameBoxId, kEditClass, u"", 48, 244, 305, 12,
       kStyleChild | kEditAutoHScroll | kStyleBorder | kStyleTabStop, 0},
      {kBrowseFileTypeLabelId, kStaticClass, u"File Type:", 13, 266, 31, 8, kChildControl | kStaticLeft, 0},
      {kBrowseFileTypeBoxId, kComboBoxClass, u"", 48, 264, 101, 30,
       kChildControl | kComboDropDownList | kStyleVScroll | kStyleTabStop, 0},
      {kIdOk, kButtonClass, u"Open", 247, 263, 50, 14, kChildControl | kButtonDefPush | kStyleTabStop, 0},
      {kIdCancel, kButtonClass, u"Cancel", 304, 263, 50, 14, kChildControl | kButtonPush | kStyleTabStop, 0},
  };
  return t;
}

DialogTemplate SignInGoogle() {
  DialogTemplate t;
  t.id = kDialogSignInGoogle;
  t.caption = u"Sign In";
  t.style = kPopupDialog;
  t.cx = 295;
  t.cy = 261;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  // The browser area leaves a margin of 7 on all sides. The animation and the status text lie
  // inside its rectangle and all three start visible, so changes to visibility or stacking decide
  // what the user sees.
  t.items = {
      {kSignInBrowserId, kStaticClass, u"web browse", 7, 7, 281, 247, kChildControl | kStaticCenter, 0},
      {kSignInAnimationId, kStaticClass, u"", 131, 99, 20, 20, kChildControl | kStaticLeft, 0},
      {kSignInStatusId, kStaticClass, u"Static", 7, 142, 281, 8, kChildControl | kStaticCenter, 0},
  };
  return t;
}

// The wait while the user signs in in the system browser: the animation, what
// to do, the link (to open it in a browser elsewhere), Copy link and Cancel.
DialogTemplate SignInBrowserWait() {
  DialogTemplate t;
  t.id = kDialogSignInBrowserWait;
  t.caption = u"Sign In";
  t.style = kPopupDialog;
  t.cx = 260;
  t.cy = 110;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  // The link is a read-only edit box, so its text can be selected and a long one scrolls sideways.
  // Cancel is the default button, so Enter ends the wait rather than copying the link.
  t.items = {
      {kWaitAnimationId, kStaticClass, u"", 7, 7, 20, 20, kChildControl | kStaticLeft, 0},
      {kWaitHeadingId, kStaticClass, u"Continue in your browser", 34, 9, 219, 10, kChildControl | kStaticLeft, 0},
      {kWaitStatusTextId, kStaticClass, u"", 34, 22, 219, 26, kChildControl | kStaticLeft, 0},
      {kWaitLinkId, kEditClass, u"", 7, 54, 246, 12,
       kChildControl | kEditAutoHScroll | kEditReadOnly | kStyleBorder | kStyleTabStop, 0},
      {kWaitCopyLinkId, kButtonClass, u"Copy link", 7, 88, 60, 14, kChildControl | kButtonPush | kStyleTabStop, 0},
      {kIdCancel, kButtonClass, u"Cancel", 203, 88, 50, 14, kChildControl | kButtonDefPush | kStyleTabStop, 0},
  };
  return t;
}

}  // namespace

// The first call builds all four templates, whichever id it asks for; later calls return the same
// objects. They are owned here and last until the program ends, so callers may keep the pointer
// but must not free it.
const windowing::DialogTemplate* FindPluginDialogTemplate(int id) {
  static const DialogTemplate siteEntryPage = SiteEntryPage();
  static const DialogTemplate siteBrowse = SiteBrowse();
  static const DialogTemplate signInGoogle = SignInGoogle();
  static const DialogTemplate signInBrowserWait = SignInBrowserWait();
  // A new dialog needs a static template above and a case here; an id without a case gives null,
  // which callers have to expect.
  switch (id) {
    case kDialogSiteEntryPage: return &siteEntryPage;
    case kDialogSiteBrowse: return &siteBrowse;
    case kDialogSignInGoogle: return &signInGoogle;
    case kDialogSignInBrowserWait: return &signInBrowserWait;
    default: return nullptr;
  }
}
