// fuzz_scored_request.cpp: the score server's handling of an arbitrary
// request query, and its payload reader on arbitrary unscrambled text.
//
// The query goes through ScoreServer::HandleQuery, the work the server does
// for every GET of its resource; the store is a real database in a temporary
// folder. Checks: only the documented status codes come back, a board only
// with 200, and an accepted payload obeys the
// layout's rules (17-digit id, a clean 13-character name, bests in range with
// score = 10 * count).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/keyword.h"
#include "http/http.h"
#include "scores/sqlite_store.h"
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
        if (!store.Open(folder + "/scores.db", error)) std::abort();
        bbMakeScrambleTable(kQuorvaneKeyword, kQuorvaneGameNumber, table);
        server = new scored::ScoreServer(store, table, scored::ServerOptions{});
    }
    std::string folder;
    scored::SqliteStore store;
    ScrambleTable table{};
    scored::ScoreServer* server = nullptr;  // never started: Handle only
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Server s;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const scored::ScoreServer::Answer answer =
        s.server->HandleQuery(std::string(text.substr(0, scored::kMaxTargetLength)));
    Check(answer.status == 200 || answer.status == 400 || answer.status == 503);
    Check((answer.body.rfind("OnlineScores", 0) == 0) == (answer.status == 200));

    const scored::Verdict verdict = scored::ParsePayload(text);
    if (verdict.ok()) CheckSubmission(verdict.submission);
    const scored::Verdict decoded = scored::DecodeSubmission(text, s.table);
    if (decoded.ok()) CheckSubmission(decoded.submission);
    return 0;
}
