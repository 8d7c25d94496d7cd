// players.cpp: rehearsal_players, the simulated players of the deployment
// rehearsal (tools/rehearsal/rehearse).
//
//   rehearsal_players replays N FILE
//       plays N games on the headless game, each as a player of its own, and
//       writes their replays to FILE (each: 4-byte length, the replay's bytes)
//   rehearsal_players play FILE ADDRESS:PORT SECONDS CONCURRENCY [options]
//       every replay's player, in order, starting evenly over SECONDS with at
//       most CONCURRENCY at once: submits the replay's score, uploads the
//       replay, reads the page. An answer of 503 (or none) is sent again
//       after a pause, as the game does, a bounded number of times.
//       --from NETWORK/16   player k connects from address k of NETWORK
//       --kill CMD --promote CMD --promote-after S
//                           when half the players have started: CMD (kill),
//                           S seconds later the other CMD (promote)
//
// The replays are honest games: one session of the game in which the
// players take turns at the keyboard, each with its own id and name set in
// the menu as the game's profile holds them, each game starting at a later
// clock (so with its own random seed) and a shifted script, so that no two
// games share a trajectory.
// Prints the exchange counts, submissions per second and, with --kill, the
// failover window: when writes were refused and when each instance (nginx's
// X-Upstream header) acknowledged a submission again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/framework.h"
#include "framework/profile.h"  // the player's id and name in the menu
#include "game/recorder.h"
#include "game/replay_file.h"
#include "host/app.h"
#include "replay/scripted.h"
#include "replay/stage.h"
#include "server/game_payload.h"
#include "server/load_generator.h"
#include "server/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPlayUpdates = 900;          // of play before quitting: 15 s
constexpr uint32_t kMaxGameUpdates = 20000;     // one game, menus included
constexpr int kMaxReplays = 50000;              // in one file (the clock below stays an int)
constexpr int kClockPerPlayerMs = 30000;        // a game and its menus take under 25 s
constexpr uint32_t kMaxReplayBytes = 1u << 20;  // one replay
constexpr int kMaxConcurrency = 1024;
constexpr int kMaxTries = 40;  // of one request answered 503 or not at all
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr auto kAnswerLimit = std::chrono::seconds(15);  // no answer: a hang
constexpr int kConnectSeconds = 5;
constexpr int kNameDigits = 6;  // "Player 000123"

// ---- making the replays ----

// Sets the profile's id and name, as the menu leaves them, to player `n`'s.
void BecomePlayer(int n) {
    const std::string id = scoredtest::UserIdFor(n);
    bb_zolt_ZOLT_UserIDA = std::atoi(id.substr(0, 8).c_str());
    bb_zolt_ZOLT_UserIDB = std::atoi(id.substr(8).c_str());
    char name[16];
    std::snprintf(name, sizeof name, "Player %0*d", kNameDigits, n % 1000000);
    for (int i = 0; i < kZoltNameLength; ++i) bb_zolt_ZOLT_Username[i] = name[i] - 32;
}

// A fresh game on the stage; false (and why, on stderr) when it cannot start.
bool StartStage(std::unique_ptr<ReplayStage>& stage) {
    stage.reset();  // one stage at a time
    stage = std::make_unique<ReplayStage>(QV_DATA_FOLDER);
    const std::string error = stage->Start();
    if (!error.empty()) std::fprintf(stderr, "rehearsal_players: %s\n", error.c_str());
    return error.empty();
}

// Player `n`'s game on the running stage, recorded as theirs.
bool PlayAs(ReplayStage& stage, int n, ReplayFile& replay) {
    BecomePlayer(n);
    // A new game seeds its random generator from the clock: player n's game
    // starts at a time of its own, whatever session it is played in, so no
    // two players' games share a seed.
    while (stage.Host().Millisecs() < n * kClockPerPlayerMs) stage.Host().Tick();
    const std::string error = bbPlayScriptOnStage(
        stage, bbScriptedGame(1 + n % 3, kPlayUpdates, n % 97), replay, nullptr, kMaxGameUpdates);
    if (!error.empty()) std::fprintf(stderr, "player %d: %s\n", n, error.c_str());
    return error.empty() && replay.userId == scoredtest::UserIdFor(n);
}

