// The plug-in's animated pictures: a GIF resource of the module loaded into
// the picture control of platform/picture.
#pragma once

#include "picture/picture.h"
#include "resources/resource_ids.h"

// Loads GIF resource `resourceId` of the plug-in into `picture`; false (the
// control stays empty) when the resource is missing or does not decode.
bool LoadPictureResource(picture::CPictureEx& picture, int resourceId);
