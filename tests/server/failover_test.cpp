// failover_test.cpp: the score server losing its PostgreSQL primary under
// load and following the promoted standby by itself.
//
// Each round starts a primary and a streaming standby (pg_cluster.h), two
// instances and a verifier-only worker on one multi-host URI, and players
// that submit, upload replays and read the page on both instances. The
// primary is SIGKILLed in the middle of it and the standby promoted. Then:
// every answer was 200 (or the 400/404 its request earns) or 503, never an
// error or silence; both instances served again within kServedAgain of the
// promotion; and what the survivor holds is checked against what was
// acknowledged: submissions with a board, uploads answered "Replay queued",
// verdicts logged. No replay is judged twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "game/replay_file.h"
#include "server/game_payload.h"
#include "server/load_generator.h"
#include "server/loopback.h"
#include "server/pg_cluster.h"
#include "server/verifier_worker.h"

namespace {

using scoredtest::GameSubmission;
using scoredtest::HttpReply;
using scoredtest::LocalPostgres;
using scoredtest::ReadFile;
using scoredtest::ReplicatedPostgres;
using scoredtest::Replication;
using scoredtest::ServerProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kServer = QUORVANE_SCORED;
constexpr const char* kGoldenFolder = QV_GOLDEN_FOLDER;
constexpr int kPlayers = 4;                            // client threads
constexpr auto kPace = std::chrono::milliseconds(15);  // between one player's requests
constexpr int kUploadEvery = 6;                        // of a player's requests
constexpr auto kBeforeKill = std::chrono::milliseconds(1500);
constexpr auto kKilledFor = std::chrono::milliseconds(4000);  // before the promotion
constexpr auto kHeldFor = std::chrono::milliseconds(3000);    // a standby left behind
constexpr auto kAfterPromotion = std::chrono::milliseconds(5000);
constexpr auto kServedAgain = std::chrono::seconds(5);
constexpr auto kAnswerLimit = std::chrono::milliseconds(10000);  // no answer: a hang
constexpr const char* kVerifySeconds = "3";

enum class Kind { kSubmission, kUpload, kPage };

// One request a player sent and what came back.
struct Exchanged {
    Kind kind = Kind::kPage;
    int instance = 0;
    Clock::time_point sent, answered;
    int status = 0;  // 0: no answer within kAnswerLimit
    bool acknowledged = false;
    std::string userId;  // submission or upload
    int score = 0;       // submission: its first game type's best
};

HttpReply BoundedExchange(uint16_t port, const std::string& request) {
    const int fd = scoredtest::ConnectLoopback(port);
    if (fd < 0) return {};
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    const bool closed = scoredtest::ReadToClose(fd, raw, kAnswerLimit);
    close(fd);
    return closed ? scoredtest::ParseReply(raw) : HttpReply{};
}

std::string UserOf(const std::string& bytes) {
    ReplayFile replay;
    EXPECT_EQ(bbReplayDecode(
                  std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), replay),
              "");
    return replay.userId;
}

// Players on both instances until told to stop; every exchange kept.
class Players {
  public:
    Players(std::vector<uint16_t> ports, std::string replay, int round)
        : ports_(std::move(ports)),
          replay_(std::move(replay)),
          owner_(UserOf(replay_)),
          round_(round) {}

    void Start() {
        for (int p = 0; p < kPlayers; ++p) threads_.emplace_back([this, p] { Play(p); });
    }
    void Stop() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }
    const std::vector<Exchanged>& exchanged() const { return exchanged_; }
    const std::string& owner() const { return owner_; }

  private:
    void Play(int player) {
        for (int n = 0; !stop_; ++n) {
            Exchanged e = Send(player, n);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                exchanged_.push_back(std::move(e));
            }
            std::this_thread::sleep_for(kPace);
        }
    }

    Exchanged Send(int player, int n) {
        Exchanged e;
        e.instance = (player + n) % static_cast<int>(ports_.size());
        // Each request its own user: what was acknowledged is found by user id.
        const int unique = (round_ * kPlayers + player) * 100000 + n;
        std::string request;
        if (n % kUploadEvery == kUploadEvery - 1) {
            e.kind = Kind::kUpload;
            // Every other upload claims another user: refused by the re-run.
            e.userId = (n / kUploadEvery) % 2 ? owner_ : scoredtest::UserIdFor(unique);
            request = scoredtest::UploadRequest(e.userId, replay_);
        } else if (n % 3 == 2) {
            e.kind = Kind::kPage;
            request = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
        } else {
            e.kind = Kind::kSubmission;
            std::string name = "player " + std::to_string(n % 1000);
            name.resize(13, ' ');
            const int count = 1 + n % 400;
            GameSubmission s{
                scoredtest::UserIdFor(unique), name, {{{10 * count, count}, {0, 0}, {0, 0}}}};
            e.userId = s.userId;
            e.score = 10 * count;
            request =
                "GET " + scoredtest::SubmissionTarget(s) + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
        }
        e.sent = Clock::now();
        const HttpReply reply = BoundedExchange(ports_[e.instance], request);
        e.answered = Clock::now();
        e.status = reply.status;
        e.acknowledged = reply.status == 200 &&
                         (e.kind == Kind::kSubmission ? reply.body.rfind("OnlineScores", 0) == 0
                          : e.kind == Kind::kUpload   ? reply.body == "Replay queued\n"
                                                      : true);
        return e;
    }

    std::vector<uint16_t> ports_;
    const std::string replay_;
    const std::string owner_;
    const int round_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Exchanged> exchanged_;
    std::vector<std::thread> threads_;
};

