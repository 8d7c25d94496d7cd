// snapshot.cpp: the list of state globals, their encoding and their hash.
//
// Owns the snapshot list. Adding a framework or game global means adding it
// here (or to the exclusions, with the reason it is not state).
#include "game/snapshot.h"

#include <algorithm>
#include <cstring>

#include "framework/framework.h"
#include "game/game.h"

namespace {

constexpr size_t kMaxTextUnits = 1u << 16;  // longest text a snapshot restores
constexpr uint64_t kHashSeed = 0x51756f7276616e65ull;
constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
// Changes whenever the state hash is computed differently, so that replays
// whose checkpoints were hashed the old way are refused, not "diverged".
constexpr uint64_t kHashScheme = 2;

#define QV_NUMBERS(g) \
    { #g, SnapshotKind::Numbers, &g, sizeof(g) }
#define QV_NUMBERS_END_ONLY(g) \
    { #g, SnapshotKind::Numbers, &g, sizeof(g), nullptr, false }
#define QV_TEXT(g) \
    { #g, SnapshotKind::Text, &g, 1 }
#define QV_TEXTS(g) \
    { #g, SnapshotKind::Texts, g, std::size(g) }

const SnapshotEntry kEntries[] = {
    // Random numbers and modes.
    QV_NUMBERS(bb_random_Seed),
    QV_NUMBERS(bb_zolt_ZOLT_Seed),
    QV_NUMBERS(bb_zolt_ZOLT_Loader),
    QV_NUMBERS(bb_zolt_ZOLT_GameMode),
    QV_NUMBERS(bb_zolt_ZOLT_OptCred),
    QV_NUMBERS(bb_zolt_ZOLT_GameType),
    QV_NUMBERS(bb_zolt_ZOLT_MenuPos),
    QV_NUMBERS(bb_zolt_ZOLT_Paused),
    QV_NUMBERS(bb_zolt_ZOLT_EndofGame),
    QV_NUMBERS(bb_zolt_ZOLT_EndReason),
    QV_NUMBERS(bb_zolt_ZOLT_CanSend),
    QV_NUMBERS(bb_zolt_ZOLT_ForceSend),
    QV_NUMBERS(bb_zolt_ZOLT_GameVersion),
    QV_NUMBERS(bb_zolt_ZOLT_GameNum),
    QV_NUMBERS(bb_zolt_HasQuit),
    // World arrays.
    QV_NUMBERS(bb_zolt_obj),
    QV_NUMBERS(bb_zolt_plr),
    QV_NUMBERS_END_ONLY(bb_zolt_grid),
    QV_NUMBERS(bb_zolt_part),
    QV_NUMBERS(bb_zolt_astar),
    QV_NUMBERS(bb_zolt_ZOLT_Partto),
    QV_NUMBERS(bb_zolt_paused),
    // Virtual screen and camera.
    QV_NUMBERS(bb_zolt_jscrw),
    QV_NUMBERS(bb_zolt_jscrh),
    QV_NUMBERS(bb_zolt_ZOLT_TargetSize),
    QV_NUMBERS(bb_zolt_ZOLT_Scale),
    QV_NUMBERS(bb_zolt_RealW),
    QV_NUMBERS(bb_zolt_RealH),
    QV_NUMBERS(bb_zolt_WRealW),
    QV_NUMBERS(bb_zolt_WRealH),
    QV_NUMBERS(bb_zolt_ZOLT_Orientation),
    QV_NUMBERS(bb_zolt_overscan),
    QV_NUMBERS(bb_zolt_ZOLT_Fullscreen),
    QV_NUMBERS(bb_zolt_scrx),
    QV_NUMBERS(bb_zolt_scry),
    QV_NUMBERS(bb_zolt_aimx),
    QV_NUMBERS(bb_zolt_aimy),
    QV_NUMBERS(bb_zolt_ZOLT_ScrollX),
    QV_NUMBERS(bb_zolt_ZOLT_ScrollY),
    // Draw style and lists (only the records in use are state).
    QV_NUMBERS(bb_zolt_ZOLT_DrawStyle),
    {"bb_zolt_ZOLT_Draw", SnapshotKind::DrawList, bb_zolt_ZOLT_Draw, sizeof(bb_zolt_ZOLT_Draw),
     &bb_zolt_Sprtup},
    QV_NUMBERS(bb_zolt_Sprtup),
    {"bb_zolt_ZOLT_Buffer", SnapshotKind::DrawList, bb_zolt_ZOLT_Buffer,
     sizeof(bb_zolt_ZOLT_Buffer), &bb_zolt_Bufferup},
    QV_NUMBERS(bb_zolt_Bufferup),
    // Statistics, display modes and settings.
    QV_NUMBERS(bb_zolt_ZOLT_Data),
    QV_NUMBERS(bb_zolt_ZOLT_DebugMode),
    QV_NUMBERS(bb_zolt_ZOLT_ScreenshotMode),
    QV_NUMBERS(bb_zolt_ZOLT_Set),
    // Controls and pointer.
    QV_NUMBERS(bb_zolt_ZOLT_Control),
    QV_NUMBERS(bb_zolt_ZOLT_Touch),
    QV_NUMBERS(bb_zolt_mdAll),
    QV_NUMBERS(bb_zolt_mx),
    QV_NUMBERS(bb_zolt_my),
    QV_NUMBERS(bb_zolt_mwx),
    QV_NUMBERS(bb_zolt_mwy),
    QV_NUMBERS(bb_zolt_msx),
    QV_NUMBERS(bb_zolt_msy),
    QV_NUMBERS(bb_zolt_mPadcx),
    QV_NUMBERS(bb_zolt_mPadcy),
    QV_NUMBERS(bb_zolt_mPadx),
    QV_NUMBERS(bb_zolt_mPady),
    QV_NUMBERS(bb_zolt_KeyPadMouse),
    QV_NUMBERS(bb_zolt_Joy_Disable),
    QV_NUMBERS(bb_zolt_ZOLT_MixControls),
    QV_NUMBERS(bb_zolt_ZOLT_AllowMouseControl),
    QV_NUMBERS(bb_zolt_isOuya),
    QV_NUMBERS(bb_zolt_kdis),
    QV_NUMBERS(bb_zolt_mdis),
    // Image bank and fonts.
    {"bb_zolt_ZOLT_Img", SnapshotKind::Images, bb_zolt_ZOLT_Img, std::size(bb_zolt_ZOLT_Img)},
    QV_NUMBERS(bb_zolt_ZOLT_ImgW),
    QV_NUMBERS(bb_zolt_ZOLT_ImgH),
    QV_NUMBERS(bb_zolt_ZOLT_ImgD),
    QV_NUMBERS(bb_zolt_ZOLT_Font),
    QV_NUMBERS(bb_zolt_ZOLT_FontKern),
    // Sound.
    {"bb_zolt_ZOLT_SFX", SnapshotKind::Sounds, bb_zolt_ZOLT_SFX, std::size(bb_zolt_ZOLT_SFX)},
    QV_NUMBERS(bb_zolt_ZOLT_LChan),
    QV_TEXT(bb_zolt_ZOLT_LastTune),
    QV_NUMBERS(bb_zolt_ZOLT_MusicPlaying),
    // Credits.
    QV_TEXTS(bb_zolt_ZOLT_Cred),
    QV_NUMBERS(bb_zolt_ZOLT_Creds),
    QV_NUMBERS(bb_zolt_ZOLT_CredTickA),
    QV_NUMBERS(bb_zolt_ZOLT_CredTickB),
    // Profile, scores and the online board.
    QV_NUMBERS(bb_zolt_ZOLT_Username),
    QV_NUMBERS(bb_zolt_ZOLT_UserIDA),
    QV_NUMBERS(bb_zolt_ZOLT_UserIDB),
    QV_NUMBERS(bb_zolt_ZOLT_Score),
    QV_TEXT(bb_zolt_ZOLT_Keyword),
    QV_NUMBERS(bb_zolt_ZOLT_Scramble),
    QV_NUMBERS(bb_zolt_ZOLT_AllowName),
    QV_NUMBERS(bb_zolt_ZOLT_Levels),
    QV_NUMBERS(bb_zolt_ZOLT_LastPlay),
    QV_NUMBERS(bb_zolt_ZOLT_LastRank),
    QV_NUMBERS(bb_zolt_ZOLT_OnlineBoard),
    QV_NUMBERS(bb_zolt_ZOLT_OnScore),
    QV_TEXTS(bb_zolt_ZOLT_OnName),
};

#undef QV_NUMBERS
#undef QV_NUMBERS_END_ONLY
#undef QV_TEXT
#undef QV_TEXTS

const SnapshotExclusion kExclusions[] = {
    {"kSpeedNames", "constant menu texts"},
    {"scratch", "write sink of an out-of-range setting, zeroed before each use"},
    {"none", "constant empty credit line"},
    {"shown", "menu text buffer, rewritten before each use"},
    {"name", "menu text buffer, rewritten before each use"},
    {"nameLabel", "menu text buffer, rewritten before each use"},
    {"bbQuorvaneScoreHost", "build setting: where submissions go, never read by play"},
    {"bbZoltRenderDraws", "tool switch: renders change the same state with or without drawing"},
    {"bbZoltWritingRecords", "tool switch: records left unwritten are never hashed"},
    {"g_drawUnwritten", "the tool switch's own: whether the records in use are all written"},
    {"g_bufferUnwritten", "the tool switch's own: whether the records in use are all written"},
    {"g_unwrittenRecord", "the tool switch's own: a record left unwritten, never read"},
    {"g_objectsEnd", "the play update's loop bound, worked out afresh at every update"},
    {"canMixWide", "whether the processor has 512-bit integer multiplies, not game state"},
    {"penPlaces", "text's pen directions for recent rotations, a function of the rotation alone"},
    {"g_gridZero", "what the world knows of the grid (all zero), which the grid itself holds"},
    {"g_recording", "the recorder's own: the game under way's snapshot and checkpoints"},
    {"g_last", "the recorder's own: its last finished replay"},
    {"g_finished", "the recorder's own: replays finished"},
    {"g_folder", "the recorder's own: where replays are written"},
    {"g_dataHash", "the recorder's own: the data folder's hash"},
    {"g_uploadDone", "the replay upload's own: its completion handler"},
    {"g_expected", "the replay upload's own: the submission it waits for"},
    {"g_running", "the replay upload's own: the upload under way"},
    {"g_runningGame", "the replay upload's own: the game it sends"},
    {"g_startup", "the replay upload's own: the start-up submission it follows"},
    {"g_pending", "the replay upload's own: the kept bests still to send"},
};

// ---- writing

void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Zero 32-bit words from word `from` on, two at a time while it can: the
// grid's 5.5 million words are scanned at every game start.
size_t ZeroWords(const uint8_t* bytes, size_t from, size_t words) {
    size_t at = from;
    for (uint64_t pair = 0; at + 2 <= words; at += 2) {
        std::memcpy(&pair, bytes + 4 * at, 8);
        if (pair != 0) break;
    }
    while (at < words && std::memcmp(bytes + 4 * at, "\0\0\0\0", 4) == 0) ++at;
    return at - from;
}

// 32-bit words as alternating runs: zeros count, literal count, literals.
void PutWords(std::vector<uint8_t>& out, const uint8_t* bytes, size_t size) {
    const size_t words = size / 4;
    // One run of zeros, without reading the grid when it is known to be zero.
    if (words > 0 && bbZoltAllZero(bytes, size)) {
        PutVarint(out, words);
        PutVarint(out, 0);
        return;
    }
    size_t i = 0;
    while (i < words) {
        const size_t zeros = ZeroWords(bytes, i, words);
        size_t literals = 0;
        while (i + zeros + literals < words &&
               std::memcmp(bytes + 4 * (i + zeros + literals), "\0\0\0\0", 4) != 0)
            ++literals;
        PutVarint(out, zeros);
        PutVarint(out, literals);
        out.insert(out.end(), bytes + 4 * (i + zeros), bytes + 4 * (i + zeros + literals));
        i += zeros + literals;
    }
}

void PutText(std::vector<uint8_t>& out, const String& text) {
    PutVarint(out, text.size());
    for (char16_t unit : text) {
        out.push_back(static_cast<uint8_t>(unit & 0xff));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

template <typename Slot>
void PutPresence(std::vector<uint8_t>& out, const Slot* slots, size_t count) {
    for (size_t i = 0; i < count; i += 8) {
        uint8_t bits = 0;
        for (size_t b = 0; b < 8 && i + b < count; ++b)
            if (slots[i + b]) bits |= static_cast<uint8_t>(1u << b);
        out.push_back(bits);
    }
}

size_t DrawListBytes(const SnapshotEntry& e) {
    const int32_t used = std::max(*e.used, 0);
    return std::min(static_cast<size_t>(used) * kZoltRecordFloats * sizeof(float), e.count);
}

// ---- reading

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool Varint(uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= bytes_.size()) return false;
            const uint8_t b = bytes_[at_++];
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    const uint8_t* Take(size_t n) {
        if (n > bytes_.size() - at_) return nullptr;
        const uint8_t* p = bytes_.data() + at_;
        at_ += n;
        return p;
    }
    bool Done() const { return at_ == bytes_.size(); }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// Decodes word runs into `out` (size bytes); false on any inconsistency.
bool GetWords(Reader& in, uint8_t* out, size_t size) {
    const size_t words = size / 4;
    size_t i = 0;
    while (i < words) {
        uint64_t zeros, literals;
        if (!in.Varint(zeros) || !in.Varint(literals)) return false;
        if (zeros > words - i || literals > words - i - zeros) return false;
        if (zeros + literals == 0) return false;
        // Untouched memory stays so: most of the grid is one long run of zeros.
        if (out) bbZoltClearSparse(out + 4 * i, 4 * zeros);
        i += zeros;
        const uint8_t* p = in.Take(4 * literals);
        if (!p) return false;
        if (out && literals > 0) {
            bbZoltNoteWrite(out + 4 * i, 4 * literals);
            std::memcpy(out + 4 * i, p, 4 * literals);
        }
        i += literals;
    }
    return true;
}

bool GetText(Reader& in, String* out) {
    uint64_t n;
    if (!in.Varint(n) || n > kMaxTextUnits) return false;
    const uint8_t* p = in.Take(2 * n);
    if (!p) return false;
    if (out) {
        out->resize(n);
        for (size_t i = 0; i < n; ++i)
            (*out)[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    }
    return true;
}

template <typename Slot>
bool PresenceMatches(Reader& in, const Slot* slots, size_t count) {
    std::vector<uint8_t> now;
    PutPresence(now, slots, count);
    const uint8_t* p = in.Take(now.size());
    return p && std::memcmp(p, now.data(), now.size()) == 0;
}

// One pass over the snapshot: checks it when `write` is false, writes it when
// true. Returns the error or "".
std::string Walk(std::span<const uint8_t> bytes, bool write) {
    Reader in(bytes);
    for (const SnapshotEntry& e : kEntries) {
        bool ok = true;
        switch (e.kind) {
            case SnapshotKind::Numbers:
                ok = GetWords(in, write ? static_cast<uint8_t*>(e.data) : nullptr, e.count);
                break;
            case SnapshotKind::DrawList: {
                uint64_t n;
                ok = in.Varint(n) && n <= e.count && n % 4 == 0 &&
                     GetWords(in, write ? static_cast<uint8_t*>(e.data) : nullptr, n);
                break;
            }
            case SnapshotKind::Text:
                ok = GetText(in, write ? static_cast<String*>(e.data) : nullptr);
                break;
            case SnapshotKind::Texts:
                for (size_t i = 0; ok && i < e.count; ++i)
                    ok = GetText(in, write ? static_cast<String*>(e.data) + i : nullptr);
                break;
            case SnapshotKind::Images:
                if (!PresenceMatches(in, static_cast<std::shared_ptr<c_Image>*>(e.data), e.count))
                    return std::string("the images loaded differ from the recorded game's (") +
                           e.name + ")";
                break;
            case SnapshotKind::Sounds:
                if (!PresenceMatches(in, static_cast<std::shared_ptr<c_Sound>*>(e.data), e.count))
                    return std::string("the sounds loaded differ from the recorded game's (") +
                           e.name + ")";
                break;
        }
        if (!ok) return std::string("the starting state is malformed at ") + e.name;
    }
    if (!in.Done()) return "the starting state has bytes past its end";
    return "";
}

inline uint64_t Mix(uint64_t h, uint64_t word) {
    h ^= word;
    h *= kMul;
    return h ^ (h >> 29);
}

// ---- hashing
//
// The hash mixes 64-bit words into one chain. FeedState walks the state and
// hands each word to a sink: MixSink mixes it at once, SnapshotHashInput keeps
// it, so that several states' chains can be mixed side by side.

struct MixSink {
    static constexpr bool kMixes = true;
    uint64_t h;
    void Word(uint64_t w) { h = Mix(h, w); }
    void Words(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint64_t w;
            std::memcpy(&w, p + 8 * i, 8);
            h = Mix(h, w);
        }
    }
    // Most of the 11 000 texts hashed at every checkpoint are empty: two zero
    // words each.
    void Zeros(size_t n) {
        for (size_t i = 0; i < n; ++i) h = Mix(h, 0);
    }
};

// Bytes: their count, their whole words, then the last 0..7 bytes as a
// little-endian word (without a library call).
template <typename Sink>
void FeedBytes(Sink& sink, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    sink.Word(size);
    const size_t whole = size / 8;
    sink.Words(p, whole);
    uint64_t tail = 0;
    for (size_t k = 0; 8 * whole + k < size; ++k)
        tail |= static_cast<uint64_t>(p[8 * whole + k]) << (8 * k);
    sink.Word(tail);
}

// Large arrays that stay mostly zero (the grid) are hashed block by block,
// skipping blocks of zeros; the block numbers keep positions apart.
constexpr size_t kSparseBlock = 4096;
constexpr size_t kSparseFrom = 1u << 16;  // arrays at least this large

template <typename Sink>
void FeedSparse(Sink& sink, const void* data, size_t size) {
    // All blocks skipped: the grid, known to be zero, is not read at all.
    if (bbZoltAllZero(data, size)) return sink.Word(size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t at = 0; at < size; at += kSparseBlock) {
        const size_t n = std::min(kSparseBlock, size - at);
        if (bbZoltAllZero(bytes + at, n)) continue;
        sink.Word(at);
        FeedBytes(sink, bytes + at, n);
    }
    sink.Word(size);
}

template <typename Sink, typename Slot>
void FeedPresence(Sink& sink, const Slot* slots, size_t count) {
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) {
        bits = (bits << 1) | (slots[i] ? 1 : 0);
        if (i % 64 == 63) sink.Word(bits), bits = 0;
    }
    sink.Word(bits);
}

// The state as bbSnapshotHash(final) reads it.
template <typename Sink>
void FeedState(Sink& sink, bool final) {
    for (const SnapshotEntry& e : kEntries) {
        if (!e.everyCheckpoint && !final) continue;
        switch (e.kind) {
            case SnapshotKind::Numbers:
                if (e.count >= kSparseFrom)
                    FeedSparse(sink, e.data, e.count);
                else
                    FeedBytes(sink, e.data, e.count);
                break;
            case SnapshotKind::DrawList:
                FeedBytes(sink, e.data, DrawListBytes(e));
                break;
            case SnapshotKind::Text: {
                const String& t = *static_cast<const String*>(e.data);
                FeedBytes(sink, t.data(), t.size() * 2);
                break;
            }
            case SnapshotKind::Texts: {
                // An empty text is two zero words. A sink that mixes them takes
                // them a text at a time (its chain hides the reads); one that
                // keeps them takes each run of empty texts at once.
                const auto* texts = static_cast<const String*>(e.data);
                for (size_t i = 0; i < e.count;) {
                    const size_t from = i;
                    if constexpr (Sink::kMixes) {
                        if (texts[i].empty()) sink.Zeros(2), ++i;
                    } else {
                        while (i < e.count && texts[i].empty()) ++i;
                        if (i > from) sink.Zeros(2 * (i - from));
                    }
                    if (i == from) FeedBytes(sink, texts[i].data(), texts[i].size() * 2), ++i;
                }
                break;
            }
            case SnapshotKind::Images:
                FeedPresence(sink, static_cast<const std::shared_ptr<c_Image>*>(e.data), e.count);
                break;
            case SnapshotKind::Sounds:
                FeedPresence(sink, static_cast<const std::shared_ptr<c_Sound>*>(e.data), e.count);
                break;
        }
    }
}

// Where a kept input's zero words are read from, a piece at a time.
constexpr size_t kZeroPiece = 512;
constexpr uint64_t kZeroWords[kZeroPiece] = {};

}  // namespace

std::span<const SnapshotEntry> bbSnapshotEntries() {
    return kEntries;
}

std::span<const SnapshotExclusion> bbSnapshotExclusions() {
    return kExclusions;
}

uint64_t bbSnapshotLayout() {
    uint64_t h = Mix(kHashSeed, kHashScheme);
    for (const SnapshotEntry& e : kEntries) {
        h = bbHashBytes(e.name, std::strlen(e.name), h);
        h = Mix(h, static_cast<uint64_t>(e.kind));
        h = Mix(h, e.count);
    }
    return h;
}

std::vector<uint8_t> bbSnapshotTake() {
    std::vector<uint8_t> out;
    out.reserve(1u << 16);
    for (const SnapshotEntry& e : kEntries) {
        switch (e.kind) {
            case SnapshotKind::Numbers:
                PutWords(out, static_cast<const uint8_t*>(e.data), e.count);
                break;
            case SnapshotKind::DrawList: {
                const size_t n = DrawListBytes(e);
                PutVarint(out, n);
                PutWords(out, static_cast<const uint8_t*>(e.data), n);
                break;
            }
            case SnapshotKind::Text:
                PutText(out, *static_cast<const String*>(e.data));
                break;
            case SnapshotKind::Texts:
                for (size_t i = 0; i < e.count; ++i)
                    PutText(out, static_cast<const String*>(e.data)[i]);
                break;
            case SnapshotKind::Images:
                PutPresence(out, static_cast<const std::shared_ptr<c_Image>*>(e.data), e.count);
                break;
            case SnapshotKind::Sounds:
                PutPresence(out, static_cast<const std::shared_ptr<c_Sound>*>(e.data), e.count);
                break;
        }
    }
    return out;
}

std::string bbSnapshotRestore(std::span<const uint8_t> bytes) {
    std::string error = Walk(bytes, false);
    if (error.empty()) error = Walk(bytes, true);
    if (error.empty()) bbZoltDrawListsRestored();
    return error;
}

uint64_t bbHashBytes(const void* data, size_t size, uint64_t seed) {
    MixSink sink{seed};
    FeedBytes(sink, data, size);
    return sink.h;
}

uint64_t bbSnapshotHash(bool final) {
    MixSink sink{kHashSeed};
    FeedState(sink, final);
    return sink.h;
}

// ---- kept inputs

struct SnapshotHashInput::Keeper {
    static constexpr bool kMixes = false;
    SnapshotHashInput& in;
    void Word(uint64_t w) { Literal(reinterpret_cast<const uint8_t*>(&w), 1); }
    // Blocks of zeros (most of the score tables, the free object slots) are
    // kept as runs, not copied: the chains read them from kZeroWords.
    void Words(const uint8_t* p, size_t n) {
        constexpr size_t kBlock = 32;
        size_t at = 0;
        for (; at + kBlock <= n; at += kBlock) {
            uint64_t any = 0;
            for (size_t i = 0; i < kBlock; ++i) {
                uint64_t w;
                std::memcpy(&w, p + 8 * (at + i), 8);
                any |= w;
            }
            if (any == 0)
                Zeros(kBlock);
            else
                Literal(p + 8 * at, kBlock);
        }
        Literal(p + 8 * at, n - at);
    }
    void Literal(const uint8_t* p, size_t n) {
        if (n == 0) return;
        const size_t at = in.words_.size();
        in.words_.resize(at + n);
        std::memcpy(in.words_.data() + at, p, 8 * n);
        if (!in.runs_.empty() && !in.runs_.back().zeros &&
            in.runs_.back().begin + in.runs_.back().count == at)
            in.runs_.back().count += n;
        else
            in.runs_.push_back({at, n, false});
    }
    void Zeros(size_t n) {
        if (!in.runs_.empty() && in.runs_.back().zeros)
            in.runs_.back().count += n;
        else
            in.runs_.push_back({0, n, true});
    }
};

void SnapshotHashInput::Take(bool final) {
    // Room for a game's state (about 6 000 words besides its zero blocks, in
    // some 40 runs) from the first take on, so that taking allocates nothing
    // after it.
    constexpr size_t kWords = 1u << 13;
    constexpr size_t kRuns = 256;
    // A larger state before (a tape's replies can make one megabytes) does
    // not leave its room held by every kept input that ever took one.
    if (words_.capacity() > 4 * kWords) words_ = std::vector<uint64_t>();
    if (runs_.capacity() > 4 * kRuns) runs_ = std::vector<Run>();
    words_.clear();
    runs_.clear();
    words_.reserve(kWords);
    runs_.reserve(kRuns);
    Keeper keeper{*this};
    FeedState(keeper, final);
}

namespace {

// Zero words cost a chain one multiplication and one shift each.
inline uint64_t MixZero(uint64_t h) {
    h *= kMul;
    return h ^ (h >> 29);
}

// One kept input's chain: the words it mixes next, a run at a time. In a run
// of zeros `at` stays at kZeroWords, which holds a piece of the run to read
// where zeros are mixed as words.
struct Chain {
    const SnapshotHashInput::Run* run;
    const SnapshotHashInput::Run* end;
    const uint64_t* words;
    const uint64_t* at = nullptr;
    size_t left = 0;  // words of the run under way
    uint64_t h = kHashSeed;

    bool InZeros() const { return at == kZeroWords; }
    // Points at the next words; false when there are none.
    bool Refill() {
        while (left == 0) {
            if (run == end) return false;
            at = run->zeros ? kZeroWords : words + run->begin;
            left = (run++)->count;
        }
        return true;
    }
    void Pass(size_t n) {
        if (!InZeros()) at += n;
        left -= n;
    }
    void MixRest() {
        while (Refill()) {
            if (InZeros()) {
                for (size_t i = 0; i < left; ++i) h = MixZero(h);
            } else {
                for (size_t i = 0; i < left; ++i) h = Mix(h, at[i]);
            }
            left = 0;
        }
    }
};

// The same words of N chains, n of them from each, mixed side by side; each
// chain waits on its own multiplications, so N mixed in one loop take
// hardly longer than one.
template <size_t N>
void MixStretch(Chain* c, size_t n, bool zeros) {
    uint64_t h[N];
    for (size_t k = 0; k < N; ++k) h[k] = c[k].h;
    if (zeros) {
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < N; ++k) h[k] = MixZero(h[k]);
    } else {
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < N; ++k) h[k] = Mix(h[k], c[k].at[i]);
    }
    for (size_t k = 0; k < N; ++k) c[k].h = h[k];
}

// Points each of N chains at its next words: the stretch all of them have
// left (0 when one has ended), and whether every chain's is zeros.
// A stretch with words of its own in any chain is at most a piece long, so
// that the chains in zeros read theirs from kZeroWords.
template <size_t N>
size_t CommonStretch(Chain* c, bool& zeros) {
    for (size_t k = 0; k < N; ++k)
        if (!c[k].Refill()) return 0;
    size_t n = c[0].left;
    zeros = true;
    for (size_t k = 0; k < N; ++k) {
        n = std::min(n, c[k].left);
        zeros = zeros && c[k].InZeros();
    }
    return zeros ? n : std::min(n, kZeroPiece);
}

template <size_t N>
void Advance(Chain* c, size_t n) {
    for (size_t k = 0; k < N; ++k) c[k].Pass(n);
}

// N chains mixed side by side while each has words left, then each alone.
template <size_t N>
void MixSideBySide(Chain* c) {
    bool zeros = false;
    while (const size_t n = CommonStretch<N>(c, zeros)) {
        MixStretch<N>(c, n, zeros);
        Advance<N>(c, n);
    }
    for (size_t k = 0; k < N; ++k) c[k].MixRest();
}

// Wide mixing: 64 chains, eight to a 512-bit register. A vector multiply
// takes several times a scalar one's latency, so it pays only with many
// registers under way: 64 chains mix zeros three times as fast as eight
// chains do one at a time. Most of a state's words are zeros (its empty
// texts, free slots and score tables), and the states' zero runs mostly
// overlap; a stretch where any chain has words of its own is mixed eight
// chains at a time as above.
constexpr size_t kWideChains = kSnapshotWideChains;
// From this many chains on, mixing them wide (made up to 64) beats eight at a time.
constexpr size_t kWideFewest = 24;

#if defined(__x86_64__) && defined(__GNUC__)
constexpr size_t kWideLanes = 8;
constexpr size_t kWideRegisters = kWideChains / kWideLanes;

using Lanes = uint64_t __attribute__((vector_size(8 * kWideLanes)));

__attribute__((target("avx512f,avx512dq"))) void MixZerosWide(Chain* c, size_t n) {
    Lanes v[kWideRegisters];
    for (size_t r = 0; r < kWideRegisters; ++r)
        for (size_t k = 0; k < kWideLanes; ++k) v[r][k] = c[kWideLanes * r + k].h;
    for (size_t i = 0; i < n; ++i) {
        for (size_t r = 0; r < kWideRegisters; ++r) {
            const Lanes m = v[r] * kMul;
            v[r] = m ^ (m >> 29);
        }
    }
    for (size_t r = 0; r < kWideRegisters; ++r)
        for (size_t k = 0; k < kWideLanes; ++k) c[kWideLanes * r + k].h = v[r][k];
}

// Fewer chains than the registers hold are made up with copies of the first:
// the copies cost nothing more, as the registers wait on the multiplies.
void MixWide(std::span<Chain> chains) {
    Chain c[kWideChains];
    for (size_t k = 0; k < kWideChains; ++k) c[k] = chains[k < chains.size() ? k : 0];
    bool zeros = false;
    while (const size_t n = CommonStretch<kWideChains>(c, zeros)) {
        if (zeros) {
            MixZerosWide(c, n);
        } else {
            for (size_t g = 0; g < kWideChains; g += 8) MixStretch<8>(c + g, n, false);
        }
        Advance<kWideChains>(c, n);
    }
    for (size_t g = 0; g < kWideChains; g += 8) MixSideBySide<8>(c + g);
    for (size_t k = 0; k < chains.size(); ++k) chains[k].h = c[k].h;
}

bool WideMixingRuns() {
    static const bool canMixWide =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return canMixWide;
}
#else
bool WideMixingRuns() {
    return false;
}
void MixWide(std::span<Chain>) {}
#endif

}  // namespace

bool bbSnapshotWideMixing() {
    return WideMixingRuns();
}

void bbSnapshotHashTogether(std::span<const SnapshotHashInput> inputs, std::span<uint64_t> hashes,
                            SnapshotHashMixing mixing) {
    std::vector<Chain> chains;
    chains.reserve(inputs.size());
    for (const SnapshotHashInput& in : inputs)
        chains.push_back({in.runs_.data(), in.runs_.data() + in.runs_.size(), in.words_.data()});
    size_t next = 0;
    if (mixing == SnapshotHashMixing::Best && WideMixingRuns()) {
        while (chains.size() - next >= kWideFewest) {
            const size_t taken = std::min(kWideChains, chains.size() - next);
            MixWide({chains.data() + next, taken});
            next += taken;
        }
    }
    for (; next + 8 <= chains.size(); next += 8) MixSideBySide<8>(chains.data() + next);
    if (next + 4 <= chains.size()) MixSideBySide<4>(chains.data() + next), next += 4;
    if (next + 2 <= chains.size()) MixSideBySide<2>(chains.data() + next), next += 2;
    if (next < chains.size()) chains[next].MixRest();
    for (size_t i = 0; i < chains.size() && i < hashes.size(); ++i) hashes[i] = chains[i].h;
}
