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
// leaves the same record and the same count as bb_zolt_Alpha(a);
// bb_zolt_SetRot(r); bb_zolt_DrawImg(slot, x, y, f), and the writer's end
// leaves the style the last of them left. It copies the rest of each record
// from a copy of the style taken at construction, keeps the count and the
// style's alpha and rotation to itself until its end, and writes or leaves
// records unwritten as bbZoltWritingRecords said at construction. While it
// lives nothing else may record or read the count or the style.
class ZoltImageRecordWriter {
  public:
    explicit ZoltImageRecordWriter(int slot);
    // Inline, so that the writer's fields can stay in registers.
    ~ZoltImageRecordWriter() {
        bb_zolt_Sprtup = count_;
        if (written_) {
            bb_zolt_ZOLT_DrawStyle[0] = alpha_;
            bb_zolt_ZOLT_DrawStyle[6] = rotation_;
        }
        if (unwritten_) bbZoltNoteUnwrittenRecords();
    }
    ZoltImageRecordWriter(const ZoltImageRecordWriter&) = delete;
    ZoltImageRecordWriter& operator=(const ZoltImageRecordWriter&) = delete;

    void Write(float alpha, float rotation, float x, float y, int frame) {
        const float clamped = std::clamp(alpha, 0.0f, 1.0f);
        alpha_ = clamped;
        rotation_ = rotation;
        written_ = true;
        if (!drawable_) return;
        if (count_ < 0 || count_ > kZoltMaxRecordIndex) return;
        if (!writing_) {
            unwritten_ = true;
            ++count_;
            return;
        }
        float* record = bb_zolt_ZOLT_Draw + kZoltRecordFloats * count_;
        std::copy(std::begin(template_), std::end(template_), record);
        record[0] = clamped;
        record[6] = rotation;
        record[11] = x;
        record[12] = y;
        record[13] = static_cast<float>(ReducedFrame(frame));
        ++count_;
    }

    // Whether records are written, or left unwritten and only counted.
    bool Writing() const { return writing_; }
    // As `n` Writes, the last with this alpha and rotation, while records are
    // left unwritten (positions and frames then matter to nothing).
    void Count(int n, float alpha, float rotation) {
        alpha_ = std::clamp(alpha, 0.0f, 1.0f);
        rotation_ = rotation;
        written_ = true;
        if (!drawable_ || count_ < 0 || count_ > kZoltMaxRecordIndex) return;
        unwritten_ = true;
        count_ = std::min(count_ + n, kZoltMaxRecordIndex + 1);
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
    bool writing_;            // bbZoltWritingRecords at construction
    bool unwritten_ = false;  // a record was counted but not written
    bool written_ = false;    // Write was called: the style takes alpha_ and rotation_
    int32_t count_;           // bb_zolt_Sprtup, until the end
    float alpha_ = 0.0f;
    float rotation_ = 0.0f;
};