int MakeReplays(int count, const std::string& path) {
    bbRecorderSetFolder("");
    std::unique_ptr<ReplayStage> stage;
    if (!StartStage(stage)) return 1;
    std::ofstream out(path, std::ios::binary);
    for (int n = 0; n < count && out; ++n) {
        ReplayFile replay;
        // A game can leave the menus elsewhere than the script expects (a
        // new local best asks for a name): the next player starts a fresh game.
        if (!PlayAs(*stage, n, replay) && !(StartStage(stage) && PlayAs(*stage, n, replay))) {
            std::fprintf(stderr, "rehearsal_players: game %d was not recorded as its player's\n",
                         n);
            return 1;
        }
        const std::vector<uint8_t> bytes = bbReplayEncode(replay);
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        out.write(reinterpret_cast<const char*>(&size), sizeof size);
        out.write(reinterpret_cast<const char*>(bytes.data()), size);
    }
    if (!out.flush()) {
        std::fprintf(stderr, "rehearsal_players: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

// ---- playing ----

struct Replay {
    std::string bytes;
    std::string userId, name;
    int gameType = 0, score = 0;
};

bool ReadReplays(const std::string& path, std::vector<Replay>& replays) {
    std::ifstream in(path, std::ios::binary);
    uint32_t size = 0;
    while (replays.size() < kMaxReplays && in.read(reinterpret_cast<char*>(&size), sizeof size)) {
        if (size > kMaxReplayBytes) return false;
        Replay r;
        r.bytes.resize(size);
        if (!in.read(r.bytes.data(), size)) return false;
        ReplayFile decoded;
        if (!bbReplayDecode(std::span(reinterpret_cast<const uint8_t*>(r.bytes.data()), size),
                            decoded)
                 .empty())
            return false;
        r.userId = decoded.userId;
        r.name = decoded.name;
        r.gameType = decoded.gameType;
        r.score = decoded.score;
        replays.push_back(std::move(r));
    }
    return !replays.empty();
}

enum Kind { kSubmission, kUpload, kPage, kKinds };
constexpr const char* kKindNames[kKinds] = {"submission", "upload", "page"};

// One request sent and what came back, in ms since the load started.
struct Exchanged {
    Kind kind;
    double sent, answered;
    int status;            // 0: no answer
    bool acknowledged;     // what the request asks was done
    std::string upstream;  // the instance nginx passed it to
};

struct Target {
    sockaddr_in server{};
    uint32_t fromNetwork = 0;  // host order; 0: any source address
};

// One exchange, every step bounded; the reply's status, body and upstream.
scoredtest::HttpReply Exchange(const Target& target, int player, const std::string& request,
                               std::string& upstream) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    const timeval connectLimit{kConnectSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &connectLimit, sizeof connectLimit);
    bool ok = true;
    if (target.fromNetwork != 0) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // Addresses .1 to .65534 of the /16: never its network or broadcast.
        from.sin_addr.s_addr =
            htonl(target.fromNetwork + 1 + static_cast<uint32_t>(player % 65534));
        ok = bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    }
    ok = ok &&
         connect(fd, reinterpret_cast<const sockaddr*>(&target.server), sizeof target.server) == 0;
    std::string raw;
    ok = ok && send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(request.size());
    ok = ok && scoredtest::ReadToClose(fd, raw, kAnswerLimit);
    close(fd);
    if (!ok) return {};
    const size_t at = raw.find("\r\nX-Upstream: ");
    if (at != std::string::npos) {
        upstream = raw.substr(at + 14, raw.find("\r\n", at + 14) - at - 14);
        // After a retry nginx lists every instance it tried: the last answered.
        if (const size_t last = upstream.rfind(", "); last != std::string::npos)
            upstream = upstream.substr(last + 2);
    }
    return scoredtest::ParseReply(raw);
}

class Load {
  public:
    Load(const std::vector<Replay>& replays, Target target, double seconds, int concurrency)
        : replays_(replays), target_(target), seconds_(seconds), concurrency_(concurrency) {}

    void Run() {
        start_ = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < concurrency_; ++t) threads.emplace_back([this] { Work(); });
        for (std::thread& t : threads) t.join();
        end_ = Clock::now();
        if (halfwayThread_.joinable()) halfwayThread_.join();
    }

    // Run once, beside the players, when half of them have started; Run
    // returns only after it has.
    void AtHalfway(std::function<void()> f) { halfway_ = std::move(f); }

    double Seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }
    const std::vector<Exchanged>& exchanged() const { return exchanged_; }
    int finished() const { return finished_; }
    double Ms() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }

  private:
    void Work() {
        for (int n; (n = next_++) < static_cast<int>(replays_.size());) {
            const auto due =
                start_ + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(seconds_ * n / replays_.size()));
            std::this_thread::sleep_until(due);
            if (n == static_cast<int>(replays_.size()) / 2 && halfway_)
                halfwayThread_ = std::thread(halfway_);  // only this player's worker
            finished_ += Play(n);
        }
    }

    // A player's turn: true when all three were answered as they should be.
    bool Play(int n) {
        const Replay& r = replays_[n];
        scoredtest::GameSubmission s{r.userId, r.name, {}};
        s.bests[r.gameType - 1] = {r.score, r.score / 10};
        const std::string head = " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        return Send(n, kSubmission, "GET " + scoredtest::SubmissionTarget(s) + head) &&
               Send(n, kUpload, scoredtest::UploadRequest(r.userId, r.bytes)) &&
               Send(n, kPage, "GET /" + head);
    }

    bool Send(int n, Kind kind, const std::string& request) {
        for (int attempt = 0; attempt < kMaxTries; ++attempt) {
            Exchanged e{kind, Ms(), 0, 0, false, {}};
            const scoredtest::HttpReply reply = Exchange(target_, n, request, e.upstream);
            e.answered = Ms();
            e.status = reply.status;
            e.acknowledged = reply.status == 200 &&
                             (kind == kSubmission ? reply.body.rfind("OnlineScores", 0) == 0
                              : kind == kUpload   ? reply.body == "Replay queued\n"
                                                  : true);
            const bool again = e.status == 503 || e.status == 0;
            const bool acknowledged = e.acknowledged;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                exchanged_.push_back(std::move(e));
            }
            if (!again) return acknowledged;
            std::this_thread::sleep_for(kRetryPause);
        }
        return false;
    }

    const std::vector<Replay>& replays_;
    const Target target_;
    const double seconds_;
    const int concurrency_;
    Clock::time_point start_, end_;
    std::function<void()> halfway_;
    std::thread halfwayThread_;
    std::atomic<int> next_{0};
    std::atomic<int> finished_{0};
    std::mutex mutex_;
    std::vector<Exchanged> exchanged_;
};

