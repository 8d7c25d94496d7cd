// moderation_test.cpp: the web page's long boards and the operator's
// commands on both databases (one suite), written by the real store.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ops/admin.h"
#include "replays/replay_queue.h"
#include "scores/board_store.h"
#include "scores/board_view.h"
#include "server/database_fixture.h"
#include "server/players.h"

namespace {

using scoredtest::Names;
using scoredtest::Player;

using scored::AdminCommand;
using scored::PageBoards;
using scored::Submission;

constexpr int64_t kMonday = 1765152000;  // 2025-12-08 00:00:00 UTC
constexpr const char* kCheater = "20251208000000666";

// Builds a 17-digit id from the fixed eight-digit prefix and n zero-padded to nine digits, so
// UserId(5) is "20251208000000005".
std::string UserId(int n) {
    std::string digits = std::to_string(n);
    return "20251208" + std::string(9 - digits.size(), '0') + digits;
}

// The words after "admin" as the command line reads them.
std::optional<AdminCommand> ParseAdmin(std::vector<std::string> words, std::string& error) {
    // Puts the program word first so argc and argv look like a real command line; argc counts it
    // but not the closing null pointer.
    words.insert(words.begin(), "admin");
    std::vector<char*> argv;
    // The pointers point into this by-value copy of words, which outlives the parse call.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return scored::ParseAdminCommand(static_cast<int>(words.size()), argv.data(), error);
}

// Runs each test against a database the base fixture opens, seeded with Ada, the cheater and Bo;
// the store writes, and the view reads and moderates the same database.
class ModerationTest : public scoredtest::DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Stops here when the base fixture skipped the test or already failed, so no store is
        // built on a missing database.
        if (IsSkipped() || HasFatalFailure()) return;
        store_ = std::make_unique<scored::BoardStore>(database(), scored::BoardSource::kAll);
        Record(Player(UserId(1), "Ada", 500, 300));
        Record(Player(kCheater, "Cheater", 99990, 0, 77770));
        Record(Player(UserId(2), "Bo", 400, 0, 100));
        // The seeded rows are flushed before the view opens, just as each test flushes after
        // recording and before reading the page.
        ASSERT_TRUE(store_->Flush());
        view_ = std::make_unique<scored::BoardView>(database(), scored::BoardSource::kAll);
    }
    void TearDown() override {
        // The view goes first, then the store is closed, but only when SetUp got far enough to
        // create it.
        view_.reset();
        if (store_) store_->Close();
    }
    // A failed ASSERT inside this void helper only returns from the helper; the test itself
    // continues.
    void Record(const Submission& s, int64_t now = kMonday) {
        scored::Boards boards;
        ASSERT_TRUE(store_->Record(s, now, boards));
    }
    PageBoards Page() {
        PageBoards boards;
        std::string error;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function and
        // this one returns the boards.
        EXPECT_TRUE(view_->ReadPage(boards, error)) << error;
        return boards;
    }
    // Rows of the moderation log as "action user type by", oldest first.
    std::vector<std::string> Log() {
        // The first statement uses SQLite's IFNULL and rowid, the second PostgreSQL's COALESCE
        // with a text cast and ctid; a row without a game type shows '-', as in "hide <id> -
        // tester".
        return Column(
            "SELECT action || ' ' || user_id || ' ' || IFNULL(game_type, '-') || ' ' || done_by"
            " FROM moderation_log ORDER BY rowid",
            "SELECT action || ' ' || user_id || ' ' || COALESCE(game_type::text, '-') || ' ' ||"
            " done_by FROM moderation_log ORDER BY ctid");
    }
    // Runs an admin command line (the words after "admin") against the view.
    int Admin(const std::vector<std::string>& words, std::string& out) {
        std::string error;
        const auto command = ParseAdmin(words, error);
        EXPECT_TRUE(command) << error;
        // The parse failure is already recorded as a test failure; -1 keeps it apart from the
        // command's own statuses such as 0 and 3.
        if (!command) return -1;
        char* buffer = nullptr;
        size_t size = 0;
        // open_memstream gathers both the output and the error stream into one growing buffer, so
        // the checks see whatever the command printed.
        FILE* stream = open_memstream(&buffer, &size);
        const int status =
            scored::RunAdminCommand(*command, *view_, "tester", kMonday, stream, stream);
        // buffer and size are only final once the stream is closed; the text is then copied out
        // and the buffer released with free, as open_memstream requires.
        std::fclose(stream);
        out.assign(buffer, size);
        std::free(buffer);
        return status;
    }

    std::unique_ptr<scored::BoardStore> store_;
    std::unique_ptr<scored::BoardView> view_;
};

