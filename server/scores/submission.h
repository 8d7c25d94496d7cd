// submission.h: decoding and checking one score submission.
//
// A submission arrives as the query "Game=NNNN&Score=VALUE", where VALUE is
// the game's scrambled payload with its special characters written as
// five-character tokens ("&" as "*!A!*", ..., the space as "*!U!*"). Decoding
// undoes the tokens, unscrambles with the game's table and reads the payload
// by its fixed layout:
//
//   user id (17 digits) "{" name (13 characters) "{" game "{" version "{"
//   mode "{" then per game type: best score "{" its count "{" then "ZOLT{"
//
// where game, version and mode are four digits each. Anything the game itself
// would never send is refused with a short reason; nothing is stored for a
// refused submission. The name may contain "{", so it is cut by its length,
// never split at "{".
//
//   Verdict v = DecodeSubmission(query, table);
//   if (!v.ok()) refuse(v.refusal); else store(v.submission);
//
// Depends on qv_wire (the table and the unscrambling shared with the game).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/contract.h"
#include "wire/keyword.h"
#include "wire/scramble.h"

namespace scored {

// The layout is the wire contract's (wire/contract.h).
using wire::kGameTypes;
using wire::kMaxCount;
using wire::kMaxNumberDigits;
using wire::kMaxScore;
using wire::kNameLength;
using wire::kPointsPerEmail;
using wire::kUnsetName;
using wire::kUserIdLength;
constexpr int kExpectedGameNumber = kQuorvaneGameNumber;  // the only game this server keeps

// The longest payload the layout allows, and its longest token-encoded form
// (every character a five-character token).
constexpr size_t kMaxPayloadLength =
    kUserIdLength + 1 + kNameLength + 1 + 3 * (4 + 1) + kGameTypes * 2 * (kMaxNumberDigits + 1) + 5;
constexpr size_t kMaxEncodedLength = kMaxPayloadLength * 5;

struct Best {
    int32_t score = 0;
    int32_t count = 0;
};

struct Submission {
    std::string userId;  // 17 digits
    std::string name;    // 13 characters, cleaned by CleanName
    int32_t version = 0;
    std::array<Best, kGameTypes> bests{};  // index 0 is game type 1
};

// Why a submission is not stored: the first fault of its decoding, or the
// store's answer. RefusalText gives the words the reply, the log and the
// metrics' label use.
enum class Refusal : uint8_t {
    kNone,
    kNoGame,
    kWrongGame,
    kNoScore,
    kPayloadTooLong,
    kBadTokenEncoding,
    kBadUserId,
    kBadName,
    kBadGameNumber,
    kBadVersion,
    kBadMode,
    kUnsupportedMode,
    kBadScore,
    kBadCount,
    kScoreDoesNotMatchCount,
    kBadTrailer,
    kNoName,
    kStoreBusy,   // the store's queue is full or closed
    kNotStored,   // its commit failed
    kCopiedGame,  // an uploaded replay's game is credited to another player
    kCount,       // the number of reasons, not one
};
std::string_view RefusalText(Refusal refusal);

// The outcome of decoding: a submission, or the reason it was refused.
struct Verdict {
    Submission submission;
    Refusal refusal = Refusal::kNone;
    bool ok() const { return refusal == Refusal::kNone; }
};

// The character a token letter stands for, or 0 for a letter that is no token.
char TokenCharacter(char letter);

// Undoes the token encoding. Empty when the text holds a character the game
// would have written as a token, or one outside the scrambled range 33..123.
std::optional<std::string> DecodeTokens(std::string_view encoded);

// Reads an unscrambled payload by its layout and checks every field.
Verdict ParsePayload(std::string_view payload);

// The whole path from the raw query text to a checked submission.
Verdict DecodeSubmission(std::string_view query, const ScrambleTable& table);

// A name safe to store and to send: "{" (the reply's separator) and every
// character outside printable ASCII become a space.
std::string CleanName(std::string_view name);

}  // namespace scored
