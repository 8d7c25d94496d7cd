// tape.cpp: the recorded boundary: the tape, its encoding and its three modes.
//
// Owns the one tape of the process. The input state is kept as a fixed byte
// image of the device (input_frame layout below) so that an update's change
// is the few byte runs that differ from the update before.
#include "host/tape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>  // std::size

#include "host/input.h"

namespace {

// Byte image of the input device: every field the simulation can read.
constexpr size_t kJoyBytes = kJoyPorts * (6 * 4 + kJoyButtonCount);
// Sized like c_InputDevice::keyHitQueue (33 entries) and charQueue (32 entries); the loops in
// ImageOf and ApplyImage walk the device's own arrays, so these constants only feed the byte count
// and the ranges ApplyImage accepts.
constexpr size_t kHitQueueSize = 33;
constexpr size_t kCharQueueSize = 32;
// Per joystick port, six axis floats and 32 button bytes; then keyDown (512 bytes), keyHitPut, the
// hit queue, keyHit (512 ints), charGet and charPut, the char queue, the mouse pair, 32 touch
// pairs and three accelerometer floats, all four bytes each.
constexpr size_t kInputBytes = kJoyBytes + kKeyCount + 4 + kHitQueueSize * 4 + kKeyCount * 4 + 8 +
                               kCharQueueSize * 4 + 8 + kTouchFingers * 8 + 12;
// With 4, differing bytes at 10 and 13 form one run covering 10..13, since 13 - 11 = 2 < 4, and
// the equal bytes in between are sent again; bytes at 10 and 15 stay two runs, since 15 - 11 = 4.
constexpr size_t kRunJoin = 4;  // differing runs closer than this are sent as one
constexpr int kDateFields = 7;
// What a window system and a calendar can give: larger values in a replay
// are refused before the game computes with them.
constexpr int32_t kMaxDeviceSide = 65535;  // pixels of a window or screen side
constexpr int32_t kMaxDateField = 9999;    // the year; every other field is smaller

using InputImage = uint8_t[kInputBytes];
// Holds only while c_InputDevice has no padding and no field beyond those counted above; a new
// device field must be added here, in ImageOf and in ApplyImage, all in the same order.
static_assert(sizeof(c_InputDevice) == kInputBytes, "every field of the device is in its image");

// The state of both recording and replay: bytes is the tape being written or the copy being read,
// pos is the read position, and the last* fields are the values the clock and size deltas are
// taken from.
struct Tape {
    TapeMode mode = TapeMode::Live;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // Set once bytes reaches kTapeMaxBytes; from then on every Put is dropped, so a recording
    // never holds a partly written event past that point.
    bool overflow = false;
    uint32_t updates = 0;
    int32_t lastClock = 0;
    int32_t lastWidth = 0;
    int32_t lastHeight = 0;
    // The previous update's input image: compared against in Record, patched by each delta in
    // Replay.
    InputImage input = {};
    // A replay's input image as a device, decoded again only when the
    // image changes: most updates change nothing.
    c_InputDevice decoded;
    bool decodedCurrent = false;
    std::string divergence;
};

// The process's single tape; every function below reads or writes it directly.
Tape g_tape;

// ---- writing

void Put(uint8_t byte) {
    if (g_tape.overflow) return;
    // Checked before each byte, so an overflowing tape stops at exactly kTapeMaxBytes.
    if (g_tape.bytes.size() >= kTapeMaxBytes) {
        g_tape.overflow = true;
        return;
    }
    g_tape.bytes.push_back(byte);
}

// LEB128: seven bits per byte, low bits first, the high bit set on every byte but the last; for
// example 300 is written as 0xAC 0x02.
void PutVarint(uint64_t value) {
    while (value >= 0x80) {
        Put(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    Put(static_cast<uint8_t>(value));
}

// Maps small magnitudes of either sign to small codes so they stay short as varints: 0 -> 0, -1 ->
// 1, 1 -> 2, -2 -> 3.
uint64_t Zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
// Inverse of Zigzag: the low bit gives the sign, so 3 -> -2 and 2 -> 1.
int64_t Unzigzag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

void PutSigned(int64_t value) {
    PutVarint(Zigzag(value));
}

void PutEvent(TapeEvent kind) {
    Put(static_cast<uint8_t>(kind));
}

// ---- reading (replay)

void Diverge(const std::string& why) {
    // Only the first reason is kept; later failures caused by the first one do not overwrite it.
    if (g_tape.divergence.empty()) g_tape.divergence = why;
}

// True only while replaying and not yet diverged; every replay read checks it, so nothing more is
// read after a divergence.
bool Live() {
    return g_tape.mode == TapeMode::Replay && g_tape.divergence.empty();
}

// Running past the end marks the replay diverged rather than reading outside bytes.
bool Get(uint8_t& byte) {
    if (g_tape.pos >= g_tape.bytes.size()) {
        Diverge("the replay ends in the middle of an event");
        return false;
    }
    byte = g_tape.bytes[g_tape.pos++];
    return true;
}

bool GetVarint(uint64_t& value) {
    value = 0;
    // At most ten bytes are taken (shifts 0, 7, ..., 63); a tenth byte that still has its high bit
    // set is refused.
    for (int shift = 0; shift < 64; shift += 7) {
        uint8_t byte;
        if (!Get(byte)) return false;
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return true;
    }
    Diverge("the replay holds an over-long number");
    return false;
}

bool GetSigned32(int32_t& value) {
    uint64_t raw;
    if (!GetVarint(raw)) return false;
    const int64_t v = Unzigzag(raw);
    // The difference of two 32-bit values can need more than 32 bits, but every value read through
    // here was written from an int, so a larger one can only come from a damaged tape.
    if (v < INT32_MIN || v > INT32_MAX) {
        Diverge("the replay holds a number out of range");
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// Only used to build divergence messages; a byte that is no known kind reads as "an unknown
// event".
const char* EventName(uint8_t kind) {
    switch (static_cast<TapeEvent>(kind)) {
        case TapeEvent::End:
            return "its end";
        case TapeEvent::Update:
            return "an update";
        case TapeEvent::Render:
            return "a render";
        case TapeEvent::Resume:
            return "a resume";
        case TapeEvent::Clock:
            return "a clock reading";
        case TapeEvent::Size:
            return "a device size";
        case TapeEvent::Date:
            return "a date";
        case TapeEvent::Reply:
            return "a web reply";
    }
    return "an unknown event";
}

// Takes the next event if it is `kind`; otherwise the replay has diverged.
bool Expect(TapeEvent kind) {
    // After a divergence every further read fails here, and the callers then keep their last or
    // zeroed values.
    if (!Live()) return false;
    if (g_tape.pos >= g_tape.bytes.size()) {
        Diverge(std::string("the game asked for ") + EventName(static_cast<uint8_t>(kind)) +
                " after the end of the replay");
        return false;
    }
    const uint8_t next = g_tape.bytes[g_tape.pos];
    // On a mismatch pos is left at the unexpected byte, so the message names what the tape
    // actually holds there.
    if (next != static_cast<uint8_t>(kind)) {
        Diverge(std::string("the game asked for ") + EventName(static_cast<uint8_t>(kind)) +
                " where the replay holds " + EventName(next));
        return false;
    }
    // Only the kind byte is taken here; the caller reads the event's arguments.
    ++g_tape.pos;
    return true;
}

// ---- the input image

class ImageWriter {
  public:
    // The writer trusts out to hold kInputBytes; the order of calls in ImageOf alone decides each
    // field's offset.
    explicit ImageWriter(uint8_t* out) : out_(out) {}
    void Bytes(const void* p, size_t n) {
        std::memcpy(out_ + at_, p, n);
        at_ += n;
    }
    // Bools are stored as exactly 0 or 1, which is what ImageReader::Bool accepts.
    void Bool(bool b) { out_[at_++] = b ? 1 : 0; }
    template <typename T>
    void Value(T v) {
        Bytes(&v, sizeof v);
    }

  private:
    uint8_t* out_;
    size_t at_ = 0;
};

class ImageReader {
  public:
    explicit ImageReader(const uint8_t* in) : in_(in) {}
    bool Bool() {
        const uint8_t b = in_[at_++];
        // Any byte other than 0 or 1 marks the image bad; such a byte reads as false.
        ok_ = ok_ && b <= 1;
        return b == 1;
    }
    // n calls of Bool in one pass (the key table is read at every update).
    void Bools(bool* out, size_t n) {
        // Collects the out-of-range flag across all n bytes and checks it once, with the same
        // result as n calls of Bool.
        uint8_t over = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = in_[at_ + i];
            over |= static_cast<uint8_t>(b > 1);
            out[i] = b == 1;
        }
        at_ += n;
        ok_ = ok_ && over == 0;
    }
    // n calls of Int(INT32_MIN, INT32_MAX), which refuses and clamps nothing.
    void AnyInts(int32_t* out, size_t n) {
        // keyHit and charQueue take any 32-bit value, so these are copied without a check.
        std::memcpy(out, in_ + at_, n * sizeof(int32_t));
        at_ += n * sizeof(int32_t);
    }
    int32_t Int(int32_t lo, int32_t hi) {
        int32_t v;
        std::memcpy(&v, in_ + at_, 4);
        at_ += 4;
        ok_ = ok_ && v >= lo && v <= hi;
        // The returned value is always within lo..hi even when ok_ is cleared, so a bad tape
        // cannot leave an index outside the device's arrays.
        return std::clamp(v, lo, hi);
    }
    float Float() {
        float v;
        std::memcpy(&v, in_ + at_, 4);
        at_ += 4;
        ok_ = ok_ && std::isfinite(v);
        // NaN and infinities become 0 so the game never computes with them.
        return std::isfinite(v) ? v : 0.0f;
    }
    bool Ok() const { return ok_; }

  private:
    const uint8_t* in_;
    size_t at_ = 0;
    bool ok_ = true;
};

void ImageOf(const c_InputDevice& d, uint8_t* out) {
    ImageWriter w(out);
    // The axes are written interleaved per index (x0, y0, z0, x1, y1, z1), followed by the 32
    // buttons; ApplyImage reads them back in the same order.
    for (const c_JoyState& j : d.joyStates) {
        for (int i = 0; i < 2; ++i) w.Value(j.joyx[i]), w.Value(j.joyy[i]), w.Value(j.joyz[i]);
        for (bool b : j.buttons) w.Bool(b);
    }
    for (bool b : d.keyDown) w.Bool(b);
    w.Value(d.keyHitPut);
    for (int32_t k : d.keyHitQueue) w.Value(k);
    for (int32_t k : d.keyHit) w.Value(k);
    w.Value(d.charGet);
    w.Value(d.charPut);
    for (int32_t c : d.charQueue) w.Value(c);
    w.Value(d.mouseX);
    w.Value(d.mouseY);
    for (float t : d.touchX) w.Value(t);
    for (float t : d.touchY) w.Value(t);
    w.Value(d.accelX);
    w.Value(d.accelY);
    w.Value(d.accelZ);
}

// Writes the image over the device; false when a field is out of the range
// a real device can hold (the device then holds the clamped values).
bool ApplyImage(const uint8_t* in, c_InputDevice& d) {
    // Reads field for field in ImageOf's order; each comma expression below is evaluated left to
    // right, which keeps the x, y, z order.
    ImageReader r(in);
    for (c_JoyState& j : d.joyStates) {
        for (int i = 0; i < 2; ++i)
            j.joyx[i] = r.Float(), j.joyy[i] = r.Float(), j.joyz[i] = r.Float();
        r.Bools(j.buttons, std::size(j.buttons));
    }
    r.Bools(d.keyDown, std::size(d.keyDown));
    // keyHitPut can equal the queue size (33), when it counts a full queue rather than indexing
    // it.
    d.keyHitPut = r.Int(0, kHitQueueSize);
    // Each queued hit must be a valid key code, 0..511.
    for (int32_t& k : d.keyHitQueue) k = r.Int(0, kKeyCount - 1);
    r.AnyInts(d.keyHit, std::size(d.keyHit));
    d.charGet = r.Int(0, kCharQueueSize);
    d.charPut = r.Int(0, kCharQueueSize);
    r.AnyInts(d.charQueue, std::size(d.charQueue));
    d.mouseX = r.Float();
    d.mouseY = r.Float();
    for (float& t : d.touchX) t = r.Float();
    for (float& t : d.touchY) t = r.Float();
    d.accelX = r.Float();
    d.accelY = r.Float();
    d.accelZ = r.Float();
    return r.Ok();
}

// The runs of `now` that differ from `before`: a count, then per run the gap
// since the previous run, its length and its bytes.
void PutImageDelta(const uint8_t* before, const uint8_t* now) {
    // Runs are half-open, [start, end).
    struct Run {
        size_t start, end;
    };
    // Each run after the first needs at least 4 equal bytes before it plus one differing byte, so
    // no more than kInputBytes / 5 + 1 runs can exist.
    Run runs[kInputBytes / (kRunJoin + 1) + 1];
    size_t count = 0;
    for (size_t i = 0; i < kInputBytes; ++i) {
        if (before[i] == now[i]) continue;
        // A differing byte fewer than kRunJoin bytes past the last run extends that run instead of
        // starting a new one.
        if (count > 0 && i - runs[count - 1].end < kRunJoin) {
            runs[count - 1].end = i + 1;
        } else {
            runs[count++] = {i, i + 1};
        }
    }
    // Zero runs (an update where nothing changed) cost a single byte on the tape.
    PutVarint(count);
    size_t at = 0;
    for (size_t r = 0; r < count; ++r) {
        // Gaps are measured from the end of the previous run; for runs [10,14) and [20,21) the
        // tape holds 2, 10, 4, four bytes, then 6, 1, one byte.
        PutVarint(runs[r].start - at);
        PutVarint(runs[r].end - runs[r].start);
        for (size_t i = runs[r].start; i < runs[r].end; ++i) Put(now[i]);
        at = runs[r].end;
    }
}

// Patches image in place and sets changed when at least one run was present.
bool GetImageDelta(uint8_t* image, bool& changed) {
    uint64_t count;
    if (!GetVarint(count)) return false;
    changed = count > 0;
    size_t at = 0;
    for (uint64_t r = 0; r < count; ++r) {
        uint64_t gap, length;
        if (!GetVarint(gap) || !GetVarint(length)) return false;
        // The first test guarantees that kInputBytes - at - gap cannot wrap below zero, so a huge
        // gap or length from a damaged tape is refused instead of overflowing.
        if (gap > kInputBytes - at || length > kInputBytes - at - gap) {
            Diverge("the replay's input state runs past its end");
            return false;
        }
        at += gap;
        for (uint64_t i = 0; i < length; ++i) {
            if (!Get(image[at + i])) return false;
        }
        at += length;
    }
    return true;
}

// Leaves the decoded device as it is; clearing decodedCurrent forces it to be rebuilt from the
// zeroed image at the first replayed update.
void ResetTape(TapeMode mode) {
    g_tape.mode = mode;
    g_tape.bytes.clear();
    g_tape.pos = 0;
    g_tape.overflow = false;
    g_tape.updates = 0;
    g_tape.lastClock = 0;
    g_tape.lastWidth = 0;
    g_tape.lastHeight = 0;
    // A recording's first delta is taken against all zeros, so both sides begin from the same
    // image.
    std::memset(g_tape.input, 0, sizeof g_tape.input);
    g_tape.decodedCurrent = false;
    g_tape.divergence.clear();
}

}  // namespace

TapeMode bbTapeMode() {
    return g_tape.mode;
}

// Reserving 64 KiB avoids repeated growth in the first stretch of a recording.
void bbTapeStartRecording() {
    ResetTape(TapeMode::Record);
    g_tape.bytes.reserve(1u << 16);
}

// An overflowed tape is incomplete, so an empty vector is returned instead of a truncated one.
std::vector<uint8_t> bbTapeStopRecording() {
    // Put drops this too when the tape has overflowed.
    PutEvent(TapeEvent::End);
    std::vector<uint8_t> out;
    if (!g_tape.overflow) out.swap(g_tape.bytes);
    ResetTape(TapeMode::Live);
    // clear() inside ResetTape keeps the capacity; this releases the memory held by an overflowed
    // tape.
    g_tape.bytes.shrink_to_fit();
    return out;
}

size_t bbTapeRecordedBytes() {
    return g_tape.bytes.size();
}

// The bytes are copied, so the caller's span does not have to outlive the replay.
void bbTapeStartReplay(std::span<const uint8_t> tape) {
    ResetTape(TapeMode::Replay);
    g_tape.bytes.assign(tape.begin(), tape.end());
}

void bbTapeStopReplay() {
    ResetTape(TapeMode::Live);
}

// Takes one step byte; reads that belong to the step are consumed later, by the boundary functions
// the simulation calls during it.
TapeEvent bbTapeNextStep() {
    if (!Live()) return TapeEvent::End;
    uint8_t kind;
    if (!Get(kind)) return TapeEvent::End;
    switch (static_cast<TapeEvent>(kind)) {
        case TapeEvent::Update:
        case TapeEvent::Render:
        case TapeEvent::Resume:
            return static_cast<TapeEvent>(kind);
        case TapeEvent::End:
            // An End byte followed by more data means the tape holds more than the game ran.
            if (g_tape.pos != g_tape.bytes.size()) Diverge("the replay holds bytes past its end");
            return TapeEvent::End;
        default:
            // Steps back onto the read event so that pos shows where the replay and the game
            // parted.
            --g_tape.pos;
            Diverge(std::string("the game went on where the replay holds ") + EventName(kind));
            return TapeEvent::End;
    }
}

bool bbTapeDiverged() {
    return !g_tape.divergence.empty();
}

const std::string& bbTapeDivergence() {
    return g_tape.divergence;
}

uint32_t bbTapeUpdates() {
    return g_tape.updates;
}

// Example: with lastClock 1000 and a host value of 1016, the tape gets Clock and the difference
// 16, which zigzags to 32 and takes one byte.
int bbTapeClock(int hostValue) {
    switch (g_tape.mode) {
        case TapeMode::Live:
            return hostValue;
        case TapeMode::Record:
            PutEvent(TapeEvent::Clock);
            // Computed in 64 bits, since the difference of two ints can exceed the int range.
            PutSigned(int64_t{hostValue} - g_tape.lastClock);
            g_tape.lastClock = hostValue;
            return hostValue;
        case TapeMode::Replay:
            break;
    }
    uint64_t raw;
    // Added modulo 2^32, which reproduces the recorded value even when the recorded difference
    // crossed the int range.
    if (Expect(TapeEvent::Clock) && GetVarint(raw)) {
        g_tape.lastClock = static_cast<int32_t>(static_cast<uint32_t>(g_tape.lastClock) +
                                                static_cast<uint32_t>(Unzigzag(raw)));
    }
    // On a failed read the previous clock value is returned unchanged.
    return g_tape.lastClock;
}

// Live leaves width and height as the host set them; Record keeps them and leaves them unchanged.
void bbTapeSize(int* width, int* height) {
    switch (g_tape.mode) {
        case TapeMode::Live:
            return;
        case TapeMode::Record:
            PutEvent(TapeEvent::Size);
            PutSigned(*width);
            PutSigned(*height);
            return;
        case TapeMode::Replay:
            break;
    }
    int32_t w, h;
    if (Expect(TapeEvent::Size) && GetSigned32(w) && GetSigned32(h)) {
        // A size out of range is refused, and the previous replayed size is reported instead.
        if (w < 0 || h < 0 || w > kMaxDeviceSide || h > kMaxDeviceSide) {
            Diverge("the replay holds a device size out of range");
        } else {
            g_tape.lastWidth = w;
            g_tape.lastHeight = h;
        }
    }
    *width = g_tape.lastWidth;
    *height = g_tape.lastHeight;
}

void bbTapeDate(int32_t* date, int count) {
    switch (g_tape.mode) {
        case TapeMode::Live:
            return;
        case TapeMode::Record:
            PutEvent(TapeEvent::Date);
            // A negative count is recorded as 0 fields.
            PutVarint(static_cast<uint64_t>(std::max(count, 0)));
            for (int i = 0; i < count; ++i) PutSigned(date[i]);
            return;
        case TapeMode::Replay:
            break;
    }
    // Zeroed first, so every early return below leaves the caller all zeros instead of its own
    // host values.
    std::fill(date, date + std::max(count, 0), 0);
    uint64_t n;
    if (!Expect(TapeEvent::Date) || !GetVarint(n)) return;
    // The field count must match what was recorded and be at most seven.
    if (n != static_cast<uint64_t>(count) || count > kDateFields) {
        Diverge("the game asked for a date of another length than the replay holds");
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (!GetSigned32(date[i])) return;
        // Checked per field; one bad field zeroes all of them, including those already read.
        if (date[i] < 0 || date[i] > kMaxDateField) {
            Diverge("the replay holds a date out of range");
            std::fill(date, date + count, 0);
            return;
        }
    }
}

// In Replay only the update count changes; the step byte was already taken by bbTapeNextStep.
void bbTapeStep(TapeEvent step) {
    if (g_tape.mode == TapeMode::Live) return;
    if (step == TapeEvent::Update) ++g_tape.updates;
    if (g_tape.mode == TapeMode::Record) PutEvent(step);
}

// Called once per update, after the host's events have reached the device.
void bbTapeInput(c_InputDevice& device) {
    if (g_tape.mode == TapeMode::Record) {
        InputImage now;
        ImageOf(device, now);
        // Only the bytes that differ from the previous update's image are written.
        PutImageDelta(g_tape.input, now);
        std::memcpy(g_tape.input, now, kInputBytes);
        return;
    }
    bool changed = false;
    // In Live mode Live() is false, so the device is left untouched.
    if (!Live() || !GetImageDelta(g_tape.input, changed)) return;
    // The image is decoded only when the delta changed it or at the first replayed update.
    if (changed || !g_tape.decodedCurrent) {
        g_tape.decodedCurrent = true;
        if (!ApplyImage(g_tape.input, g_tape.decoded)) {
            Diverge("the replay's input state is out of range");
        }
    }
    // The whole device, as the image holds it, whatever the update before did to it.
    device = g_tape.decoded;
}

// Stores a flag byte (0 for no reply, 1 for a reply), then the length as a varint and each UTF-16
// unit as two bytes, low byte first.
void bbTapeReply(const String* text) {
    if (g_tape.mode != TapeMode::Record) return;
    PutEvent(TapeEvent::Reply);
    if (!text) {
        Put(0);
        return;
    }
    // A reply longer than a replay keeps is kept cut; the game then reads
    // only its start, which the score board never goes past.
    const size_t n = std::min(text->size(), kTapeMaxReply);
    Put(1);
    PutVarint(n);
    for (size_t i = 0; i < n; ++i) {
        Put(static_cast<uint8_t>((*text)[i] & 0xff));
        Put(static_cast<uint8_t>((*text)[i] >> 8));
    }
}

// Returns false without a divergence when the next event is not a Reply, so the caller can ask
// whenever a request might have finished.
bool bbTapeNextReply(String& text, bool& present) {
    text.clear();
    present = false;
    if (!Live() || g_tape.pos >= g_tape.bytes.size() ||
        g_tape.bytes[g_tape.pos] != static_cast<uint8_t>(TapeEvent::Reply)) {
        return false;
    }
    ++g_tape.pos;
    uint8_t has;
    if (!Get(has)) return false;
    if (has > 1) {
        Diverge("the replay holds a malformed web reply");
        return false;
    }
    present = has == 1;
    if (!present) return true;
    uint64_t n;
    if (!GetVarint(n)) return false;
    // The length is checked against the bytes left before any are read, so the two Gets per unit
    // below cannot run off the tape.
    if (n > kTapeMaxReply || n * 2 > g_tape.bytes.size() - g_tape.pos) {
        Diverge("the replay holds a web reply longer than its data");
        return false;
    }
    text.resize(static_cast<size_t>(n));
    for (auto& unit : text) {
        uint8_t lo = 0, hi = 0;
        Get(lo);
        Get(hi);
        // Rebuilds each unit from its low and high bytes, the reverse of bbTapeReply.
        unit = static_cast<char16_t>(lo | (hi << 8));
    }
    return true;
}