TEST_P(ModerationTest, PageBoardsRunToAHundredBestFirst) {
    // 130 players get Fast scores 1010 to 1139; with the cheater's 77770 on top the board stops at
    // kPageBoardSize, 100 entries, so index 1 is p139, index 99 is p139 minus 98, p41, and Bo's
    // 100 and p10 to p40 fall off.
    for (int i = 10; i < 140; ++i)
        Record(Player(UserId(i), "p" + std::to_string(i), 0, 0, 1000 + i));
    ASSERT_TRUE(store_->Flush());
    const PageBoards boards = Page();
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"Cheater", "Ada", "Bo"}));
    EXPECT_EQ(Names(boards[1]), (std::vector<std::string>{"Ada"}));
    ASSERT_EQ(boards[2].size(), size_t(scored::kPageBoardSize));
    EXPECT_EQ(boards[2][0].name, "Cheater");
    EXPECT_EQ(boards[2][1].name, "p139");
    EXPECT_EQ(boards[2][99].name, "p41");
    // Ada's Slow entry keeps her score, a count of 50 and the time it was recorded.
    EXPECT_EQ(boards[0][1].score, 500);
    EXPECT_EQ(boards[0][1].count, 50);
    EXPECT_EQ(boards[0][1].reachedAt, kMonday);
}

TEST_P(ModerationTest, HidingTakesAUserOffEveryBoardAndShowingBringsItBack) {
    std::string out;
    EXPECT_EQ(Admin({"hide", kCheater}, out), 0) << out;
    // Status 0 comes with one confirmation line naming the operator passed to RunAdminCommand.
    EXPECT_EQ(out, std::string("user ") + kCheater + " is now hidden on every board (by tester)\n");
    PageBoards boards = Page();
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"Ada", "Bo"}));
    // The Fast board loses the cheater's lead and keeps only Bo.
    EXPECT_EQ(Names(boards[2]), (std::vector<std::string>{"Bo"}));
    // The game's next reply leaves the hidden player out too.
    scored::Boards reply;
    ASSERT_TRUE(store_->Record(Player(UserId(3), "Cy", 10), kMonday, reply));
    // Cy's 10 ranks after Ada's 500 and Bo's 400.
    EXPECT_EQ(Names(reply[0]), (std::vector<std::string>{"Ada", "Bo", "Cy"}));

    EXPECT_EQ(Admin({"hide", kCheater}, out), 3);  // already hidden: nothing to do
    EXPECT_EQ(Admin({"list", kCheater}, out), 0);
    // The listing reports hidden users too, with a count of their entries.
    EXPECT_NE(out.find("user " + std::string(kCheater) + ": hidden, 2 entries"), std::string::npos)
        << out;
    // A listing row carries rank, board, name, score, count and day; the count shown here is 9999
    // for the score 99990.
    EXPECT_NE(out.find("1    Slow   Cheater          99990    9999 2025-12-08"), std::string::npos)
        << out;

    // A hidden user's later submissions are still kept, unseen.
    Record(Player(kCheater, "Cheater", 0, 88880));
    ASSERT_TRUE(store_->Flush());
    // The new Normal score 88880 is stored, yet the page's Normal board still shows Ada alone.
    EXPECT_EQ(Names(Page()[1]), (std::vector<std::string>{"Ada"}));

    EXPECT_EQ(Admin({"show", kCheater}, out), 0) << out;
    boards = Page();
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"Cheater", "Ada", "Bo", "Cy"}));
    // Showing again brings back every board at once, including the Normal 88880 submitted while
    // hidden, now above Ada's 300.
    EXPECT_EQ(Names(boards[1]), (std::vector<std::string>{"Cheater", "Ada"}));
    EXPECT_EQ(Admin({"show", kCheater}, out), 3);
    // Only the two changes are logged, with '-' for the missing game type; the refused second hide
    // and show add no row.
    EXPECT_EQ(Log(), (std::vector<std::string>{std::string("hide ") + kCheater + " - tester",
                                               std::string("show ") + kCheater + " - tester"}));
}

