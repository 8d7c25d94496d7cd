// store_test.cpp: the board store on both databases (a real SQLite file and
// a real PostgreSQL), one suite.
//
// Each test gets a fresh database; boards are read back through the store
// and, for persistence, through a second store on a new opening of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scores/board_store.h"
#include "server/database_fixture.h"
#include "server/players.h"

namespace {

using scoredtest::Names;
using scoredtest::Player;

using scored::Boards;
using scored::BoardSource;
using scored::BoardStore;
using scored::Submission;

// Times in these tests are whole seconds, so kMonday + kDay is the same time of day one day later,
// and kMonday + i moves on by i seconds.
constexpr int64_t kDay = 86400;
constexpr int64_t kMonday = 1765152000;  // 2025-12-08 00:00:00 UTC

// Runs on each database through TEST_P; each test gets store_ over the fixture's fresh database
// with BoardSource::kAll, and reaches a second opening of it through Open().
class StoreTest : public scoredtest::DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skipped database or a failed setup leaves store_ null, and TearDown checks for that.
        if (IsSkipped() || HasFatalFailure()) return;
        store_ = std::make_unique<BoardStore>(database(), BoardSource::kAll);
    }
    void TearDown() override {
        // Tests that closed store_ themselves before reopening the database reach this Close a
        // second time.
        if (store_) store_->Close();
    }

    // Recording at kMonday unless told otherwise; a failed Record is a non-fatal failure, and the
    // boards are returned as Record left them so that tests can go on checking them.
    Boards Record(const Submission& s, int64_t now = kMonday) {
        Boards boards;
        EXPECT_TRUE(store_->Record(s, now, boards));
        return boards;
    }

    std::unique_ptr<BoardStore> store_;
};

// The later 80 is lower, so 120 stays with count 12 and its reachedAt stays kMonday, yet the name
// follows the newer submission; 200 then replaces the score, the count becomes 20 and reachedAt
// moves to that day.
TEST_P(StoreTest, KeepsTheBestScoreWithItsCountAndFollowsTheLatestName) {
    Record(Player("10000000000000001", "Ada          ", 120), kMonday);
    Boards boards = Record(Player("10000000000000001", "Ada L        ", 80), kMonday + kDay);
    ASSERT_EQ(boards[0].size(), 1u);
    EXPECT_EQ(boards[0][0].score, 120);
    EXPECT_EQ(boards[0][0].count, 12);
    EXPECT_EQ(boards[0][0].name, "Ada L        ");
    EXPECT_EQ(boards[0][0].reachedAt, kMonday);

    boards = Record(Player("10000000000000001", "Ada L        ", 200), kMonday + 2 * kDay);
    EXPECT_EQ(boards[0][0].score, 200);
    EXPECT_EQ(boards[0][0].count, 20);
    EXPECT_EQ(boards[0][0].reachedAt, kMonday + 2 * kDay);
}

// Slow scores 50, 300, 10, 70, 300, 20, 90 give P1 and P4 (300, in the order recorded), then P6
// 90, P3 70 and P0 50; P5 (20) and P2 (10) fall off. Only P2 has a second-type score (40), and the
// last player only a third-type one.
TEST_P(StoreTest, BoardsHoldTheTopFivePerGameTypeBestFirst) {
    const int slow[] = {50, 300, 10, 70, 300, 20, 90};
    for (int i = 0; i < 7; ++i) {
        Record(Player("2000000000000000" + std::to_string(i), "P" + std::to_string(i), slow[i],
                      i == 2 ? 40 : 0));
    }
    const Boards boards = Record(Player("30000000000000000", "Fast only", 0, 0, 10));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"P1", "P4", "P6", "P3", "P0"}));
    EXPECT_EQ(Names(boards[1]), (std::vector<std::string>{"P2"}));
    EXPECT_EQ(Names(boards[2]), (std::vector<std::string>{"Fast only"}));
}

