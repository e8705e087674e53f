// The plug-in's dialog templates (resources 106, 107 and 2002) as data.
//
// 106: the account page shown in a File-page place (a child dialog).
// 107: the browse dialog (Open / Save As).
// 2002: the Google sign-in dialog with the browser placeholder.
// 2003: the wait while the user signs in in the system browser.
// Sizes and positions are in dialog units of the templates' font (Tahoma 9);
// the window system maps them to pixels at the screen's density.
#pragma once

#include "resources/resource_ids.h"
#include "windowing/dialog_template.h"

// The template with that resource number, or nullptr. The templates live to
// the end of the process.
const windowing::DialogTemplate* FindPluginDialogTemplate(int id);