TEST_P(ModerationTest, DeletingRemovesOneEntryOnly) {
    std::string out;
    // target() hands the command the fixture's own database, exercising the --db option ahead of
    // the verb.
    EXPECT_EQ(Admin({"--db", target(), "delete", kCheater, "3"}, out), 0) << out;
    EXPECT_EQ(out, std::string("deleted the entry of user ") + kCheater +
                       " on the Fast board (by tester)\n");
    const PageBoards boards = Page();
    // Deleting the Fast entry leaves the cheater's Slow entry where it was.
    EXPECT_EQ(Names(boards[0]), (std::vector<std::string>{"Cheater", "Ada", "Bo"}));
    EXPECT_EQ(Names(boards[2]), (std::vector<std::string>{"Bo"}));
    EXPECT_EQ(Admin({"delete", kCheater, "3"}, out), 3);
    // Refusals carry the program's prefix, and status 3 marks that nothing was changed.
    EXPECT_EQ(out, std::string("quorvane-scored admin: user ") + kCheater +
                       " has no entry on the Fast board\n");
    EXPECT_EQ(Admin({"list", UserId(5)}, out), 0);
    // Listing an unknown user succeeds with zero entries, unlike hide and delete, which refuse
    // such a user.
    EXPECT_EQ(out, "user " + UserId(5) + ": shown, 0 entries\n");
    // The delete row records its game type, 3, and the refused second delete adds nothing.
    EXPECT_EQ(Log(), (std::vector<std::string>{std::string("delete ") + kCheater + " 3 tester"}));
}

TEST_P(ModerationTest, NamesInTheListingCannotForgeLinesOrDriveTheTerminal) {
    // Written straight into the database: the store itself cleans names.
    Exec(
        "INSERT INTO scores VALUES ('20251208000000007', 1, "
        "'a' || char(10) || 'b' || char(27) || '[2J<c>', 10, 1, 0, 99, 0)",
        "INSERT INTO scores VALUES ('20251208000000007', 1, "
        "'a' || chr(10) || 'b' || chr(27) || '[2J<c>', 10, 1, 0, 99, 0)");
    // The stored name holds a newline and an escape character, put in with SQLite's char() or
    // PostgreSQL's chr(); the listing shows each as '?', so the row stays on one line and sends no
    // escape to the terminal.
    std::string out;
    EXPECT_EQ(Admin({"list", UserId(7)}, out), 0);
    EXPECT_NE(out.find(" a?b?[2J<c> "), std::string::npos) << out;
}

