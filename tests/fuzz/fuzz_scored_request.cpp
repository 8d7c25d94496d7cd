// fuzz_scored_request.cpp: the score server's handling of an arbitrary
// request query, and its payload reader on arbitrary unscrambled text.
//
// The query goes through ScoreServer::DecideQuery, the decision the server
// takes for every GET of its resource, and an accepted submission into a real
// store in a temporary folder and the reply built from its boards. Checks: only the documented
// status codes come back, a board only with 200, and an accepted payload obeys the layout's rules
// (17-digit id, a clean 13-character name, bests in range with score = 10 * count).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/database.h"
#include "wire/keyword.h"
#include "http/http.h"
#include "scores/board_store.h"
#include "scores/reply.h"
#include "scores/submission.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckSubmission(const scored::Submission& s) {
    Check(s.userId.size() == scored::kUserIdLength);
    for (char c : s.userId) Check(c >= '0' && c <= '9');
    Check(s.name.size() == scored::kNameLength);
    for (char c : s.name) Check(c >= 32 && c <= 126 && c != '{');
    for (const scored::Best& best : s.bests) {
        Check(best.count >= 0 && best.count <= scored::kMaxCount);
        Check(best.score == best.count * scored::kPointsPerEmail);
    }
}

struct Server {
    Server() {
        char pattern[] = "/tmp/fuzz-scored-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        std::string error;
        database = scored::db::Database::Open(folder + "/scores.db", {}, error);
        if (!database) std::abort();
        store = new scored::BoardStore(*database, scored::BoardSource::kAll);
        bbMakeScrambleTable(kQuorvaneKeyword, kQuorvaneGameNumber, table);
        server = new scored::ScoreServer(*store, table, scored::ServerOptions{});
    }
    std::string folder;
    std::unique_ptr<scored::db::Database> database;
    scored::BoardStore* store = nullptr;  // lives as long as the fuzzer
    ScrambleTable table{};
    scored::ScoreServer* server = nullptr;  // never started: Handle only
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server s;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const scored::ScoreServer::Decision decision =
        s.server->DecideQuery(std::string(text.substr(0, scored::kMaxTargetLength)));
    if (decision.submission) {
        CheckSubmission(*decision.submission);
        scored::Boards boards;
        Check(s.store->Record(*decision.submission, 1765152000, boards));
        Check(scored::FormatBoardReply(boards, 1765152000).rfind("OnlineScores", 0) == 0);
    } else {
        Check(decision.answer.status == 400);
        Check(decision.answer.body.rfind("OnlineScores", 0) != 0);
    }

    const scored::Verdict verdict = scored::ParsePayload(text);
    if (verdict.ok()) CheckSubmission(verdict.submission);
    const scored::Verdict decoded = scored::DecodeSubmission(text, s.table);
    if (decoded.ok()) CheckSubmission(decoded.submission);
    return 0;
}