// What the survivor holds.
struct Survivor {
    std::map<std::string, int> bests;    // user id -> best of game type 1
    std::multiset<std::string> uploads;  // claimed user ids
    std::map<int64_t, int> states;       // replay id -> state
};

Survivor ReadSurvivor(const std::string& uri) {
    constexpr scored::db::Statement kBests{"test_bests", "",
                                           "SELECT user_id, score FROM scores WHERE game_type = 1"};
    constexpr scored::db::Statement kReplays{"test_replays", "",
                                             "SELECT id, claimed_user_id, state FROM replays"};
    Survivor survivor;
    std::string error;
    const auto database = scored::db::Database::Open(uri, {}, error);
    EXPECT_NE(database, nullptr) << error;
    if (!database) return survivor;
    const auto conn = database->Connect();
    scored::db::Result bests, replays;
    EXPECT_TRUE(conn->Run(kBests, {}, &bests).ok());
    EXPECT_TRUE(conn->Run(kReplays, {}, &replays).ok());
    for (const scored::db::Row& row : bests.rows)
        survivor.bests[row.Text(0)] = static_cast<int>(row.Int(1));
    for (const scored::db::Row& row : replays.rows) {
        survivor.uploads.insert(row.Text(1));
        survivor.states[row.Int(0)] = static_cast<int>(row.Int(2));
    }
    return survivor;
}

// Verdicts a process logged: replay id -> 2 (verified) or 3 (refused), and
// the ids logged more than once anywhere.
void ReadVerdicts(const std::string& log, std::map<int64_t, int>& verdicts,
                  std::vector<int64_t>& twice) {
    const std::regex line(R"(replay (\d+) of user \S+ (verified|refused))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
        const int64_t id = std::stoll((*it)[1]);
        if (!verdicts.emplace(id, (*it)[2] == "verified" ? 2 : 3).second) twice.push_back(id);
    }
}

// What was acknowledged and is not on the survivor.
struct Lost {
    int submissions = 0;
    int uploads = 0;
    int verdicts = 0;
    int acknowledgedSubmissions = 0;
    int acknowledgedUploads = 0;
    int recordedVerdicts = 0;
    int judgedTwice = 0;  // a verdict lost with the primary is given again
};

Lost CountLost(const std::vector<Exchanged>& exchanged, const std::string& owner,
               const std::map<int64_t, int>& verdicts, const Survivor& survivor) {
    Lost lost;
    int ownerUploads = 0;
    for (const Exchanged& e : exchanged) {
        if (!e.acknowledged) continue;
        if (e.kind == Kind::kSubmission) {
            ++lost.acknowledgedSubmissions;
            const auto best = survivor.bests.find(e.userId);
            if (best == survivor.bests.end() || best->second < e.score) ++lost.submissions;
        } else if (e.kind == Kind::kUpload) {
            ++lost.acknowledgedUploads;
            if (e.userId == owner) {
                ++ownerUploads;
            } else if (survivor.uploads.count(e.userId) == 0) {
                ++lost.uploads;
            }
        }
    }
    // The owner's uploads are one replay's bytes: re-uploads of a job waiting
    // or verified are that job, so one stored job holds them all.
    if (ownerUploads > 0 && survivor.uploads.count(owner) == 0) ++lost.uploads;
    for (const auto& [id, verdict] : verdicts) {
        ++lost.recordedVerdicts;
        const auto state = survivor.states.find(id);
        if (state == survivor.states.end() || state->second != verdict) ++lost.verdicts;
    }
    return lost;
}

class FailoverTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!LocalPostgres::Available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    }

    // One round: load, the primary killed (its standby first held behind
    // when `lagging`), the standby promoted, load again. What was lost.
    Lost Round(Replication replication, bool lagging, int round) {
        ReplicatedPostgres cluster;
        EXPECT_TRUE(cluster.Start(replication));
        const std::string uri = cluster.Uri();
        std::vector<std::unique_ptr<ServerProcess>> instances;
        for (int i = 0; i < 2; ++i) {
            instances.push_back(std::make_unique<ServerProcess>());
            instances.back()->verifyReplays = true;
            EXPECT_TRUE(instances.back()->Start(
                kServer, uri,
                {"--rate-limit", "0", "--verifiers", "1", "--verify-seconds", kVerifySeconds}));
        }
        if (HasFailure()) return {};
        const std::string workerLog = cluster.primary().folder() + "/worker.log";
        scoredtest::Worker worker(uri, workerLog, std::atoi(kVerifySeconds));
        EXPECT_TRUE(worker.running());

        Players players({instances[0]->port(), instances[1]->port()},
                        ReadFile(std::string(kGoldenFolder) + "/fast.qvr"), round);
        players.Start();
        std::this_thread::sleep_for(kBeforeKill);
        if (lagging) {
            EXPECT_TRUE(cluster.HoldBackStandby());
            std::this_thread::sleep_for(kHeldFor);
        }
        EXPECT_TRUE(cluster.KillPrimary());
        std::this_thread::sleep_for(kKilledFor);
        EXPECT_TRUE(cluster.Promote());
        const Clock::time_point promoted = Clock::now();
        std::this_thread::sleep_for(kAfterPromotion);
        players.Stop();

        CheckAnswers(players.exchanged(), promoted);
        std::map<int64_t, int> verdicts;
        std::vector<int64_t> twice;
        for (auto& instance : instances) {
            EXPECT_EQ(instance->Stop(), 0);
            ReadVerdicts(instance->Log(), verdicts, twice);
        }
        worker.Stop(SIGTERM);
        ReadVerdicts(ReadFile(workerLog), verdicts, twice);
        Lost lost = CountLost(players.exchanged(), players.owner(), verdicts,
                              ReadSurvivor(cluster.StandbyUri()));
        lost.judgedTwice = static_cast<int>(twice.size());
        EXPECT_GT(lost.acknowledgedSubmissions, 0);
        EXPECT_GT(lost.acknowledgedUploads, 0);
        std::printf(
            "round %d: lost %d of %d acknowledged submissions, %d of %d uploads, "
            "%d of %d verdicts; %d replays judged twice\n",
            round, lost.submissions, lost.acknowledgedSubmissions, lost.uploads,
            lost.acknowledgedUploads, lost.verdicts, lost.recordedVerdicts, lost.judgedTwice);
        return lost;
    }

    // Every answer is one its request earns or 503; both instances served
    // a submission again within kServedAgain of the promotion.
    void CheckAnswers(const std::vector<Exchanged>& exchanged, Clock::time_point promoted) {
        std::map<int, int> unexpected;
        std::map<int, Clock::time_point> servedAgain;
        int unavailable = 0;
        for (const Exchanged& e : exchanged) {
            unavailable += e.status == 503;
            // An upload past its address's share of the waiting queue is
            // refused for now (429): an answer, not a failure of the switch.
            const bool shareFull = e.kind == Kind::kUpload && e.status == 429;
            if (e.status != 200 && e.status != 503 && !shareFull) ++unexpected[e.status];
            if (e.kind == Kind::kSubmission && e.acknowledged && e.sent >= promoted &&
                !servedAgain.count(e.instance))
                servedAgain[e.instance] = e.answered;
        }
        EXPECT_TRUE(unexpected.empty()) << "status " << unexpected.begin()->first << " x"
                                        << unexpected.begin()->second << " (0: no answer)";
        EXPECT_GT(unavailable, 0) << "the switch was never seen";
        for (int instance = 0; instance < 2; ++instance) {
            ASSERT_TRUE(servedAgain.count(instance)) << "instance " << instance << " never back";
            const auto back = servedAgain[instance] - promoted;
            EXPECT_LT(back, kServedAgain) << "instance " << instance;
            std::printf("instance %d served again %lld ms after the promotion\n", instance,
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(back).count()));
        }
        std::printf("%d answers of 503 of %zu\n", unavailable, exchanged.size());
    }
};

TEST_F(FailoverTest, SynchronousReplicationLosesNothingAcknowledged) {
    for (int round = 0; round < 2; ++round) {
        const Lost lost = Round(Replication::kSynchronous, false, round);
        EXPECT_EQ(lost.submissions, 0) << "round " << round;
        EXPECT_EQ(lost.uploads, 0) << "round " << round;
        EXPECT_EQ(lost.verdicts, 0) << "round " << round;
        EXPECT_EQ(lost.judgedTwice, 0) << "round " << round;
        if (HasFailure()) return;
    }
}

// A standby that receives nothing holds every commit back, longer than a
// statement may take: the commits waiting when the primary dies were never
// acknowledged, even those the primary gave up waiting for.
TEST_F(FailoverTest, SynchronousReplicationWithALaggingStandbyLosesNothingAcknowledged) {
    const Lost lost = Round(Replication::kSynchronous, true, 2);
    EXPECT_EQ(lost.submissions, 0);
    EXPECT_EQ(lost.uploads, 0);
    EXPECT_EQ(lost.verdicts, 0);
    EXPECT_EQ(lost.judgedTwice, 0);
}

// Asynchronous replication acknowledges what the standby does not have yet:
// with a standby left behind, the primary's death takes that with it, and a
// verdict lost that way is given a second time.
TEST_F(FailoverTest, AsynchronousReplicationLosesWhatTheStandbyHadNotReceived) {
    const Lost lost = Round(Replication::kAsynchronous, true, 3);
    EXPECT_GT(lost.submissions, 0);
    EXPECT_GT(lost.uploads, 0);
}

}  // namespace
