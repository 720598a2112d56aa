// vesk.scene.sprites.icon_sheet: sprite atlases. One image uploaded as a
// Texture2D plus a plain-text description naming rectangular regions of it.
//
//   Sprite     one named region: four linvec Vector2 bounds
//   IconSheet  the texture and a dict name -> Sprite; entry 0 load_file
//
// Description file: one sprite per line, "name a b c d", fields separated by
// single spaces (str.split(" "): two spaces make an empty field, a tab is no
// separator, the newline stays on the last field), numbers parsed as float()
// parses a string, fields after the fifth ignored. a, b are the horizontal
// pixel bounds, c the upper and d the lower image row (the image's top row is
// t = 0):
//     texture_bounds_min = (a / width, d / height)
//     texture_bounds_max = (b / width, c / height)
//     sprite_bounds_min = (0, 0), sprite_bounds_max = (64, 64) for every sprite
// The numbers are converted in the order a, b, d, c, each just before its
// division, so the first bad one in that order decides the error.
//
// Layouts and the method table are cross-module contracts (sizes checked at
// import). Entries take the instance first and the skip flag last; with
// skip 0 a Python subclass's override of the method runs.
//
// IconSheet
//     0  load_file(text_path, texture_path) -> None or nullptr
//            texture = Texture2D.from_file(texture_path, LINEAR_MIPMAP_CLAMP)
//            (a failure leaves texture and sprites as they were), then the
//            description's sprites added to `sprites` (a later line with the
//            same name replaces the earlier sprite). An error in the file ends
//            the load: the new texture and the sprites of earlier lines stay,
//            and the file is closed on every path.
//
// Exported through __capi__ (the same loop, for modules that know an atlas's
// size without loading its image, e.g. the UI window reading the UI atlas):
//   read_description(text_path, width, height, sprites): add the sprites of
//   the description file `text_path` (anything open() takes) to the dict
//   `sprites`, against an image of width x height pixels. 0, or -1 with the
//   exception set.
#pragma once

#include "frame/frame.hpp"

#include <cstdint>

namespace vesk::icon_sheet {

struct Sprite {
    PyObject_HEAD
    PyObject* sprite_bounds_min;   // linvec Vector2 or None: drawing units
    PyObject* texture_bounds_min;  // Vector2 or None: texture coordinates of sprite_bounds_min
    PyObject* sprite_bounds_max;   // Vector2 or None
    PyObject* texture_bounds_max;  // Vector2 or None
};

struct IconSheet;

struct IconSheetVtab {
    PyObject* (*load_file)(IconSheet* self, PyObject* text_path, PyObject* texture_path, int skip);
};

struct IconSheet {
    PyObject_HEAD
    IconSheetVtab* vtab;
    PyObject* sprites;  // dict: str name -> Sprite
    PyObject* texture;  // Texture2D of the last loaded image, or None
    int32_t extra;      // 0; not used by this module
};

inline constexpr const char* kModule = "vesk.scene.sprites.icon_sheet";
inline constexpr const char* kSprite = "Sprite";
inline constexpr const char* kIconSheet = "IconSheet";
inline constexpr const char* kHeader = "vesk\\scene\\sprites\\icon_sheet.hpp";

inline constexpr const char* kReadDescriptionName = "read_description";
inline constexpr const char* kReadDescriptionSig = "int (PyObject *, double, double, PyObject *)";
using ReadDescriptionFn = int (*)(PyObject* text_path, double width, double height, PyObject* sprites);

}  // namespace vesk::icon_sheet
