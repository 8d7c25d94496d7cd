// Tests of the reader of the verifier's JSON answer: what a real answer
// gives, and the malformed, oversized or incomplete answers it refuses; and
// of the replay upload's query.
#include "replays/replay_verdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "replays/replay_upload.h"

namespace scored {
namespace {

// A fingerprint as the verifier prints it: the seed, then `hashes` hashes.
std::string Fingerprint(size_t hashes, const std::string& seed = "0badf00d") {
    // The result is the seed, then a colon, then comma-separated 16-digit lowercase hex hashes.
    // Hash i is 0x0123456789abcdef * (i + 1), wrapping at 64 bits. Fingerprint(0) is just the seed
    // and the colon.
    std::string text = seed + ":";
    for (size_t i = 0; i < hashes; ++i) {
        // A comma, 16 digits and the terminating NUL make 18 bytes, which fit in 24.
        char hash[24];
        std::snprintf(hash, sizeof hash, "%s%016llx", i ? "," : "",
                      0x0123456789abcdefull * (i + 1));
        text += hash;
    }
    return text;
}

// 900 updates: three hashes.
const std::string kReproduced =
    "{\"verdict\":\"reproduced\",\"score\":350,\"game_type\":2,\"updates\":900,"
    "\"user_id\":\"20261212123456789\",\"name\":\"Ada \\\"A\\\\B\\u0001\",\"fingerprint\":\"" +
    Fingerprint(3) + "\"}\n";

TEST(ReplayVerdict, ReadsAReproducedAnswerWithEscapedName) {
    VerifierVerdict v;
    std::string why;
    ASSERT_TRUE(ReadVerifierVerdict(kReproduced, v, why)) << why;
    EXPECT_TRUE(v.reproduced());
    EXPECT_EQ(v.score, 350);
    EXPECT_EQ(v.gameType, 2);
    EXPECT_EQ(v.updates, 900);
    EXPECT_EQ(v.userId, "20261212123456789");
    EXPECT_EQ(v.name, std::string("Ada \"A\\B\x01"));
    EXPECT_EQ(v.seed, 0x0badf00du);
    constexpr uint64_t kFirst = 0x0123456789abcdefull;
    EXPECT_EQ(v.fingerprint, (std::vector<uint64_t>{kFirst, kFirst * 2, kFirst * 3}));
}

// Keys the verifier adds later pass unread beside the fields the server
// credits, however long.
TEST(ReplayVerdict, ALongUnknownKeyBesideAReproducedAnswerIsIgnored) {
    const std::string notes(6000, 'f');
    const std::string answer = "{\"verdict\":\"reproduced\",\"notes\":\"" + notes +
                               "\",\"score\":350,\"game_type\":2,\"updates\":299,\"user_id\":"
                               "\"20261212123456789\",\"name\":\"Ada\",\"fingerprint\":\"" +
                               Fingerprint(0) + "\"}";
    VerifierVerdict v;
    std::string why;
    ASSERT_TRUE(ReadVerifierVerdict(answer, v, why)) << why;
    EXPECT_TRUE(v.reproduced());
    EXPECT_EQ(v.score, 350);
    EXPECT_EQ(v.userId, "20261212123456789");
    EXPECT_TRUE(v.fingerprint.empty());
}

// The fingerprint decides whose game it is: only the verifier's exact form
// is read, one hash per kFingerprintEvery updates, never more than
// kFingerprintMax; a reproduced answer without one is unreadable.
TEST(ReplayVerdict, AReproducedAnswerNeedsAFingerprintThatCoversItsGame) {
    const auto answer = [](int64_t updates, const std::string& fingerprint) {
        return "{\"verdict\":\"reproduced\",\"score\":10,\"game_type\":1,\"updates\":" +
               std::to_string(updates) + ",\"user_id\":\"20261212123456789\",\"name\":\"Ada\"" +
               (fingerprint == "none" ? "" : ",\"fingerprint\":\"" + fingerprint + "\"") + "}";
    };
    const std::string one = Fingerprint(1);
    // The number of hashes is the updates divided by kFingerprintEvery, rounded down: 900 and 1199
    // both need three, and 299 needs none. For a game of 1000 intervals, exactly kFingerprintMax
    // hashes are accepted and one more is refused.
    const int64_t longest = int64_t{kFingerprintEvery} * 1000;
    const struct {
        const char* label;
        std::string text;
        bool ok;
    } cases[] = {
        {"three hashes for 900 updates", answer(900, Fingerprint(3)), true},
        {"three hashes for 1199 updates", answer(1199, Fingerprint(3)), true},
        {"none for a game under five seconds", answer(299, Fingerprint(0)), true},
        {"the most for the longest game", answer(longest, Fingerprint(kFingerprintMax)), true},
        {"no fingerprint", answer(900, "none"), false},
        {"too few hashes", answer(900, Fingerprint(2)), false},
        {"too many hashes", answer(900, Fingerprint(4)), false},
        {"past the most", answer(longest, Fingerprint(kFingerprintMax + 1)), false},
        {"no seed", answer(300, one.substr(9)), false},
        {"short seed", answer(300, one.substr(1)), false},
        {"no colon", answer(0, "0badf00d"), false},
        {"upper case", answer(300, "0BADF00D:" + one.substr(9)), false},
        {"short hash", answer(300, one.substr(0, one.size() - 1)), false},
        {"long hash", answer(300, one + "0"), false},
        {"trailing comma", answer(300, one + ","), false},
        {"space", answer(600, one + ", " + one.substr(9)), false},
        {"not hex", answer(300, one.substr(0, 9) + std::string(16, 'g')), false},
        {"not a string",
         "{\"verdict\":\"reproduced\",\"score\":10,\"game_type\":1,"
         "\"updates\":0,\"user_id\":\"20261212123456789\",\"name\":\"Ada\","
         "\"fingerprint\":7}",
         false},
        {"no updates",
         "{\"verdict\":\"reproduced\",\"score\":10,\"game_type\":1,\"user_id\":"
         "\"20261212123456789\",\"name\":\"Ada\",\"fingerprint\":\"" +
             Fingerprint(0) + "\"}",
         false},
    };
    // Each case must give exactly the expected result, and the reason is printed on failure.
    for (const auto& c : cases) {
        VerifierVerdict v;
        std::string why;
        EXPECT_EQ(ReadVerifierVerdict(c.text, v, why), c.ok) << c.label << ": " << why;
    }
}

TEST(ReplayVerdict, ReadsDivergedAndRefusedWithTheirMessages) {
    VerifierVerdict v;
    std::string why;
    // Unknown keys are fine as long as they are scalars.
    ASSERT_TRUE(ReadVerifierVerdict(
        "{\"verdict\":\"diverged\",\"updates\":9,\"diverged_at\":61,\"extra\":true,"
        "\"message\":\"state hash differs\",\"more\":null,\"n\":-4}",
        v, why))
        << why;
    EXPECT_FALSE(v.reproduced());
    EXPECT_EQ(v.divergedAt, 61);
    EXPECT_EQ(v.message, "state hash differs");
    ASSERT_TRUE(
        ReadVerifierVerdict("{\"verdict\":\"refused\",\"message\":\"\\u00e9 build\"}", v, why))
        << why;
    EXPECT_EQ(v.message, "\xc3\xa9 build");
}

TEST(ReplayVerdict, RefusesWhatIsNoVerdict) {
    // Each limit is passed by exactly one character: a message one longer than kMaxVerdictString,
    // and leading spaces that alone fill kMaxVerdictBytes.
    const std::string longName(kMaxVerdictString + 1, 'a');
    const std::string padded = std::string(kMaxVerdictBytes, ' ') + "{\"verdict\":\"refused\"}";
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not an object", "[\"verdict\"]"},
        {"no verdict", "{\"score\":3}"},
        {"unknown verdict", "{\"verdict\":\"maybe\"}"},
        {"repeated key", "{\"verdict\":\"refused\",\"verdict\":\"reproduced\"}"},
        {"repeated score", std::string(kReproduced).insert(1, "\"score\":999999,")},
        {"nested", "{\"verdict\":\"refused\",\"x\":{\"y\":1}}"},
        {"text after", "{\"verdict\":\"refused\"} {}"},
        {"unterminated", "{\"verdict\":\"refused"},
        {"raw control", "{\"verdict\":\"refused\",\"message\":\"a\nb\"}"},
        {"lone surrogate", "{\"verdict\":\"refused\",\"message\":\"\\ud800\"}"},
        {"bad escape", "{\"verdict\":\"refused\",\"message\":\"\\q\"}"},
        {"fraction", "{\"verdict\":\"refused\",\"updates\":1.5}"},
        {"leading zero", "{\"verdict\":\"refused\",\"updates\":01}"},
        {"huge number", "{\"verdict\":\"refused\",\"updates\":12345678901234567890}"},
        {"score as text",
         "{\"verdict\":\"reproduced\",\"score\":\"9\",\"game_type\":1,\"user_id\":"
         "\"20261212123456789\",\"name\":\"a\"}"},
        {"score over int32",
         "{\"verdict\":\"reproduced\",\"score\":4294967296,\"game_type\":1,\"user_id\":"
         "\"20261212123456789\",\"name\":\"a\"}"},
        {"string too long", "{\"verdict\":\"refused\",\"message\":\"" + longName + "\"}"},
        {"too long overall", padded},
        {"trailing comma", "{\"verdict\":\"refused\",}"},
    };
    // Every refusal must also give a non-empty reason.
    for (const auto& c : cases) {
        VerifierVerdict v;
        std::string why;
        EXPECT_FALSE(ReadVerifierVerdict(c.text, v, why)) << c.label;
        EXPECT_FALSE(why.empty()) << c.label;
    }
}

TEST(ReplayVerdict, ReproducedNeedsAPlayerAGameTypeAndAScoreInRange) {
    const auto answer = [](const std::string& score, const std::string& type, const std::string& id,
                           bool withName) {
        return "{\"verdict\":\"reproduced\",\"score\":" + score + ",\"game_type\":" + type +
               ",\"user_id\":\"" + id + "\"" + (withName ? ",\"name\":\"Ada\"" : "") +
               ",\"updates\":0,\"fingerprint\":\"" + Fingerprint(0) + "\"}";
    };
    const std::string id = "20261212123456789";
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {answer("0", "1", id, true), true},
        {answer("1000000", "3", id, true), true},
        {answer("1000010", "3", id, true), false},
        {answer("-10", "1", id, true), false},
        {answer("10", "0", id, true), false},
        {answer("10", "4", id, true), false},
        {answer("10", "1", "2026121212345678", true), false},
        {answer("10", "1", "2026121212345678x", true), false},
        {answer("10", "1", id, false), false},
        {"{\"verdict\":\"reproduced\",\"game_type\":1,\"user_id\":\"" + id + "\",\"name\":\"a\"}",
         false},
    };
    for (const auto& c : cases) {
        VerifierVerdict v;
        std::string why;
        EXPECT_EQ(ReadVerifierVerdict(c.text, v, why), c.ok) << c.text << " " << why;
    }
}

// Only the exact form "Game=0512&User=" followed by 17 digits, in that order and with nothing
// after, is taken. A reordered, padded, signed or differently numbered query is refused, and ok()
// matches a non-empty userId.
TEST(ReplayUpload, TakesOnlyTheQueryTheGameSends) {
    const struct {
        const char* query;
        const char* userId;  // empty: refused
    } cases[] = {
        {"Game=0512&User=20261212123456789", "20261212123456789"},
        {"Game=0513&User=20261212123456789", ""},
        {"Game=512&User=20261212123456789", ""},
        {"Game=0512&User=2026121212345678", ""},
        {"Game=0512&User=202612121234567890", ""},
        {"Game=0512&User=2026121212345678x", ""},
        {"Game=0512&User=20261212123456789&", ""},
        {"User=20261212123456789&Game=0512", ""},
        {"Game=+512&User=20261212123456789", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const ReplayUpload u = ReadReplayUpload(c.query);
        EXPECT_EQ(u.userId, c.userId) << c.query;
        EXPECT_EQ(u.ok(), *c.userId != '\0') << c.query;
    }
}

}  // namespace
}  // namespace scored
