// main.cpp: quorvane-scored, the score server the game submits to.
//
// Reads its flags, opens the database (an SQLite file or PostgreSQL),
// builds the scrambling table from the game's own keyword and game number,
// serves until SIGINT or SIGTERM, then stops the server (answering every
// submission still waiting for its commit) and closes the database. With
// --copy-from it instead copies an SQLite board into PostgreSQL and exits. The signals are blocked
// in every thread and taken synchronously by the main thread, so nothing runs inside a signal
// handler; while it waits, the main thread flushes the request log a few times a second, which
// keeps one write per request off the request path.
#include <getopt.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "http/http.h"
#include "ops/admin.h"
#include "ops/log.h"
#include "ops/metrics.h"
#include "replays/replay_queue.h"
#include "replays/verifier_check.h"
#include "replays/verifier_pool.h"
#include "scores/board_copy.h"
#include "scores/board_store.h"
#include "scores/board_view.h"
#include "web/web_files.h"
#include "web/web_routes.h"
#include "wire/keyword.h"
#include "wire/scramble.h"

namespace {

constexpr const char* kDefaultDatabase = "quorvane-scores.db";  // in the working folder
constexpr unsigned kMaxTimeoutSeconds = 3600;
constexpr long kLogFlushNanoseconds = 200'000'000;  // log lines reach the file within 0.2 s
constexpr size_t kLogBufferBytes = 64 * 1024;
constexpr long kMaxVerifiers = 256;
constexpr long kMaxKeptReplays = 1000000;
constexpr long kMaxReplayStorageMiB = 1L << 30;  // a pebibyte: no real limit above it
constexpr const char* kVerifierName = "quorvane-replay";
constexpr const char* kGameDataName = "data";
// The game's folder (its verifier and data) seen from the server's, when
// both are installed; beside the server in the build tree.
#ifdef QUORVANE_GAME_FROM_BIN
constexpr const char* kGameFromBin = QUORVANE_GAME_FROM_BIN;
#else
constexpr const char* kGameFromBin = ".";
#endif

constexpr const char* kUsage =
    "Usage: quorvane-scored [options]\n"
    "Keeps the Quorvane online scoreboard: answers GET /Scores.php?Game=...&Score=...\n"
    "(the game), GET / (the boards as a web page) and GET /metrics (Prometheus).\n"
    "\n"
    "  --address ADDR     IP address to listen on (default 127.0.0.1)\n"
    "  --port N           TCP port, 0 for any free one (default 8512)\n"
    "  --db PATH|URI      SQLite database file (default ./quorvane-scores.db), or a\n"
    "                     PostgreSQL URI postgresql://... that any number of\n"
    "                     instances may share\n"
    "  --copy-from FILE   copy the SQLite board FILE into the empty PostgreSQL board\n"
    "                     of --db, keeping every row and the order of equal scores,\n"
    "                     then exit\n"
    "  --rate-limit N     requests per client address and minute, 0 for no limit (default 60)\n"
    "  --timeout S        seconds before an idle connection is closed (default 10)\n"
    "  --request-seconds S  seconds from a connection's accept until its whole\n"
    "                     request must have arrived, however it trickles (default 10)\n"
    "  --connections-per-address N  connections one client address may hold\n"
    "                     (default 64; at most 8 of them with a request still arriving)\n"
    "  --web DIR          the web page's stylesheet, font and icon (default: web beside\n"
    "                     the program, or ../share/quorvane-scored/web)\n"
    "  --metrics-allow NETWORK   also answer GET /metrics to this network, e.g.\n"
    "                     10.0.0.0/8 or fd00::/8 (repeatable; loopback always may)\n"
    "  --trusted-proxy NETWORK  a reverse proxy's address or network (repeatable):\n"
    "                     requests from it are counted, logged and allowed /metrics\n"
    "                     as the last address of X-Forwarded-For it did not add itself\n"
    "\n"
    "Replays: the game uploads the replay of each submitted game (POST /Replay.php);\n"
    "a best is ranked only once a replay re-run by the verifier reached it.\n"
    "  --rank-unverified  rank every valid submission and take no replays\n"
    "  --verifier PATH    the replay verifier (default: quorvane-replay beside the\n"
    "                     program, or in the installed game's folder)\n"
    "  --game-data DIR    the game's data folder the verifier loads (default: data\n"
    "                     beside the verifier)\n"
    "  --verifiers N      verifier workers in this process (default: one per core)\n"
    "  --verify-seconds S wall-clock and CPU limit of one replay's verification\n"
    "                     (default 20; a killed worker's job goes to another after 2S+2)\n"
    "  --keep-replays N   verified replays whose bytes are kept per player, besides\n"
    "                     each proved best's proof; older ones are pruned (default 5)\n"
    "  --replay-storage-mb N  the most replay bytes the database may hold, in MiB;\n"
    "                     uploads beyond it are refused with 503 (default 4096)\n"
    "  --verifier-only    serve nothing: only verify queued replays (with a\n"
    "                     postgresql:// --db, on any number of machines)\n"
    "  --help             show this text\n"
    "\n"
    "A submission is answered with the boards only once it is committed.\n"
    "Logs one line per request to standard output; stops on SIGINT or SIGTERM.\n"
    "\n"
    "quorvane-scored admin ... moderates the boards (see quorvane-scored admin --help).\n";

struct Flags {
    scored::ServerOptions server;
    std::string database = kDefaultDatabase;
    std::string copyFrom;
    std::string webFolder;  // empty: DefaultWebFolder
    std::vector<scored::Network> metricsNetworks;
    bool rankUnverified = false;
    bool verifierOnly = false;
    std::string verifier;   // empty: DefaultVerifier
    std::string gameData;   // empty: data beside the verifier
    int verifiers = 0;      // 0: one per core
    int verifySeconds = 0;  // 0: the sandbox's defaults
    int64_t replayStorageMiB = scored::kDefaultReplayStorageMiB;
    int keepReplays = scored::kDefaultKeptReplays;
    bool help = false;
};

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

// Long options only; getopt_long takes them in any order, as "--name value"
// or "--name=value".
enum Option {
    kAddress = 1000,
    kPort,
    kDb,
    kCopyFrom,
    kRateLimit,
    kTimeout,
    kWeb,
    kMetricsAllow,
    kRankUnverified,
    kVerifier,
    kGameData,
    kVerifiers,
    kVerifySeconds,
    kVerifierOnly,
    kRequestSeconds,
    kConnectionsPerAddress,
    kTrustedProxy,
    kReplayStorage,
    kKeepReplays,
    kHelp,
};
constexpr option kOptions[] = {
    {"address", required_argument, nullptr, kAddress},
    {"port", required_argument, nullptr, kPort},
    {"db", required_argument, nullptr, kDb},
    {"copy-from", required_argument, nullptr, kCopyFrom},
    {"rate-limit", required_argument, nullptr, kRateLimit},
    {"timeout", required_argument, nullptr, kTimeout},
    {"web", required_argument, nullptr, kWeb},
    {"metrics-allow", required_argument, nullptr, kMetricsAllow},
    {"rank-unverified", no_argument, nullptr, kRankUnverified},
    {"verifier", required_argument, nullptr, kVerifier},
    {"game-data", required_argument, nullptr, kGameData},
    {"verifiers", required_argument, nullptr, kVerifiers},
    {"verify-seconds", required_argument, nullptr, kVerifySeconds},
    {"verifier-only", no_argument, nullptr, kVerifierOnly},
    {"request-seconds", required_argument, nullptr, kRequestSeconds},
    {"connections-per-address", required_argument, nullptr, kConnectionsPerAddress},
    {"trusted-proxy", required_argument, nullptr, kTrustedProxy},
    {"replay-storage-mb", required_argument, nullptr, kReplayStorage},
    {"keep-replays", required_argument, nullptr, kKeepReplays},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// A number in low..high into `field`; false with "bad WHAT: VALUE".
template <typename Field>
bool TakeNumber(const std::string& value, long low, long high, const char* what, Field& field,
                std::string& error) {
    const auto number = ParseNumber(value, low, high);
    if (!number) return error = std::string("bad ") + what + ": " + value, false;
    field = static_cast<Field>(*number);
    return true;
}

// One option's value into `flags`; false with a message.
bool TakeOption(int option, const std::string& value, Flags& flags, std::string& error) {
    switch (option) {
        case kAddress:
            flags.server.address = value;
            return true;
        case kDb:
            flags.database = value;
            return true;
        case kRankUnverified:
            flags.rankUnverified = true;
            return true;
        case kVerifierOnly:
            flags.verifierOnly = true;
            return true;
        case kHelp:
            flags.help = true;
            return true;
        case kCopyFrom:
            if (value.empty()) return error = "--copy-from needs a path", false;
            flags.copyFrom = value;
            return true;
        case kWeb:
            if (value.empty()) return error = "--web needs a folder", false;
            flags.webFolder = value;
            return true;
        case kMetricsAllow:
        case kTrustedProxy: {
            const auto network = scored::ParseNetwork(value);
            if (!network) return error = "bad network: " + value, false;
            (option == kMetricsAllow ? flags.metricsNetworks : flags.server.trustedProxies)
                .push_back(*network);
            return true;
        }
        case kVerifier:
        case kGameData:
            if (value.empty() || value[0] != '/') {
                return error = std::string(option == kVerifier ? "--verifier" : "--game-data") +
                               " needs an absolute path",
                       false;
            }
            (option == kVerifier ? flags.verifier : flags.gameData) = value;
            return true;
        case kVerifySeconds:
            return TakeNumber(value, 1, kMaxTimeoutSeconds, "verification limit",
                              flags.verifySeconds, error);
        case kVerifiers:
            return TakeNumber(value, 1, kMaxVerifiers, "verifier count", flags.verifiers, error);
        case kPort:
            return TakeNumber(value, 0, 65535, "port", flags.server.port, error);
        case kRateLimit:
            return TakeNumber(value, 0, 1000000, "rate limit", flags.server.ratePerMinute, error);
        case kTimeout:
            return TakeNumber(value, 1, kMaxTimeoutSeconds, "timeout", flags.server.timeoutSeconds,
                              error);
        case kKeepReplays:
            return TakeNumber(value, 0, kMaxKeptReplays, "replay count", flags.keepReplays, error);
        case kReplayStorage:
            return TakeNumber(value, 1, kMaxReplayStorageMiB, "replay storage",
                              flags.replayStorageMiB, error);
        case kConnectionsPerAddress:
            return TakeNumber(value, 1, scored::kMaxConnections, "connections per address",
                              flags.server.connections.perAddress, error);
        case kRequestSeconds: {
            long seconds = 0;
            if (!TakeNumber(value, 1, kMaxTimeoutSeconds, "request deadline", seconds, error))
                return false;
            flags.server.connections.requestDeadline = std::chrono::seconds(seconds);
            return true;
        }
    }
    return error = "unknown option", false;
}

// The name getopt_long stopped at, for a message.
std::string OptionWord(char** argv, int index) {
    return index > 0 && argv[index - 1] ? argv[index - 1] : "";
}

bool ParseFlags(int argc, char** argv, Flags& flags, std::string& error) {
    optind = 0;  // a fresh scan
    opterr = 0;  // the messages are ours
    int option;
    while ((option = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
        if (option == '?') return error = "unknown option " + OptionWord(argv, optind), false;
        if (option == ':') return error = OptionWord(argv, optind) + " needs a value", false;
        if (!TakeOption(option, optarg ? optarg : "", flags, error)) return false;
    }
    if (optind < argc) return error = std::string("unexpected argument ") + argv[optind], false;
    if (flags.database.empty()) return error = "--db needs a path", false;
    if (flags.verifierOnly && flags.rankUnverified)
        return error = "--verifier-only has nothing to do with --rank-unverified", false;
    if (!flags.copyFrom.empty() && !scored::db::IsPostgresUri(flags.database)) {
        return error = "--copy-from needs --db postgresql://...", false;
    }
    return true;
}

// Every table of the SQLite board into the empty PostgreSQL one.
int CopyBoard(const Flags& flags) {
    std::string error;
    scored::db::Options readOnly;
    readOnly.create = false;
    const auto from = scored::db::Database::Open(flags.copyFrom, readOnly, error);
    if (!from) {
        std::fprintf(stderr, "quorvane-scored: cannot read %s: %s\n", flags.copyFrom.c_str(),
                     error.c_str());
        return 1;
    }
    const auto to = scored::db::Database::Open(flags.database, {}, error);
    scored::CopyCounts counts;
    if (!to || !scored::CopyBoard(*from, *to, counts, error)) {
        std::fprintf(stderr, "quorvane-scored: cannot copy into %s: %s\n",
                     scored::db::RedactedName(flags.database).c_str(), error.c_str());
        return 1;
    }
    std::printf("quorvane-scored: copied %s from %s\n", scored::DescribeCopy(counts).c_str(),
                flags.copyFrom.c_str());
    return 0;
}

// Blocks the stop signals in this thread and every thread started after it.
void BlockStopSignals(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A parent may have left them ignored; sigwait needs them delivered.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The program's own file (argv[0] may be a bare name found on PATH).
std::string OwnPath(const char* argv0) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : argv0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsExecutable(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The verifier beside the server (the build tree), else in the installed
// game's folder.
std::string DefaultVerifier(const std::string& executable) {
    const std::string folder = FolderOf(executable);
    const std::string beside = folder + "/" + kVerifierName;
    if (IsExecutable(beside)) return beside;
    const std::string game = kGameFromBin[0] == '/' ? kGameFromBin : folder + "/" + kGameFromBin;
    return game + "/" + kVerifierName;
}

scored::VerifierSettings VerifierSettingsFor(const Flags& flags, const char* argv0) {
    scored::VerifierSettings settings;
    settings.program = flags.verifier.empty() ? DefaultVerifier(OwnPath(argv0)) : flags.verifier;
    settings.dataFolder =
        flags.gameData.empty() ? FolderOf(settings.program) + "/" + kGameDataName : flags.gameData;
    if (flags.verifySeconds > 0) {
        settings.limits.wallMilliseconds = static_cast<unsigned>(flags.verifySeconds) * 1000;
        settings.limits.cpuSeconds = static_cast<unsigned>(flags.verifySeconds);
    }
    settings.workers = flags.verifiers > 0
                           ? flags.verifiers
                           : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return settings;
}

// Waits for SIGINT or SIGTERM, flushing the request log meanwhile.
int WaitForStop(const sigset_t& stopSignals) {
    const timespec flushInterval{0, kLogFlushNanoseconds};
    int caught;
    while ((caught = sigtimedwait(&stopSignals, nullptr, &flushInterval)) < 0) std::fflush(stdout);
    return caught;
}

// Who runs an admin command, for the moderation log: the login name, and
// the one sudo was started by.
std::string OperatorName() {
    const passwd* user = getpwuid(getuid());
    std::string name = user ? user->pw_name : "uid " + std::to_string(getuid());
    if (const char* sudo = std::getenv("SUDO_USER"); sudo && *sudo) {
        name += std::string(" (sudo by ") + sudo + ")";
    }
    return name;
}

int RunAdmin(int argc, char** argv) {
    std::string error;
    const auto command = scored::ParseAdminCommand(argc - 1, argv + 1, error);
    if (!command) {
        std::fprintf(stderr, "quorvane-scored admin: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (command->action == scored::AdminCommand::Action::kHelp) {
        std::fputs(scored::kAdminUsage, stdout);
        return 0;
    }
    const std::string target =
        command->database.empty() ? scored::kServiceDatabase : command->database;
    scored::db::Options options;
    options.create = false;
    const auto database = scored::db::Database::Open(target, options, error);
    if (!database) {
        std::fprintf(stderr, "quorvane-scored admin: cannot open %s: %s\n",
                     scored::db::RedactedName(target).c_str(), error.c_str());
        return 1;
    }
    if (command->action == scored::AdminCommand::Action::kPrune) {
        const int keep = command->keep >= 0 ? command->keep : scored::kDefaultKeptReplays;
        scored::ReplayQueue queue(*database);
        int64_t pruned = 0;
        if (!queue.Prune(keep, "", pruned, error)) {
            std::fprintf(stderr, "quorvane-scored admin: %s\n", error.c_str());
            return 1;
        }
        std::printf(
            "pruned %lld stored replays (kept each proved best's proof and the last %d "
            "verified of each player)\n",
            static_cast<long long>(pruned), keep);
        return 0;
    }
    scored::BoardView view(*database, scored::BoardSource::kAll);
    return scored::RunAdminCommand(*command, view, OperatorName(), time(nullptr), stdout, stderr);
}

// The replays waiting for a verdict, for the operator's metrics; a failed
// count leaves the last one shown.
void RefreshQueueLength(scored::ReplayQueue& queue, scored::Metrics& metrics) {
    int64_t waiting = 0;
    std::string error;
    if (queue.Waiting(waiting, error)) metrics.SetVerificationQueue(waiting);
}

// After a player's replay was verified: that player's older verified
// replays beyond `keep` (but proofs) lose their bytes.
void PruneReplays(scored::ReplayQueue& queue, int keep, const std::string& userId) {
    int64_t pruned = 0;
    std::string error;
    if (!queue.Prune(keep, userId, pruned, error))
        scored::Log(scored::Level::kWarning, "pruning the replays of %s: %s", userId.c_str(),
                    error.c_str());
}

// The bytes stored replays take: a sum over all of them, so read at the
// start and after each verdict (which may drop a refused one's bytes), not
// on every upload.
void RefreshStorage(scored::ReplayQueue& queue, scored::Metrics& metrics,
                    std::atomic<int64_t>& total) {
    int64_t stored = 0;
    std::string error;
    if (!queue.StoredBytes(stored, error)) return;
    total = stored;
    metrics.SetReplayStorage(stored);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "admin") return RunAdmin(argc, argv);

    setvbuf(stdout, nullptr, _IOFBF, kLogBufferBytes);

    Flags flags;
    std::string error;
    if (!ParseFlags(argc, argv, flags, error)) {
        std::fprintf(stderr, "quorvane-scored: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (flags.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    if (!flags.copyFrom.empty()) return CopyBoard(flags);

    sigset_t stopSignals;
    BlockStopSignals(stopSignals);

    // The database, opened once: every job below takes its own connection.
    scored::db::Options options;
    options.checkpointer = true;
    options.report = [](bool reachable, const std::string& message) {
        if (reachable) {
            scored::Log(scored::Level::kInfo, "database reachable again");
        } else {
            scored::Log(scored::Level::kWarning, "database unreachable, retrying: %s",
                        message.c_str());
        }
    };
    const auto database = scored::db::Database::Open(flags.database, options, error);
    if (!database) {
        std::fprintf(stderr, "quorvane-scored: cannot open %s: %s\n",
                     scored::db::RedactedName(flags.database).c_str(), error.c_str());
        return 1;
    }

    scored::Metrics metrics;
    std::atomic<int64_t> storedReplays{0};  // bytes, for the storage limit
    // The replay queue and its verifiers, unless every valid submission is
    // ranked. The workers and the uploads have a connection each, so an
    // upload never waits behind a worker's call.
    std::unique_ptr<scored::ReplayQueue> work;
    std::unique_ptr<scored::ReplayQueue> uploads;
    std::unique_ptr<scored::VerifierPool> verifiers;
    if (!flags.rankUnverified) {
        work = std::make_unique<scored::ReplayQueue>(*database);
        uploads = std::make_unique<scored::ReplayQueue>(*database);
        const scored::VerifierSettings settings = VerifierSettingsFor(flags, argv[0]);
        if (!IsExecutable(settings.program)) {
            std::fprintf(
                stderr,
                "quorvane-scored: no verifier at %s (see --verifier, or --rank-unverified)\n",
                settings.program.c_str());
            return 1;
        }
        if (const std::string why = scored::CheckVerification(settings); !why.empty()) {
            std::fprintf(stderr, "quorvane-scored: %s\n", why.c_str());
            return 1;
        }
        verifiers = std::make_unique<scored::VerifierPool>(
            *work, settings,
            [&metrics, &work, &storedReplays, keep = flags.keepReplays](
                const scored::ReplayJob&, const scored::ReplayOutcome& outcome) {
                if (outcome.verified) PruneReplays(*work, keep, outcome.userId);
                // Storage first: once a verdict is counted, the bytes it freed are.
                RefreshStorage(*work, metrics, storedReplays);
                RefreshQueueLength(*work, metrics);
                metrics.CountVerdict(outcome.verified ? "verified"
                                     : outcome.refusal != scored::Refusal::kNone
                                         ? scored::RefusalText(outcome.refusal)
                                         : "refused");
            });
        verifiers->Start();
        std::printf(
            "quorvane-scored verifying replays with %s (%d workers, data %s, sandbox: %s)\n",
            settings.program.c_str(), settings.workers, settings.dataFolder.c_str(),
            scored::DescribeConfinement().c_str());
        std::fflush(stdout);
    }
    if (flags.verifierOnly) {
        const int caught = WaitForStop(stopSignals);
        std::printf("quorvane-scored stopping on %s\n", strsignal(caught));
        verifiers->Stop();
        std::printf("quorvane-scored stopped\n");
        return 0;
    }

    ScrambleTable table{};
    bbMakeScrambleTable(kQuorvaneKeyword, kQuorvaneGameNumber, table);

    // Every board a player or a browser sees comes from one source, chosen here once.
    const scored::BoardSource source =
        flags.rankUnverified ? scored::BoardSource::kAll : scored::BoardSource::kVerified;
    scored::BoardStore store(*database, source);
    scored::BoardView view(*database, source);
    scored::WebFiles webFiles;
    const std::string webFolder =
        flags.webFolder.empty() ? scored::DefaultWebFolder(OwnPath(argv[0])) : flags.webFolder;
    if (!webFiles.Load(webFolder, error)) {
        // A folder named on the command line must be right; without one the
        // page is served unstyled.
        std::fprintf(stderr, "quorvane-scored: web page files: %s\n", error.c_str());
        if (!flags.webFolder.empty()) return 1;
    }
    // The watch page's files, laid out by the web build; a build without
    // Emscripten has none, and /watch/ then answers 404.
    scored::WatchSite watchSite;
    if (!watchSite.Load(webFolder + "/watch", error))
        std::fprintf(stderr, "quorvane-scored: watch page files: %s\n", error.c_str());
    scored::MetricsAccess metricsAccess;
    for (const scored::Network& network : flags.metricsNetworks) metricsAccess.Allow(network);
    scored::WebRoutes webRoutes(webFiles, metrics, metricsAccess, [&](scored::PageBoards& page) {
        std::string readError;
        if (view.ReadPage(page, readError)) return true;
        scored::Log(scored::Level::kWarning, "reading the web page's boards: %s",
                    readError.c_str());
        return false;
    });
    // Verified replays download from the page, never a hidden player's.
    webRoutes.SetReplayReader([&](int64_t id, std::string& bytes, bool& found) {
        std::string readError;
        if (view.ReadReplay(id, bytes, found, readError)) return true;
        scored::Log(scored::Level::kWarning, "reading replay %lld: %s", static_cast<long long>(id),
                    readError.c_str());
        return false;
    });
    webRoutes.SetWatchSite(&watchSite);
    store.ObserveCommits(
        [&metrics](size_t batch, double seconds) { metrics.ObserveCommit(batch, seconds); });
    scored::ScoreServer server(store, table, flags.server);
    server.SetMetrics(&metrics);
    server.SetWebRoutes(&webRoutes);
    if (uploads) {
        RefreshQueueLength(*uploads, metrics);
        RefreshStorage(*uploads, metrics, storedReplays);
        server.SetReplayStorage(&storedReplays, flags.replayStorageMiB << 20);
        server.SetReplays(uploads.get(), [&verifiers, &uploads, &metrics] {
            RefreshQueueLength(*uploads, metrics);
            verifiers->Wake();
        });
    }
    if (!server.Start(error)) {
        std::fprintf(stderr, "quorvane-scored: %s\n", error.c_str());
        return 1;
    }
    std::printf("quorvane-scored listening on %s port %u, database %s\n",
                flags.server.address.c_str(), server.Port(), database->name().c_str());
    std::fflush(stdout);

    const int caught = WaitForStop(stopSignals);
    std::printf("quorvane-scored stopping on %s\n", strsignal(caught));
    server.Stop();
    if (verifiers) verifiers->Stop();
    store.Close();
    std::printf("quorvane-scored stopped\n");
    return 0;
}
