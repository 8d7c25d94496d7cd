// contract.h: what the game sends the score server and what it answers, in
// one place both link (with keyword.h and scramble.h).
//
//   GET  kScorePath ? kGameKey NNNN kScoreKey PAYLOAD    a scrambled, token-encoded payload:
//        user id (kUserIdLength digits) { name (kNameLength) { game { version { mode {
//        then per game type: score { count { ... and the trailer kPayloadTrailer
//   POST kReplayPath ? kGameKey NNNN kUserKey USERID     a replay of at most kMaxReplayBytes
//
// The reply to a submission starts with kReplyHeader, and its pieces are
// separated by kPieceSeparator; anything else leaves the game's board alone.
// Every score is earned by handled emails of kPointsPerEmail points each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wire {

// ---- paths and query keys ----
constexpr std::string_view kScorePath = "/Scores.php";
constexpr std::string_view kReplayPath = "/Replay.php";
constexpr std::string_view kGameKey = "Game=";
constexpr std::string_view kScoreKey = "&Score=";
constexpr std::string_view kUserKey = "&User=";
constexpr int kGameDigits = 4;  // the game number in a query and a payload field

// ---- the payload ----
constexpr int kGameTypes = 3;            // score blocks Slow, Normal, Fast
constexpr int kUserIdLength = 17;        // 8-digit date, then 9 digits
constexpr int kNameLength = 13;          // padded with spaces by the game
constexpr int32_t kPointsPerEmail = 10;  // every point comes from one handled email
constexpr int32_t kMaxCount = 100000;    // emails in one game: far beyond any real game
constexpr int32_t kMaxScore = kMaxCount * kPointsPerEmail;
constexpr int kMaxNumberDigits = 7;  // digits of kMaxScore
constexpr int kModeScores = 0;       // the only mode the game sends
constexpr char kPieceSeparator = '{';
constexpr std::string_view kPayloadTrailer = "ZOLT{";
// The name a player who never entered one has; the game never submits it.
constexpr std::string_view kUnsetName = "Enter Name   ";

// ---- the reply ----
constexpr std::string_view kReplyHeader = "OnlineScores";

// ---- replays ----
constexpr size_t kMaxReplayBytes = 1u << 20;  // one uploaded replay

// ---- the verifier's fingerprint of a game (replay/fingerprint.h) ----
constexpr uint32_t kFingerprintEvery = 300;  // updates between hashes: five seconds
constexpr size_t kFingerprintMax = 128;      // hashes kept: the first 10 2/3 minutes

}  // namespace wire