// A replay verified through the real replay queue marks the entry its score
// proves and downloads from the page; a hidden player's replay does not.
TEST_P(ModerationTest, VerifiedEntriesLinkTheirReplayUnlessHidden) {
    std::string error;
    bool found = true;
    std::string bytes;
    ASSERT_TRUE(view_->ReadReplay(1, bytes, found, error)) << error;
    EXPECT_FALSE(found);  // no replay yet

    const auto queue = std::make_unique<scored::ReplayQueue>(database());
    int64_t id = 0;
    constexpr char kBytes[] = "replay\0of the\xff cheater";  // a zero and a byte beyond ASCII
    // sizeof counts the terminating zero the literal adds, so subtracting one keeps the embedded
    // zero and the 0xff byte but drops the terminator.
    const std::string cheaterBytes(kBytes, sizeof kBytes - 1);
    ASSERT_TRUE(queue->Enqueue(kCheater, cheaterBytes, 1000, id, error)) << error;
    scored::ReplayJob job;
    ASSERT_EQ(queue->Claim(60000, job, error), scored::ClaimResult::kClaimed) << error;
    scored::ReplayOutcome outcome;
    outcome.verified = true;
    outcome.reason = "reproduced";
    outcome.userId = kCheater;
    outcome.name = "Cheater";
    outcome.gameType = 1;
    outcome.score = 99990;
    // Type 1 at 99990 matches the cheater's Slow entry, which becomes verified with a link to this
    // job's id.
    ASSERT_TRUE(queue->Finish(job, outcome, error)) << error;
    // Ada's replay proves 100 of her 500: her entry stays unproved.
    int64_t adaId = 0;
    ASSERT_TRUE(queue->Enqueue(UserId(1), "replay of Ada", 2000, adaId, error)) << error;
    ASSERT_EQ(queue->Claim(60000, job, error), scored::ClaimResult::kClaimed) << error;
    outcome.userId = UserId(1);
    outcome.name = "Ada";
    // The outcome is reused, so it still says game type 1 and verified; only the user, name and
    // score change.
    outcome.score = 100;
    ASSERT_TRUE(queue->Finish(job, outcome, error)) << error;

    const PageBoards boards = Page();
    ASSERT_EQ(boards[0][0].name, "Cheater");
    EXPECT_TRUE(boards[0][0].verified);
    EXPECT_EQ(boards[0][0].replayLink, "/replays/" + std::to_string(id) + ".qvr");
    EXPECT_FALSE(boards[0][1].verified);  // Ada: her replay proves less
    EXPECT_EQ(boards[0][1].replayLink, "");
    EXPECT_FALSE(boards[2][0].verified);  // the cheater's Fast score is not proved
    ASSERT_TRUE(view_->ReadReplay(id, bytes, found, error)) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(bytes, cheaterBytes);
    // No job was enqueued after adaId, so adaId plus one names no replay.
    ASSERT_TRUE(view_->ReadReplay(adaId + 1, bytes, found, error));  // no such replay
    EXPECT_FALSE(found);

    std::string out;
    ASSERT_EQ(Admin({"hide", kCheater}, out), 0);
    ASSERT_TRUE(view_->ReadReplay(id, bytes, found, error)) << error;
    // Hiding makes the cheater's replay read as not found.
    EXPECT_FALSE(found);
}

TEST(AdminCommand, ReadsTheCommandsAndRefusesEverythingElse) {
    const std::string id = "20251208000000001";
    // Each case gives the words, whether they parse, and the action, game type and database
    // expected when they do.
    const struct {
        std::vector<std::string> words;
        bool ok;
        AdminCommand::Action action;
        int type;
        std::string database;
    } cases[] = {
        {{"list", id}, true, AdminCommand::Action::kList, 0, ""},
        {{"hide", id, "--db", "x.db"}, true, AdminCommand::Action::kHide, 0, "x.db"},
        {{"--db=postgresql:///q", "show", id},
         true,
         AdminCommand::Action::kShow,
         0,
         "postgresql:///q"},
        {{"delete", id, "2"}, true, AdminCommand::Action::kDelete, 2, ""},
        {{}, false, {}, 0, ""},
        {{"list"}, false, {}, 0, ""},
        {{"list", id, id}, false, {}, 0, ""},
        {{"hide", "2025120800000000"}, false, {}, 0, ""},  // 16 digits
        {{"hide", "2025120800000000x"}, false, {}, 0, ""},
        {{"delete", id}, false, {}, 0, ""},
        {{"delete", id, "4"}, false, {}, 0, ""},
        {{"delete", id, "0"}, false, {}, 0, ""},
        {{"delete", id, "12"}, false, {}, 0, ""},
        {{"purge", id}, false, {}, 0, ""},
        {{"list", id, "--db"}, false, {}, 0, ""},
        {{"list", id, "--force"}, false, {}, 0, ""},
    };
    // Refused cases include no words, a missing or repeated id, 16 digits or a letter in the id, a
    // delete without a type or with 0, 4 or 12, an unknown verb, --db without a value and an
    // unknown flag.
    for (const auto& c : cases) {
        std::string error;
        const auto command = ParseAdmin(c.words, error);
        std::string line;
        for (const auto& w : c.words) line += w + " ";
        // ASSERT stops at the first case that parses the wrong way, and the joined words in the
        // message name that case.
        ASSERT_EQ(command.has_value(), c.ok) << line << error;
        if (!command) {
            // Each refusal must come with an error message.
            EXPECT_FALSE(error.empty()) << line;
            continue;
        }
        EXPECT_EQ(command->action, c.action) << line;
        // Every accepted case uses the same id, so it is checked against id rather than a field of
        // the case.
        EXPECT_EQ(command->userId, id);
        EXPECT_EQ(command->gameType, c.type);
        EXPECT_EQ(command->database, c.database);
    }
}

