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

// Image records of one slot whose records differ only in alpha, rotation,
// position and frame (the star field: 251 a update). Write(a, r, x, y, f)
// leaves the same record, the same count and the same style as
// bb_zolt_Alpha(a); bb_zolt_SetRot(r); bb_zolt_DrawImg(slot, x, y, f), but
// copies the rest of the record from a copy of the style taken at
// construction instead of reading the style back after each store to it.
// Between construction and the last Write only alpha and rotation may change.
class ZoltImageRecordWriter {
  public:
    explicit ZoltImageRecordWriter(int slot);

    void Write(float alpha, float rotation, float x, float y, int frame) {
        float* style = bb_zolt_ZOLT_DrawStyle;
        const float clamped = std::clamp(alpha, 0.0f, 1.0f);
        style[0] = clamped;
        style[6] = rotation;
        if (!drawable_) return;
        if (bb_zolt_Sprtup < 0 || bb_zolt_Sprtup > kZoltMaxRecordIndex) return;
        float* record = bb_zolt_ZOLT_Draw + kZoltRecordFloats * bb_zolt_Sprtup;
        std::copy(std::begin(template_), std::end(template_), record);
        record[0] = clamped;
        record[6] = rotation;
        record[11] = x;
        record[12] = y;
        record[13] = static_cast<float>(ReducedFrame(frame));
        ++bb_zolt_Sprtup;
    }

  private:
    // The frame of the slot that `frame` lands on; as bb_zolt_DrawImg.
    int ReducedFrame(int frame) const {
        if (frame >= 0 && frame < frames_) return frame;
        const int reduced = frame % frames_;
        return reduced < 0 ? reduced + frames_ : reduced;
    }

    float template_[kZoltRecordFloats];
    int frames_;
    bool drawable_;
};
