// image_bank.h: the image bank: 150 numbered image slots, their frame sizes
// and counts, and the loading of images and fonts into them.
//
// Slots 1..69 hold this game's images (loaded from "<game number>/"),
// 70..149 the framework's shared images and fonts ("common/"); only 1..99
// can be drawn (draw.h). Every bank image is cut into equal frames, left to
// right and top to bottom, with its handle at the centre of its frame. A
// font is 128 frames of 64 x 64 pixels (text.h).
//
// Failure: a missing or unreadable image file leaves the slot null, and its
// records draw nothing; slots outside 0..149 are ignored.
#pragma once

#include <cstdint>
#include <memory>

#include "host/text.h"

class c_Image;

// Constants
constexpr int kZoltImageSlots = 150;      // slots of the image bank
constexpr int kZoltFirstDrawSlot = 1;     // lowest slot bb_zolt_DrawImg draws
constexpr int kZoltLastDrawSlot = 99;     // highest slot bb_zolt_DrawImg draws
constexpr int kZoltFirstCommonSlot = 70;  // slots from here load from "common/"
constexpr int kZoltFontFrameSide = 64;    // pixels of one font glyph
constexpr int kZoltFontFrames = 128;      // glyphs of a font

// The framework's own images, which the game loads into these slots.
constexpr int kZoltImageShapeFull = 70;   // "part-shapefull": particles
constexpr int kZoltImageShapes = 71;      // "parts_shape": particles
constexpr int kZoltImageSmoke = 72;       // "parts_smoke": particles
constexpr int kZoltImageCluster = 73;     // "parts_cluster"
constexpr int kZoltImageStars = 74;       // "parts_stars": stars and score markers
constexpr int kZoltImageButtons = 80;     // "Buttons"
constexpr int kZoltImageOptions = 81;     // "options": row icons and the tile
constexpr int kZoltImageScoreboard = 82;  // "scoreboard": the panel
constexpr int kZoltImageIcons = 90;       // "icons": 128 x 128 frames
constexpr int kZoltImageCircle = 91;      // "circle": rings and transition shapes
constexpr int kZoltImageTitle = 96;       // "ZOLTLogo"

extern std::shared_ptr<c_Image> bb_zolt_ZOLT_Img[kZoltImageSlots];
extern float bb_zolt_ZOLT_ImgW[kZoltImageSlots];    // frame width given at load
extern float bb_zolt_ZOLT_ImgH[kZoltImageSlots];    // frame height given at load
extern int32_t bb_zolt_ZOLT_ImgD[kZoltImageSlots];  // frames

// Gives the image bank its initial (empty) state.
void bbInitZoltImageBank();

// Bank path of an image or font name: "common/<name>.png" from slot 70 on,
// else "<game number>/<name>.png".
String bbZoltImagePath(int slot, const String& name);

// Loads the image cut into frameCount frames of frameWidth x frameHeight.
void bb_zolt_LoadImg(int slot, const String& name, float frameWidth, float frameHeight,
                     int frameCount);

// Loads a 128-glyph font into the slot and makes it the current font.
void bb_zolt_LoadFont(int slot, const String& name);

// Lets go of the texture of the image in the slot, for a picture that is not
// drawn again (the loading screen's). The image stays loaded; drawn after all,
// it is decoded again from its file.
void bbZoltReleaseImageTexture(int slot);
