// draw.h: drawing helpers: the draw style and the recording calls.
//
// Screens call these during the update: the style setters change
// bb_zolt_ZOLT_DrawStyle, the recording calls append one draw record each to
// the list being recorded (state.h). Nothing is drawn until the render
// replays the committed list. Every record copies style entries 0..8 as they
// are at the time of the call.
//
// Images are drawn by their slot of the image bank (image_bank.h).
//
// Failure: an empty image slot's records draw nothing; calls beyond the list's capacity are
// dropped; colours and alpha are clamped; out-of-range slots are ignored.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "framework/image_bank.h"
#include "framework/state.h"

// Constants
constexpr float kZoltKeepAlpha = -100.0f;  // bb_zolt_SetCol: keep the current alpha

// Style setters.
void bb_zolt_SetCol(float r, float g, float b, float a = kZoltKeepAlpha);
// Inline: the star field and the particles set both before every record.
inline void bb_zolt_Alpha(float a) {
    bb_zolt_ZOLT_DrawStyle[0] = std::clamp(a, 0.0f, 1.0f);
}
inline void bb_zolt_SetRot(float angle) {
    bb_zolt_ZOLT_DrawStyle[6] = angle;
}
void bb_zolt_Ink(int index, float brightness = 1.0f);
void bb_zolt_InkRot(float hue, float amount = 1.0f, float level = 1.0f);
void bb_zolt_BGRot(float hue, float amount = 1.0f, float level = 1.0f);
void bb_zolt_SetSkew(float x, float y);

// Recording calls.
void bb_zolt_DrawImg(int slot, float x, float y, int frame = 0);
void bb_zolt_Rect(float x, float y, float w, float h, float alignX = 0, float alignY = 0);
void bb_zolt_Line(float x1, float y1, float x2, float y2);
void bb_zolt_Triangle(float x1, float y1, float x2, float y2, float x3, float y3);