void ReportCounts(const Load& load, const std::vector<Replay>& replays) {
    std::map<std::pair<int, int>, int> byStatus;  // (kind, status) -> count
    int acked[kKinds] = {};
    for (const Exchanged& e : load.exchanged()) {
        ++byStatus[{e.kind, e.status}];
        acked[e.kind] += e.acknowledged;
    }
    std::printf("players %zu finished %d seconds %.1f\n", replays.size(), load.finished(),
                load.Seconds());
    for (int k = 0; k < kKinds; ++k) std::printf("acknowledged %s %d\n", kKindNames[k], acked[k]);
    for (const auto& [key, count] : byStatus)
        std::printf("answers %s status %d: %d\n", kKindNames[key.first], key.second, count);
    std::printf("submissions/s %.1f\n", acked[kSubmission] / load.Seconds());
    // A best of 0 earns no row; every other acknowledged one must be stored.
    int scored = 0;
    for (const Replay& r : replays) scored += r.score > 0;
    std::printf("players with a score above 0: %d\n", scored);
    // The busiest ten seconds.
    std::map<int, int> perTen;
    for (const Exchanged& e : load.exchanged())
        if (e.kind == kSubmission && e.acknowledged) ++perTen[static_cast<int>(e.answered / 10000)];
    int peak = 0;
    for (const auto& [ten, count] : perTen) peak = std::max(peak, count);
    std::printf("submissions/s peak over 10 s %.1f\n", peak / 10.0);
    // How long an acknowledged request waited for its answer, per kind.
    for (int k = 0; k < kKinds; ++k) {
        std::vector<double> ms;
        for (const Exchanged& e : load.exchanged())
            if (e.kind == k && e.acknowledged) ms.push_back(e.answered - e.sent);
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) continue;
        std::printf("answer ms %s median %.1f p99 %.1f max %.1f\n", kKindNames[k],
                    ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    }
}

