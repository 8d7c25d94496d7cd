// reply_test.cpp: board replies read back the way the game reads them.
#include "scores/reply.h"

#include <gtest/gtest.h>

#include <string>

#include "server/board_reader.h"

namespace {

using scored::BoardEntry;
using scored::Boards;
using scoredtest::ReadOnlineBoard;

constexpr int64_t kNow = 1765209600;  // 2025-12-08 16:00:00 UTC

BoardEntry Entry(const std::string& name, int score) {
    return {name, score, score / 10, kNow, "", 0};
}

// Three game types of five entries each: boards[t][k] is named "n" followed by t and k, and scores
// 1000*(t+1)-10*k. The reader puts type t+1 at places 20*(t+1) onward, so boards[1][2] is read
// back as "n12" with 1980 at place 42.
TEST(BoardReply, FillsEveryNameAndScoreTheGameReads) {
    Boards boards;
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 5; ++k) {
            boards[t].push_back(
                Entry("n" + std::to_string(t) + std::to_string(k), 1000 * (t + 1) - 10 * k));
        }
    }
    const std::string reply = scored::FormatBoardReply(boards, kNow);
    const auto board = ReadOnlineBoard(reply);
    ASSERT_TRUE(board.understood);
    EXPECT_EQ(board.pieces, 1u + 3 * scored::kPiecesPerGameType);
    for (int t = 1; t <= 3; ++t) {
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(board.names[20 * t + k], "n" + std::to_string(t - 1) + std::to_string(k));
            EXPECT_EQ(board.scores[20 * t + k], 1000 * t - 10 * k);
        }
    }
}

// Only boards[1] holds an entry, so place 40 is the one filled; the first and last places of every
// type, around it and in the empty types, must read as an empty name and 0.
TEST(BoardReply, UnusedPlacesReadAsAnEmptyNameAndZero) {
    Boards boards;
    boards[1].push_back(Entry("only", 70));
    const auto board = ReadOnlineBoard(scored::FormatBoardReply(boards, kNow));
    ASSERT_TRUE(board.understood);
    EXPECT_EQ(board.names[40], "only");
    EXPECT_EQ(board.scores[40], 70);
    for (int index : {20, 24, 41, 44, 60, 64}) {
        EXPECT_EQ(board.names[index], "") << index;
        EXPECT_EQ(board.scores[index], 0) << index;
    }
}

// The reader splits the reply at braces, so each brace in a name must come back as a space. A bar
// and a space survive as they are, and the next entry and type 3 at place 60 stay where they
// belong.
TEST(BoardReply, ABraceInANameCannotShiftTheOtherPieces) {
    Boards boards;
    boards[0] = {Entry("a{b{c{d{e{f{g", 50), Entry("h|i j", 40)};
    boards[2] = {Entry("z", 10)};
    const auto board = ReadOnlineBoard(scored::FormatBoardReply(boards, kNow));
    EXPECT_EQ(board.names[20], "a b c d e f g");
    EXPECT_EQ(board.scores[20], 50);
    EXPECT_EQ(board.names[21], "h|i j");
    EXPECT_EQ(board.scores[21], 40);
    EXPECT_EQ(board.names[60], "z");
    EXPECT_EQ(board.scores[60], 10);
}

// The third field of an entry is what the reply writes as its rank. Piece 5 is the entry's own
// date, three days before kNow, while piece 22 is the reply's date, taken from the `now` passed
// in.
TEST(BoardReply, UnreadPiecesCarryRankAndDates) {
    Boards boards;
    boards[0].push_back({"x", 10, 1, kNow - 86400 * 3, "", 0});
    const auto pieces = scoredtest::SplitAtBrace(scored::FormatBoardReply(boards, kNow));
    EXPECT_EQ(pieces[1], "1");  // the game type
    EXPECT_EQ(pieces[4], "1");  // rank
    EXPECT_EQ(pieces[5], "2025-12-05");
    EXPECT_EQ(pieces[22], "2025-12-08");  // the reply's date
}

// One cache sees every step in turn, so it must notice a changed name, score, entry count or day,
// including a step back in time. Each answer must match a reply formatted fresh.
TEST(SharedReply, IsTheFormattedReplyOfExactlyTheBoardsAndTheDayAsked) {
    Boards first;
    first[0] = {Entry("ada", 50), Entry("bo", 40)};
    Boards renamed = first;
    renamed[0][1].name = "cy";
    Boards rescored = first;
    rescored[0][0].score = 60;
    Boards longer = first;
    longer[2].push_back(Entry("di", 10));
    struct Case {
        const char* what;
        const Boards& boards;
        int64_t now;
    };
    // Each step asked after the one before, through one cache.
    const Case steps[] = {
        {"the first boards", first, kNow},        {"the same boards again", first, kNow + 60},
        {"a name changed", renamed, kNow},        {"a score changed", rescored, kNow},
        {"an entry added", longer, kNow},         {"the next day", longer, kNow + 86400},
        {"the day before", longer, kNow - 86400}, {"back to the first boards", first, kNow - 86400},
    };
    scored::SharedReply cache;
    for (const Case& step : steps) {
        EXPECT_EQ(*cache.For(step.boards, step.now),
                  scored::FormatBoardReply(step.boards, step.now))
            << step.what;
    }
}

// The boards are compared by content, not by object: an equal copy gets the very same text within
// the day. The next day gets a new one.
TEST(SharedReply, OneTextServesEveryAnswerWithTheSameBoardsOnTheSameDay) {
    Boards boards;
    boards[1] = {Entry("ada", 50)};
    scored::SharedReply cache;
    const auto first = cache.For(boards, kNow);
    const Boards copy = boards;  // equal boards from another commit
    EXPECT_EQ(cache.For(copy, kNow + 3600).get(), first.get());
    EXPECT_NE(cache.For(copy, kNow + 86400).get(), first.get());
}

// A refusal that began with the word it is given could be mistaken for a board, and the reader
// must not understand it as one.
TEST(Refusal, NeverStartsLikeABoard) {
    const std::string refusal = scored::FormatRefusal("OnlineScores");
    EXPECT_NE(refusal.substr(0, 12), "OnlineScores");
    EXPECT_FALSE(ReadOnlineBoard(refusal).understood);
}

}  // namespace
