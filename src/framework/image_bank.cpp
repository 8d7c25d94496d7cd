// image_bank.cpp: the image bank's globals, its file paths, loading images
// and fonts into it, and letting go of a texture that is not drawn again.
//
// Owns the globals of image_bank.h; sets the current font of text.h when a
// font loads. Reads the game number (state.h) and loads through the drawing
// context (render/context.h).
#include "framework/image_bank.h"

#include <algorithm>
#include <iterator>

#include "framework/state.h"
#include "framework/text.h"
#include "render/context.h"

// Globals
std::shared_ptr<c_Image> bb_zolt_ZOLT_Img[kZoltImageSlots];
float bb_zolt_ZOLT_ImgW[kZoltImageSlots];
float bb_zolt_ZOLT_ImgH[kZoltImageSlots];
int32_t bb_zolt_ZOLT_ImgD[kZoltImageSlots];

// Public operations

void bbInitZoltImageBank() {
    for (auto& image : bb_zolt_ZOLT_Img) image.reset();
    std::fill(std::begin(bb_zolt_ZOLT_ImgW), std::end(bb_zolt_ZOLT_ImgW), 0.0f);
    std::fill(std::begin(bb_zolt_ZOLT_ImgH), std::end(bb_zolt_ZOLT_ImgH), 0.0f);
    std::fill(std::begin(bb_zolt_ZOLT_ImgD), std::end(bb_zolt_ZOLT_ImgD), 0);
}

String bbZoltImagePath(int slot, const String& name) {
    if (slot >= kZoltFirstCommonSlot) return u"common/" + name + u".png";
    return bbStringFromInt(bb_zolt_ZOLT_GameNum) + u"/" + name + u".png";
}

void bb_zolt_LoadImg(int slot, const String& name, float frameWidth, float frameHeight,
                     int frameCount) {
    if (slot < 0 || slot >= kZoltImageSlots) return;
    bb_zolt_ZOLT_ImgD[slot] = frameCount;
    bb_zolt_ZOLT_ImgW[slot] = frameWidth;
    bb_zolt_ZOLT_ImgH[slot] = frameHeight;
    bb_zolt_ZOLT_Img[slot] =
        bb_graphics_LoadImage2(bbZoltImagePath(slot, name), static_cast<int>(frameWidth),
                               static_cast<int>(frameHeight), frameCount, c_Image::CentreHandle);
}

void bb_zolt_LoadFont(int slot, const String& name) {
    if (slot < 0 || slot >= kZoltImageSlots) return;
    bb_zolt_ZOLT_Img[slot] =
        bb_graphics_LoadImage2(bbZoltImagePath(slot, name), kZoltFontFrameSide, kZoltFontFrameSide,
                               kZoltFontFrames, c_Image::CentreHandle);
    bb_zolt_ZOLT_ImgD[slot] = kZoltFontFrames;
    bb_zolt_ZOLT_Font = slot;
}

void bbZoltReleaseImageTexture(int slot) {
    if (slot < 0 || slot >= kZoltImageSlots || !bb_zolt_ZOLT_Img[slot]) return;
    if (const auto& surface = bb_zolt_ZOLT_Img[slot]->surface) surface->ReleaseTexture();
}