// The failover as the players saw it, in ms after the kill.
void ReportFailover(const Load& load, double killed, double promoted) {
    double first503 = -1, last503 = -1;
    int refused = 0, unanswered = 0;
    std::map<std::string, double> backAt;  // upstream -> first write acknowledged after promotion
    for (const Exchanged& e : load.exchanged()) {
        if (e.answered < killed) continue;
        if (e.status == 503) {
            ++refused;
            if (first503 < 0 || e.answered < first503) first503 = e.answered;
            last503 = std::max(last503, e.answered);
        }
        unanswered += e.status == 0;
        if (e.kind != kPage && e.acknowledged && e.sent >= promoted &&
            (!backAt.count(e.upstream) || e.answered < backAt[e.upstream]))
            backAt[e.upstream] = e.answered;
    }
    std::printf("failover killed_at_ms %.0f promoted %.0f ms after the kill\n", killed,
                promoted - killed);
    std::printf("failover 503 answers %d unanswered %d first %.0f last %.0f ms after the kill\n",
                refused, unanswered, first503 < 0 ? 0 : first503 - killed,
                last503 < 0 ? 0 : last503 - killed);
    for (const auto& [upstream, at] : backAt)
        std::printf("failover instance %s acknowledged a write %.0f ms after the promotion\n",
                    upstream.c_str(), at - promoted);
}

bool ParseTarget(const std::string& text, Target& target) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    target.server.sin_family = AF_INET;
    target.server.sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &target.server.sin_addr) == 1;
}

int PlayAll(int argc, char** argv) {
    std::vector<Replay> replays;
    Target target;
    if (argc < 6 || !ReadReplays(argv[2], replays) || !ParseTarget(argv[3], target)) {
        std::fprintf(stderr, "rehearsal_players: no replays in %s, or no ADDRESS:PORT\n",
                     argc > 2 ? argv[2] : "");
        return 2;
    }
    const double seconds = std::atof(argv[4]);
    const int concurrency = std::clamp(std::atoi(argv[5]), 1, kMaxConcurrency);
    std::string kill, promote;
    double promoteAfter = 0;
    for (int i = 6; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--from") {
            in_addr network{};
            if (inet_pton(
                    AF_INET,
                    std::string(argv[i + 1]).substr(0, std::strcspn(argv[i + 1], "/")).c_str(),
                    &network) != 1)
                return 2;
            target.fromNetwork = ntohl(network.s_addr) & 0xffff0000u;
        } else if (option == "--kill") {
            kill = argv[i + 1];
        } else if (option == "--promote") {
            promote = argv[i + 1];
        } else if (option == "--promote-after") {
            promoteAfter = std::atof(argv[i + 1]);
        }
    }
    Load load(replays, target, seconds, concurrency);
    std::atomic<double> killedAt{-1}, promotedAt{-1};
    std::atomic<bool> failedOver{false};
    if (!kill.empty()) {
        // Both commands are bounded: pg_ctl waits at most a minute.
        load.AtHalfway([&] {
            killedAt = load.Ms();
            const bool killed = std::system(kill.c_str()) == 0;
            std::this_thread::sleep_until(Clock::now() +
                                          std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(promoteAfter)));
            const bool promoted = killed && std::system(promote.c_str()) == 0;
            promotedAt = load.Ms();
            if (!promoted) std::fprintf(stderr, "rehearsal_players: the failover failed\n");
            failedOver = promoted;
        });
    }
    load.Run();
    ReportCounts(load, replays);
    if (failedOver) ReportFailover(load, killedAt, promotedAt);
    const bool failoverAsAsked = kill.empty() || failedOver;
    return load.finished() == static_cast<int>(replays.size()) && failoverAsAsked ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "replays" && argc == 4)
        return MakeReplays(std::clamp(std::atoi(argv[2]), 1, kMaxReplays), argv[3]);
    if (command == "play") return PlayAll(argc, argv);
    std::fprintf(stderr,
                 "usage: rehearsal_players replays N FILE\n"
                 "       rehearsal_players play FILE ADDRESS:PORT SECONDS CONCURRENCY"
                 " [--from NETWORK/16] [--kill CMD --promote CMD --promote-after S]\n");
    return 2;
}
