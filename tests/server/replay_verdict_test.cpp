// Tests of the reader of the verifier's JSON answer: what a real answer
// gives, and the malformed, oversized or incomplete answers it refuses; and
// of the replay upload's query.
#include "replays/replay_verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "replays/replay_upload.h"

namespace scored {
namespace {

constexpr const char* kReproduced =
    "{\"verdict\":\"reproduced\",\"score\":350,\"game_type\":2,\"updates\":18000,"
    "\"user_id\":\"20261212123456789\",\"name\":\"Ada \\\"A\\\\B\\u0001\"}\n";

TEST(ReplayVerdict, ReadsAReproducedAnswerWithEscapedName) {
    VerifierVerdict v;
    std::string why;
    ASSERT_TRUE(ReadVerifierVerdict(kReproduced, v, why)) << why;
    EXPECT_TRUE(v.reproduced());
    EXPECT_EQ(v.score, 350);
    EXPECT_EQ(v.gameType, 2);
    EXPECT_EQ(v.updates, 18000);
    EXPECT_EQ(v.userId, "20261212123456789");
    EXPECT_EQ(v.name, std::string("Ada \"A\\B\x01"));
}

// Keys the verifier adds later (a trajectory fingerprint of a few thousand
// characters) pass unread beside the fields the server credits.
TEST(ReplayVerdict, ALongUnknownKeyBesideAReproducedAnswerIsIgnored) {
    const std::string fingerprint(6000, 'f');
    const std::string answer =
        "{\"verdict\":\"reproduced\",\"fingerprint\":\"" + fingerprint +
        "\",\"score\":350,\"game_type\":2,\"user_id\":\"20261212123456789\",\"name\":\"Ada\"}";
    VerifierVerdict v;
    std::string why;
    ASSERT_TRUE(ReadVerifierVerdict(answer, v, why)) << why;
    EXPECT_TRUE(v.reproduced());
    EXPECT_EQ(v.score, 350);
    EXPECT_EQ(v.userId, "20261212123456789");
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
               ",\"user_id\":\"" + id + "\"" + (withName ? ",\"name\":\"Ada\"" : "") + "}";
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
