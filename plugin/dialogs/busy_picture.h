// The plug-in's animated pictures: a GIF resource of the module loaded into
// the picture control of platform/picture.
#pragma once

#include "picture/picture.h"

constexpr int kBusyAnimationResource = 4015;

// Loads GIF resource `resourceId` of the plug-in into `picture`; false (the
// control stays empty) when the resource is missing or does not decode.
bool LoadPictureResource(picture::CPictureEx& picture, int resourceId);
