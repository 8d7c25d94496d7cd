// moderation_postgres_test.cpp: the web page's boards, replay links and
// moderation on a real PostgreSQL written by the real store and replay queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scores/board_store.h"
#include "scores/board_view.h"
#include "server/pg_fixture.h"
#include "replays/replay_queue.h"

namespace {

using scoredtest::LocalPostgres;

constexpr int64_t kMonday = 1765152000;  // 2025-12-08 00:00:00 UTC
constexpr const char* kAda = "20251208000000001";
constexpr const char* kCheater = "20251208000000666";

// Builds a submission whose three bests pair each score with a tenth of it by integer division:
// slow 500 gives {500, 50} and fast 700 gives {700, 70}, while the middle pair stays at zero.
scored::Submission Player(const std::string& userId, const std::string& name, int slow,
                          int fast = 0) {
    scored::Submission s;
    s.userId = userId;
    s.name = name;
    s.version = 1;
    s.bests = {{{slow, slow / 10}, {0, 0}, {fast, fast / 10}}};
    return s;
}

std::vector<std::string> Names(const std::vector<scored::PageEntry>& board) {
    std::vector<std::string> names;
    for (const auto& entry : board) names.push_back(entry.name);
    return names;
}

// One PostgreSQL database is shared in order: the store records two players, the view reads the
// page, the queue verifies the cheater's Slow score, then hiding and deleting are checked on what
// that left behind.
TEST(ModerationPostgres, PageRepliesLinksAndModerationWorkOnPostgres) {
    if (!LocalPostgres::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    LocalPostgres pg;
    ASSERT_TRUE(pg.Start());
    const std::string uri = pg.CreateDatabase("moderation");
    ASSERT_FALSE(uri.empty());
    std::string error;
    const auto store = scored::OpenBoardStore(uri, error);
    ASSERT_TRUE(store) << error;
    scored::Boards after;
    ASSERT_TRUE(store->Record(Player(kAda, "Ada", 500), kMonday, after));
    ASSERT_TRUE(store->Record(Player(kCheater, "Cheater", 99990, 700), kMonday, after));
    const auto view = scored::OpenBoardView(uri, false, error);
    ASSERT_TRUE(view) << error;

    // Before any replay queue exists: plain boards, no replay.
    scored::PageBoards boards;
    ASSERT_TRUE(view->ReadPage(boards, error)) << error;
    // Cheater leads the first board because 99990 beats Ada's 500, and nothing is verified yet.
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"Cheater", "Ada"}));
    EXPECT_FALSE(boards[0][0].verified);
    // Starts true so the check proves ReadReplay clears it: a missing replay is a successful read
    // with found set to false.
    bool found = true;
    std::string bytes;
    ASSERT_TRUE(view->ReadReplay(1, bytes, found, error)) << error;
    EXPECT_FALSE(found);

    const auto queue = scored::OpenReplayQueue(uri, error);
    ASSERT_TRUE(queue) << error;
    int64_t id = 0;
    // The explicit length 17 keeps the zero byte and the text after it, which a plain C string
    // would cut off; the round trip below checks that the bytes come back whole.
    ASSERT_TRUE(queue->Enqueue(kCheater, std::string("bytes\0with a zero", 17), 1000, id, error))
        << error;
    scored::ReplayJob job;
    ASSERT_EQ(queue->Claim(60000, job, error), scored::ClaimResult::kClaimed) << error;
    scored::ReplayOutcome outcome;
    outcome.verified = true;
    outcome.reason = "reproduced";
    outcome.userId = kCheater;
    outcome.name = "Cheater";
    outcome.gameType = 1;
    outcome.score = 99990;
    // The outcome names game type 1 and the same 99990 the store recorded, so it proves the
    // cheater's first-board entry.
    ASSERT_TRUE(queue->Finish(job, outcome, error)) << error;

    ASSERT_TRUE(view->ReadPage(boards, error)) << error;
    EXPECT_TRUE(boards[0][0].verified);
    EXPECT_EQ(boards[0][0].replayLink, "/replays/" + std::to_string(id) + ".qvr");
    EXPECT_FALSE(boards[0][1].verified);
    EXPECT_FALSE(boards[2][0].verified);  // the Fast score is not proved
    ASSERT_TRUE(view->ReadReplay(id, bytes, found, error)) << error;
    ASSERT_TRUE(found);
    EXPECT_EQ(bytes, std::string("bytes\0with a zero", 17));

    bool changed = false;
    // The first hide reports a change; repeating it at the end reports none, though both calls
    // succeed.
    ASSERT_TRUE(view->SetHidden(kCheater, true, "tester", kMonday, changed, error)) << error;
    EXPECT_TRUE(changed);
    ASSERT_TRUE(view->ReadReplay(id, bytes, found, error)) << error;
    EXPECT_FALSE(found);
    ASSERT_TRUE(view->ReadPage(boards, error)) << error;
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"Ada"}));
    // The game's next reply leaves the hidden player out too.
    ASSERT_TRUE(store->Record(Player("20251208000000002", "Bo", 10), kMonday, after));
    // Bo's 10 joins Ada's 500 and the hidden cheater is left out, so the reply's first board holds
    // two names with Ada on top.
    ASSERT_EQ(after[0].size(), 2u);
    EXPECT_EQ(after[0][0].name, "Ada");

    std::vector<scored::UserEntry> entries;
    bool hidden = false;
    // A hidden user's own listing still returns both entries, the 99990 first, and flags the user
    // as hidden.
    ASSERT_TRUE(view->UserEntries(kCheater, entries, hidden, error)) << error;
    EXPECT_TRUE(hidden);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].score, 99990);
    bool existed = false;
    // Game type 3 names the Fast board; the second delete still succeeds but reports that no entry
    // existed.
    ASSERT_TRUE(view->DeleteEntry(kCheater, 3, "tester", kMonday, existed, error)) << error;
    EXPECT_TRUE(existed);
    ASSERT_TRUE(view->DeleteEntry(kCheater, 3, "tester", kMonday, existed, error)) << error;
    EXPECT_FALSE(existed);
    ASSERT_TRUE(view->SetHidden(kCheater, true, "tester", kMonday, changed, error)) << error;
    EXPECT_FALSE(changed);
    store->Close();
}

}  // namespace
