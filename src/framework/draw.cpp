// draw.cpp: style setters, palette inks, the hue wheel and the recording
// calls, with bbZoltAddRecord (state.h) beside them so that they take it inline.
//
// Owns no globals: the style and the records are in the list of state.h;
// image records name slots of the image bank (image_bank.h).
#include "framework/draw.h"

#include <algorithm>

// Constants
constexpr float kPaletteGrey = 0.3f;   // factor of an unknown palette index
constexpr int kRecordStyleFloats = 9;  // style entries a record starts with

// Types
struct InkFactors {
    float r, g, b;
};

// Palette of bb_zolt_Ink, indices 1..9.
constexpr InkFactors kPalette[10] = {
    {kPaletteGrey, kPaletteGrey, kPaletteGrey},
    {1.0f, 0.1f, 0.1f},  // red
    {1.0f, 0.5f, 0.1f},  // orange
    {1.0f, 1.0f, 0.1f},  // yellow
    {0.1f, 1.0f, 0.1f},  // green
    {0.1f, 1.0f, 1.0f},  // cyan
    {0.1f, 0.1f, 1.0f},  // blue
    {0.5f, 0.1f, 1.0f},  // purple
    {1.0f, 0.1f, 0.5f},  // pink
    {1.0f, 1.0f, 1.0f},  // white
};

// Internal helpers

static float ClampColor(float v) {
    return std::clamp(v, 0.0f, 255.0f);
}

// Hue wheel colour into three consecutive style entries.
static void HueInto(float* rgb, float hue, float amount, float level) {
    const float s = amount * 0.5f;
    const float l = level - 1.0f;
    rgb[0] = ClampColor((bbZoltCos(hue) * s + 0.5f + l) * 255.0f);
    rgb[1] = ClampColor((bbZoltCos(hue + 120.0f) * s + 0.5f + l) * 255.0f);
    rgb[2] = ClampColor((bbZoltCos(hue + 240.0f) * s + 0.5f + l) * 255.0f);
}

// The style's entries are set one float at a time just before a record takes
// them (alpha, rotation, size); a wider load of several of them would wait
// for those stores to reach the cache, so they are copied a float at a time,
// each load served from its pending store.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_FLOAT_AT_A_TIME __attribute__((optimize("no-tree-vectorize")))
#else
#define QV_FLOAT_AT_A_TIME
#endif

QV_FLOAT_AT_A_TIME static void CopyStyle(float* record) {
    for (int i = 0; i < kRecordStyleFloats; ++i) record[i] = bb_zolt_ZOLT_DrawStyle[i];
}

// Public operations

// Where a record left unwritten is filled in, and never read.
static float g_unwrittenRecord[kZoltRecordFloats];

float* bbZoltAddRecord(int command) {
    if (bb_zolt_Sprtup < 0 || bb_zolt_Sprtup > kZoltMaxRecordIndex) return nullptr;
    if (!bbZoltWritingRecords) {
        bbZoltNoteUnwrittenRecords();
        ++bb_zolt_Sprtup;
        return g_unwrittenRecord;
    }
    float* record = bb_zolt_ZOLT_Draw + kZoltRecordFloats * bb_zolt_Sprtup;
    CopyStyle(record);
    record[9] = static_cast<float>(command);
    std::fill(record + 10, record + kZoltRecordFloats, 0.0f);
    ++bb_zolt_Sprtup;
    return record;
}

ZoltImageRecordWriter::ZoltImageRecordWriter(int slot)
    : frames_(1),
      drawable_(slot >= kZoltFirstDrawSlot && slot <= kZoltLastDrawSlot),
      writing_(bbZoltWritingRecords),
      count_(bb_zolt_Sprtup) {
    CopyStyle(template_);
    template_[9] = static_cast<float>(kZoltCmdImage);
    std::fill(template_ + 10, template_ + kZoltRecordFloats, 0.0f);
    if (!drawable_) return;
    template_[10] = static_cast<float>(slot);
    frames_ = std::max(1, bb_zolt_ZOLT_ImgD[slot]);
}

void bb_zolt_SetCol(float r, float g, float b, float a) {
    float* style = bb_zolt_ZOLT_DrawStyle;
    style[1] = ClampColor(r);
    style[2] = ClampColor(g);
    style[3] = ClampColor(b);
    if (a != kZoltKeepAlpha) bb_zolt_Alpha(a);
}

void bb_zolt_Ink(int index, float brightness) {
    const InkFactors& f = kPalette[(index >= 1 && index <= 9) ? index : 0];
    bb_zolt_ZOLT_DrawStyle[1] = ClampColor(f.r * brightness * 255.0f);
    bb_zolt_ZOLT_DrawStyle[2] = ClampColor(f.g * brightness * 255.0f);
    bb_zolt_ZOLT_DrawStyle[3] = ClampColor(f.b * brightness * 255.0f);
}

void bb_zolt_InkRot(float hue, float amount, float level) {
    HueInto(bb_zolt_ZOLT_DrawStyle + 1, hue, amount, level);
}

void bb_zolt_BGRot(float hue, float amount, float level) {
    HueInto(bb_zolt_ZOLT_DrawStyle + 15, hue, amount, level);
    bb_zolt_ZOLT_DrawStyle[14] = 1;
}

void bb_zolt_SetSkew(float x, float y) {
    bb_zolt_ZOLT_DrawStyle[7] = x;
    bb_zolt_ZOLT_DrawStyle[8] = y;
    bbZoltAddRecord(kZoltCmdStyle);
}

void bb_zolt_DrawImg(int slot, float x, float y, int frame) {
    if (slot < kZoltFirstDrawSlot || slot > kZoltLastDrawSlot) return;
    float* record = bbZoltAddRecord(kZoltCmdImage);
    if (!record) return;
    // A count below 1 (before the first render fixes it) counts as 1, and a
    // negative frame still lands on a frame of the slot.
    const int count = std::max(1, bb_zolt_ZOLT_ImgD[slot]);
    int reduced = frame;  // nearly always a frame of the slot already: no division
    if (reduced < 0 || reduced >= count) {
        reduced = frame % count;
        if (reduced < 0) reduced += count;
    }
    record[10] = static_cast<float>(slot);
    record[11] = x;
    record[12] = y;
    record[13] = static_cast<float>(reduced);
}

void bb_zolt_Rect(float x, float y, float w, float h, float alignX, float alignY) {
    float* record = bbZoltAddRecord(kZoltCmdRect);
    if (!record) return;
    record[11] = x - w * alignX * 0.5f;
    record[12] = y - h * alignY * 0.5f;
    record[13] = w;
    record[14] = h;
}

void bb_zolt_Line(float x1, float y1, float x2, float y2) {
    float* record = bbZoltAddRecord(kZoltCmdLine);
    if (!record) return;
    record[11] = x1;
    record[12] = y1;
    record[13] = x2;
    record[14] = y2;
}

void bb_zolt_Triangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    float* record = bbZoltAddRecord(kZoltCmdTriangle);
    if (!record) return;
    record[11] = x1;
    record[12] = y1;
    record[13] = x2;
    record[14] = y2;
    record[15] = x3;
    record[16] = y3;
}
