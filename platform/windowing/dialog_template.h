// Dialog templates: a dialog and its controls described as data.
//
// A template is what a resource compiler would produce: the dialog's caption,
// style, font and size, and one item per control with its class, id, text,
// position and size. Positions and sizes are in dialog units, which scale with
// the dialog's font and the screen density: one horizontal unit is a quarter
// of the font's average character width, one vertical unit an eighth of its
// height (see DialogUnitsToPixels in windowing.h). Building a window tree from
// a template is CreateDialogFromTemplate / RunDialogModal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace windowing {

// One control of a dialog. `className` is one of the window classes of
// controls.h (kStaticClass, kButtonClass, ...) or a class registered with
// RegisterWindowClass. The visible and child bits are part of `style` as in a
// resource script; a control without kStyleVisible starts hidden.
struct DialogItemTemplate {
  int id = 0;
  std::string className;
  std::u16string text;
  int x = 0;   // dialog units, relative to the dialog's client area
  int y = 0;
  int cx = 0;
  int cy = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
};

struct DialogTemplate {
  int id = 0;                    // resource number, for diagnostics and translation
  std::u16string caption;
  std::uint32_t style = 0;       // kStylePopup | kStyleCaption ... or kStyleChild
  std::uint32_t exStyle = 0;
  int x = 0;                     // dialog units; ignored for popups, which are centred on their owner
  int y = 0;
  int cx = 0;                    // client size in dialog units
  int cy = 0;
  std::u16string fontName;       // e.g. u"Tahoma"
  int fontPoints = 8;
  std::vector<DialogItemTemplate> items;

  // The item with this control id, or nullptr.
  const DialogItemTemplate* FindItem(int itemId) const {
    for (const DialogItemTemplate& item : items)
      if (item.id == itemId) return &item;
    return nullptr;
  }
};

}  // namespace windowing
