// snapshot.h: the state of a game in progress: every framework and game
// global the simulation reads, as one list, with its encoding and its hash.
//
// A recorded game starts from a snapshot (bbSnapshotTake) and is checked
// against hashes of the same list (bbSnapshotHash) as it goes on. The list is
// the single place that says what the state is; a test compares it with the
// globals the framework and game libraries define, so a new global that is
// neither listed nor explicitly left out fails the build's tests.
//
// Encoding: each entry in list order. Number arrays as runs of zero and
// non-zero 32-bit words, draw lists as their part in use, texts as a length
// and UTF-16 units, the image and sound banks as a bitmap of filled slots
// (which come from the data folder, so are compared, never written).
// Failure: bbSnapshotRestore refuses a snapshot that does not match this
// build's list exactly, with a message, before writing anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class SnapshotKind { Numbers, DrawList, Text, Texts, Images, Sounds };

struct SnapshotEntry {
    const char* name;  // the global's name as the linker sees it
    SnapshotKind kind;
    void* data;
    size_t count;                   // bytes (Numbers, DrawList), texts or slots
    const int32_t* used = nullptr;  // DrawList: records in use
    bool everyCheckpoint = true;    // false: hashed only at the last checkpoint
};

// The list, in encoding order.
std::span<const SnapshotEntry> bbSnapshotEntries();
// Globals of the framework and game libraries that are deliberately not state,
// each with the reason (constant tables, scratch values, configuration).
struct SnapshotExclusion {
    const char* name;
    const char* reason;
};
std::span<const SnapshotExclusion> bbSnapshotExclusions();

// Identifies the list itself (names, kinds, sizes): two builds whose lists
// differ cannot share replays.
uint64_t bbSnapshotLayout();

std::vector<uint8_t> bbSnapshotTake();
// Writes the snapshot over the globals; an error message, or "" when done.
// Nothing is written unless the whole snapshot checks out.
std::string bbSnapshotRestore(std::span<const uint8_t> bytes);

// Hash of the state: `final` includes the entries hashed only at the end.
uint64_t bbSnapshotHash(bool final);

// How bbSnapshotHashTogether mixes: Best mixes kSnapshotWideChains states at
// once where the processor has 512-bit integer multiplies (the same hashes,
// about a third of the time); Portable never does.
enum class SnapshotHashMixing { Best, Portable };
constexpr size_t kSnapshotWideChains = 64;
// Whether Best mixes wide on this processor.
bool bbSnapshotWideMixing();

// What bbSnapshotHash reads of the state, kept, so that the hashes of several
// states can be worked out side by side: each hash is one chain of
// multiplications, and eight chains mixed at once take hardly longer than one.
// Taking keeps about 50 KB; its storage is reused.
class SnapshotHashInput {
  public:
    // The state now, as bbSnapshotHash(final) would read it.
    void Take(bool final);
    // What the taken state keeps of its own (its zeros are not kept).
    size_t KeptBytes() const { return words_.size() * sizeof(uint64_t); }
    // The room it holds for the next take.
    size_t HeldBytes() const {
        return words_.capacity() * sizeof(uint64_t) + runs_.capacity() * sizeof(Run);
    }

    struct Run {
        size_t begin;  // in words_ (not for zeros)
        size_t count;  // words
        bool zeros;
    };

  private:
    struct Keeper;
    friend void bbSnapshotHashTogether(std::span<const SnapshotHashInput>, std::span<uint64_t>,
                                       SnapshotHashMixing);
    std::vector<uint64_t> words_;
    std::vector<Run> runs_;
};
// bbSnapshotHash of each kept state, in order, into `hashes`.
void bbSnapshotHashTogether(std::span<const SnapshotHashInput> inputs, std::span<uint64_t> hashes,
                            SnapshotHashMixing mixing = SnapshotHashMixing::Best);

// A fast 64-bit hash of bytes, continuing from `seed`.
uint64_t bbHashBytes(const void* data, size_t size, uint64_t seed);
