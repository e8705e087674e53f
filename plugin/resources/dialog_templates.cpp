// The plug-in's dialog templates. Where a control's size is not part of the
// dialog's design (the account page's two section labels, the Browse
// button's text) the values below are this build's choice.
#include "resources/dialog_templates.h"

#include "windowing/controls.h"

namespace {

using namespace windowing;

constexpr std::uint32_t kChildControl = kStyleChild | kStyleVisible;
constexpr std::uint32_t kPopupDialog = kStylePopup | kStyleCaption | kStyleSysMenu | kDialogStyleModalFrame;

DialogTemplate SiteEntryPage() {
  DialogTemplate t;
  t.id = kDialogSiteEntryPage;
  t.style = kStyleChild | kStyleVisible;
  t.exStyle = kExStyleControlParent;
  t.cx = 357;
  t.cy = 326;
  t.fontName = u"Tahoma";
  t.fontPoints = 9;
  constexpr std::uint32_t kFolderList = kListBoxNotify | kListBoxOwnerDrawVariable | kListBoxHasStrings |
                                        kListBoxNoIntegralHeight | kStyleVScroll | kStyleTabStop;
  t.items = {
      {3003, kButtonClass, u"Browse", 17, 259, 48, 48, kChildControl | kButtonPush | kStyleTabStop, 0},
      {3004, kStaticClass, u"Title", 17, 37, 271, 25, kChildControl | kStaticLeft, 0},
      {3007, kStaticClass, u"Current Folder", 17, 64, 200, 12, kChildControl | kStaticLeft, 0},
      {3005, kListBoxClass, u"", 17, 80, 323, 24, kChildControl | kFolderList, 0},
      {3008, kStaticClass, u"Recent Folders", 17, 109, 200, 12, kChildControl | kStaticLeft, 0},
      {3006, kListBoxClass, u"", 17, 125, 323, 126, kChildControl | kFolderList, 0},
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
  t.items = {
      {3010, kStaticClass, u"", 15, 14, 338, 19, kChildControl | kStaticLeft, 0},
      {3009, kListViewClass, u"", 13, 37, 340, 198,
       kChildControl | kListViewReport | kListViewShowSelAlways | kStyleBorder | kStyleTabStop, 0},
      // The name row is shown only in Save As mode.
      {3013, kStaticClass, u"File name:", 13, 245, 32, 8, kStyleChild | kStaticLeft, 0},
      {3014, kEditClass, u"", 48, 244, 305, 12, kStyleChild | kEditAutoHScroll | kStyleBorder | kStyleTabStop, 0},
      {3011, kStaticClass, u"File Type:", 13, 266, 31, 8, kChildControl | kStaticLeft, 0},
      {3012, kComboBoxClass, u"", 48, 264, 101, 30, kChildControl | kComboDropDownList | kStyleVScroll | kStyleTabStop,
       0},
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
  t.items = {
      {3002, kStaticClass, u"web browse", 7, 7, 281, 247, kChildControl | kStaticCenter, 0},
      {1001, kStaticClass, u"", 131, 99, 20, 20, kChildControl | kStaticLeft, 0},
      {1002, kStaticClass, u"Static", 7, 142, 281, 8, kChildControl | kStaticCenter, 0},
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
  t.items = {
      {1001, kStaticClass, u"", 7, 7, 20, 20, kChildControl | kStaticLeft, 0},
      {1002, kStaticClass, u"Continue in your browser", 34, 9, 219, 10, kChildControl | kStaticLeft, 0},
      {1003, kStaticClass, u"", 34, 22, 219, 26, kChildControl | kStaticLeft, 0},
      {1004, kEditClass, u"", 7, 54, 246, 12,
       kChildControl | kEditAutoHScroll | kEditReadOnly | kStyleBorder | kStyleTabStop, 0},
      {1005, kButtonClass, u"Copy link", 7, 88, 60, 14, kChildControl | kButtonPush | kStyleTabStop, 0},
      {kIdCancel, kButtonClass, u"Cancel", 203, 88, 50, 14, kChildControl | kButtonDefPush | kStyleTabStop, 0},
  };
  return t;
}

}  // namespace

const windowing::DialogTemplate* FindPluginDialogTemplate(int id) {
  static const DialogTemplate siteEntryPage = SiteEntryPage();
  static const DialogTemplate siteBrowse = SiteBrowse();
  static const DialogTemplate signInGoogle = SignInGoogle();
  static const DialogTemplate signInBrowserWait = SignInBrowserWait();
  switch (id) {
    case kDialogSiteEntryPage: return &siteEntryPage;
    case kDialogSiteBrowse: return &siteBrowse;
    case kDialogSignInGoogle: return &signInGoogle;
    case kDialogSignInBrowserWait: return &signInBrowserWait;
    default: return nullptr;
  }
}