// All three tie at kMonday, so only the order of recording ranks them: third, first, second.
// Re-sending the same 100 renames "third" without moving it, and 110 lifts "second" above both.
TEST_P(StoreTest, EqualScoresStayInTheOrderTheyWereReached) {
    Record(Player("40000000000000003", "third", 100), kMonday);
    Record(Player("40000000000000001", "first", 100), kMonday);
    Record(Player("40000000000000002", "second", 100), kMonday);
    // Sending the same best again, even under a new name, keeps the place.
    Boards boards = Record(Player("40000000000000003", "third again", 100), kMonday + kDay);
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"third again", "first", "second"}));

    boards = Record(Player("40000000000000002", "second", 110), kMonday + kDay);
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"second", "third again", "first"}));
}

// Both ties are recorded at kMonday, so "before" ranking first after the reopening cannot come
// from the time alone; the order of recording must survive in the database.
TEST_P(StoreTest, DataAndTieOrderSurviveReopening) {
    Record(Player("50000000000000001", "before", 100, 30));
    store_->Close();

    const auto again = Open();
    BoardStore reopened(*again, BoardSource::kAll);
    Boards boards;
    ASSERT_TRUE(reopened.ReadBoards(boards));
    ASSERT_EQ(boards[0].size(), 1u);
    EXPECT_EQ(boards[0][0].name, "before");
    EXPECT_EQ(boards[1][0].score, 30);

    // A tie reached after the restart still ranks after the older score.
    ASSERT_TRUE(reopened.Record(Player("50000000000000002", "after", 100), kMonday, boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"before", "after"}));
}

// Scores 100, 90 and 80 keep the names in insertion order, and the last name's `{` characters come
// back as spaces, at the bottom with 10.
TEST_P(StoreTest, StoresNamesAsValuesNeverAsSql) {
    const std::string names[] = {"x'); DROP TA", "\"; --       ", "Robert'--    "};
    for (size_t i = 0; i < 3; ++i) {
        Record(Player("6000000000000000" + std::to_string(i), names[i], 100 - 10 * int(i)));
    }
    const Boards boards = Record(Player("60000000000000009", "{brace{      ", 10));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"x'); DROP TA", "\"; --       ",
                                                          "Robert'--    ", " brace       "}));
}

// A submission whose three scores are all zero leaves every board empty.
TEST_P(StoreTest, ZeroScoresAddNoEntry) {
    const Boards boards = Record(Player("70000000000000001", "nobody", 0, 0, 0));
    for (const auto& board : boards) EXPECT_TRUE(board.empty());
}

// There are 200 submissions from four threads on one store, each with a different user and a
// single nonzero score, so exactly 200 rows must exist. Scores are 10 x (n + 1), so p199 (2000)
// through p195 lead.
TEST_P(StoreTest, ConcurrentRecordsAreAllKept) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                const int n = t * kEach + i;
                Boards boards;
                char id[18];
                // "8%016d" gives 17 characters, e.g. n = 7 gives "80000000000000007"; the 18-byte
                // buffer also holds the terminator.
                std::snprintf(id, sizeof id, "8%016d", n);
                EXPECT_TRUE(store_->Record(Player(id, "p" + std::to_string(n), 10 * (n + 1)),
                                           kMonday, boards));
            }
        });
    }
    for (auto& thread : threads) thread.join();

    Boards boards;
    ASSERT_TRUE(store_->ReadBoards(boards));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"p199", "p198", "p197", "p196", "p195"}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM scores"), kThreads * kEach);
}

// A plain model of the rules: best per user and type, latest name, ties to
// the earlier best.
struct ModelRow {
    std::string userId, name;
    int score;
    // A global counter taken when a row is added or improved: a smaller order means an earlier
    // best, which wins a tie.
    int order;
};

// Sorts by score descending, then by order ascending, and returns the names of at most the first
// five rows.
std::vector<std::string> ModelTopFive(const std::vector<ModelRow>& rows) {
    std::vector<ModelRow> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const ModelRow& a, const ModelRow& b) {
        return a.score != b.score ? a.score > b.score : a.order < b.order;
    });
    std::vector<std::string> names;
    for (size_t i = 0; i < sorted.size() && i < 5; ++i) names.push_back(sorted[i].name);
    return names;
}

