// The plug-in's images, compiled into the module from resources/images/.
#pragma once

#include <cstddef>

enum class EmbeddedImageKind { Png, Gif };

struct EmbeddedImage {
  EmbeddedImageKind kind;
  int id;
  const unsigned char* data;
  size_t size;
};

extern const EmbeddedImage kEmbeddedImages[];
extern const size_t kEmbeddedImageCount;