TEST(AdminCommand, AMissingDatabaseIsNotCreated) {
    const std::string path = testing::TempDir() + "no-such-scores.db";
    // Removes any leftover file, so finding none afterwards shows that Open did not create one.
    std::remove(path.c_str());
    std::string error;
    scored::db::Options options;
    options.create = false;
    // With create off, Open fails with nullptr and an error message instead of making the file.
    EXPECT_EQ(scored::db::Database::Open(path, options, error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Without --db, the admin command moderates the database the packaged
// service keeps: its state folder and the --db its unit passes.
TEST(AdminCommand, TheDefaultDatabaseIsTheService) {
    // QV_SERVICE_UNIT names the service unit file, and its text is read whole.
    std::ifstream in(QV_SERVICE_UNIT);
    const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string stateKey = "StateDirectory=";
    const size_t state = unit.find(stateKey);
    const size_t db = unit.find(" --db ");
    ASSERT_NE(state, std::string::npos) << unit;
    ASSERT_NE(db, std::string::npos) << unit;
    // The folder is the text after StateDirectory= up to the line's end, and the file is the word
    // after " --db ", whose length is the 6 below; for StateDirectory=x and "--db y.db " the
    // expected path is /var/lib/x/y.db.
    const std::string folder =
        unit.substr(state + stateKey.size(), unit.find('\n', state) - state - stateKey.size());
    const std::string file = unit.substr(db + 6, unit.find(' ', db + 6) - db - 6);
    EXPECT_EQ(std::string(scored::kServiceDatabase), "/var/lib/" + folder + "/" + file);
    // The usage text must mention the same default path.
    EXPECT_NE(std::string(scored::kAdminUsage).find(scored::kServiceDatabase), std::string::npos);
}

// A verified job for `user` in the queue, judged at once.
int64_t Prove(scored::db::Database& database, const std::string& user, const std::string& name,
              int type, int32_t score) {
    // Enqueues, claims and finishes one job in turn and returns its id; EXPECT is used because the
    // helper returns a value.
    scored::ReplayQueue queue(database);
    std::string error;
    int64_t id = 0;
    EXPECT_TRUE(queue.Enqueue(user, "replay of " + name, 1000, id, error)) << error;
    scored::ReplayJob job;
    EXPECT_EQ(queue.Claim(60000, job, error), scored::ClaimResult::kClaimed) << error;
    // Aggregate order: verified, reason, user, name, game type, score.
    scored::ReplayOutcome outcome{true, "reproduced", user, name, type, score};
    EXPECT_TRUE(queue.Finish(job, outcome, error)) << error;
    return id;
}

// With verification the boards are the proved games themselves: their score,
// emails and the name they were played under. Submissions change nothing.
TEST_P(ModerationTest, TheVerifiedBoardsAreWhatReplaysProve) {
    Prove(database(), UserId(1), "Ada proved", 1, 300);
    // Neither submission is proved, so the verified boards below ignore both the forged 999990 and
    // the new name.
    Record(Player(UserId(1), "Ada renamed", 999990));  // a forged best, a new name
    Record(Player(UserId(4), "Never proved", 999990));
    scored::BoardStore verified(database(), scored::BoardSource::kVerified);
    scored::Boards boards;
    // A store reading verified boards still accepts a submission and answers with boards built
    // only from proofs: Ada's 300 under the proved name, with count 30.
    ASSERT_TRUE(verified.Record(Player(UserId(5), "Late", 10), kMonday, boards));
    ASSERT_EQ(Names(boards[0]), (std::vector<std::string>{"Ada proved"}));
    EXPECT_EQ(boards[0][0].score, 300);
    EXPECT_EQ(boards[0][0].count, 30);
    // No proof names game type 2, so the second board is empty.
    EXPECT_TRUE(boards[1].empty());
    // The store is closed before a view of the same source reads the page.
    verified.Close();
    scored::BoardView page(database(), scored::BoardSource::kVerified);
    PageBoards shown;
    std::string error;
    ASSERT_TRUE(page.ReadPage(shown, error)) << error;
    ASSERT_EQ(Names(shown[0]), (std::vector<std::string>{"Ada proved"}));
    EXPECT_TRUE(shown[0][0].verified);
}

// A deletion sticks: neither a later submission nor the same proof brings
// the entry back; a better verified game does. Undo restores what it removed.
TEST_P(ModerationTest, ADeletionSticksAndUndoRestoresWhatItRemoved) {
    Prove(database(), kCheater, "Cheater", 1, 99990);
    std::string out;
    ASSERT_EQ(Admin({"delete", kCheater, "1"}, out), 0) << out;
    Record(Player(kCheater, "Cheater", 99990));
    Prove(database(), kCheater, "Cheater", 1, 99990);  // the same game uploaded again
    // Neither the resubmitted 99990 nor a second proof of it puts the cheater back on the first
    // board.
    EXPECT_EQ(Names(Page()[0]), (std::vector<std::string>{"Ada", "Bo"}));
    scored::ReplayQueue queue(database());
    int32_t proved = -1;
    std::string error;
    ASSERT_TRUE(queue.ProvedBest(kCheater, 1, proved, error)) << error;
    // The deletion also makes the queue report 0 as the cheater's proved best for type 1.
    EXPECT_EQ(proved, 0);

    ASSERT_EQ(Admin({"log"}, out), 0) << out;
    // The log listing shows the deleted entry's scores beside the action.
    EXPECT_NE(out.find(std::string("delete ") + kCheater + " 1       99990    99990"),
              std::string::npos)
        << out;
    // Log ids come from rowid on SQLite and from an id column on PostgreSQL.
    const std::vector<std::string> ids =
        Column("SELECT rowid FROM moderation_log WHERE action = 'delete'",
               "SELECT id FROM moderation_log WHERE action = 'delete'");
    ASSERT_EQ(ids.size(), 1u);
    // Undo puts back both the entry and the proved best that the deletion removed.
    ASSERT_EQ(Admin({"undo", ids[0]}, out), 0) << out;
    EXPECT_EQ(Names(Page()[0]), (std::vector<std::string>{"Cheater", "Ada", "Bo"}));
    ASSERT_TRUE(queue.ProvedBest(kCheater, 1, proved, error)) << error;
    EXPECT_EQ(proved, 99990);
    EXPECT_EQ(Admin({"undo", ids[0]}, out), 3) << out;  // already undone
    // An id with no log row is refused just like an undo already done.
    EXPECT_EQ(Admin({"undo", "999999"}, out), 3) << out;

    // Deleted again, a better verified game comes back.
    ASSERT_EQ(Admin({"delete", kCheater, "1"}, out), 0) << out;
    // 100000 beats the deleted 99990, so this proof counts again.
    Prove(database(), kCheater, "Cheater", 1, 100000);
    ASSERT_TRUE(queue.ProvedBest(kCheater, 1, proved, error)) << error;
    EXPECT_EQ(proved, 100000);
}

TEST_P(ModerationTest, HidingOrDeletingAUserWithoutAnEntryFails) {
    std::string out;
    EXPECT_EQ(Admin({"hide", UserId(99)}, out), 3);
    // Status 3 and "has no entry" answer a user the store has never seen.
    EXPECT_NE(out.find("has no entry"), std::string::npos) << out;
    EXPECT_EQ(Admin({"delete", UserId(99), "2"}, out), 3);
    EXPECT_NE(out.find("has no entry"), std::string::npos) << out;
    EXPECT_EQ(Admin({"delete", UserId(2), "2"}, out), 3);  // Bo has no Normal entry
    // Refused commands leave the moderation log empty.
    EXPECT_TRUE(Log().empty());
}

// Runs every TEST_P of this fixture on both databases the suite covers.
QV_ON_BOTH_DATABASES(ModerationTest);

}  // namespace