// There are 600 random submissions from 40 users, at kMonday + i seconds. Scores are multiples of
// 10 below 200, 50 and 500 per type, and the in-memory model is compared with each answer. The
// model is then compared with a reopened database on score, count and reachedAt.
TEST_P(StoreTest, BoardsInMemoryMatchTheRulesAndTheDatabaseOverManySubmissions) {
    std::array<std::vector<ModelRow>, 3> model;
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        // A 32-bit linear congruential step, wrapping through uint32_t overflow; the shift drops
        // the low bits, whose cycles are short in a power-of-two modulus.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    int order = 0;
    for (int i = 0; i < 600; ++i) {
        // Few users and few distinct scores: many ties, many improvements.
        const std::string id = "9000000000000" + std::to_string(1000 + next(40));
        const std::string name = "n" + std::to_string(next(1000));
        const Submission s = Player(id, name, 10 * next(20), 10 * next(5), 10 * next(50));
        Boards boards;
        ASSERT_TRUE(store_->Record(s, kMonday + i, boards));
        for (int t = 0; t < 3; ++t) {
            auto& rows = model[t];
            for (auto& row : rows) {
                // Renaming happens before the zero-score check, so a type in which this submission
                // scores nothing still takes the new name.
                if (row.userId == id) row.name = name;
            }
            const int score = s.bests[t].score;
            if (score <= 0) continue;
            auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const ModelRow& r) { return r.userId == id; });
            if (row == rows.end()) {
                rows.push_back({id, name, score, ++order});
            } else if (score > row->score) {
                row->score = score;
                row->order = ++order;
            }
            ASSERT_EQ(Names(boards[t]), ModelTopFive(rows)) << "submission " << i << " type " << t;
        }
    }
    // Boards read before closing are the reference that the reopened store must reproduce position
    // by position.
    Boards before;
    ASSERT_TRUE(store_->ReadBoards(before));
    store_->Close();
    const auto again = Open();
    BoardStore reopened(*again, BoardSource::kAll);
    Boards after;
    ASSERT_TRUE(reopened.ReadBoards(after));
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(Names(after[t]), Names(before[t])) << t;
        for (size_t k = 0; k < after[t].size(); ++k) {
            EXPECT_EQ(after[t][k].score, before[t][k].score);
            EXPECT_EQ(after[t][k].count, before[t][k].count);
            EXPECT_EQ(after[t][k].reachedAt, before[t][k].reachedAt);
        }
    }
}

// Exec gets the refusing trigger in SQLite's syntax and in PostgreSQL's PL/pgSQL. It refuses only
// the third-type row of user ...002, so the first-type row of the same submission has already been
// written when the failure comes.
TEST_P(StoreTest, AFailedCommitAnswersWithoutBoardsAndKeepsNothingOfTheSubmission) {
    Record(Player("11000000000000001", "first", 100));
    // The fast-type row of this user is refused: the commit fails after the
    // slow-type row of the same submission was already written.
    Exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON scores"
        " WHEN NEW.user_id = '11000000000000002' AND NEW.game_type = 3"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END",
        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN"
        " IF NEW.user_id = '11000000000000002' AND NEW.game_type = 3 THEN"
        " RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql;"
        "CREATE TRIGGER refuse BEFORE INSERT ON scores FOR EACH ROW EXECUTE FUNCTION refuse()");
    Boards boards;
    EXPECT_FALSE(
        store_->Record(Player("11000000000000002", "broken", 500, 0, 70), kMonday, boards));
    // `stored` starts true, so the expectation only passes if the callback ran and wrote false.
    bool called = false, stored = true;
    std::mutex mutex;
    std::condition_variable done;
    ASSERT_TRUE(store_->Submit(Player("11000000000000002", "broken", 600, 0, 80), kMonday,
                               [&](bool ok, const Boards&) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   called = true;
                                   stored = ok;
                                   done.notify_all();
                               }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate guards against spurious wakeups and against a callback that ran before
        // this wait began.
        done.wait(lock, [&] { return called; });
        EXPECT_FALSE(stored);
    }
    // "broken" is missing from the first board despite 500 and 600, and the third board stays
    // empty, so neither attempt kept any row; failedWrites counts both the Record and the Submit.
    boards = Record(Player("11000000000000003", "after", 50));
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"first", "after"}));
    EXPECT_TRUE(boards[2].empty());
    EXPECT_EQ(store_->counters().failedWrites, 2u);
}

// Instantiates every TEST_P above once per database.
QV_ON_BOTH_DATABASES(StoreTest);

}  // namespace
