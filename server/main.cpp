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
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "framework/scramble.h"
#include "game/keyword.h"
#include "server/admin.h"
#include "server/board_store.h"
#include "server/board_view.h"
#include "server/http.h"
#include "server/metrics.h"
#include "server/postgres_store.h"
#include "server/replay_queue.h"
#include "server/sqlite_store.h"
#include "server/verifier_pool.h"
#include "server/web_files.h"
#include "server/web_routes.h"

namespace {

constexpr const char* kDefaultDatabase = "quorvane-scores.db";  // in the working folder
constexpr unsigned kMaxTimeoutSeconds = 3600;
constexpr long kLogFlushNanoseconds = 200'000'000;  // log lines reach the file within 0.2 s
constexpr size_t kLogBufferBytes = 64 * 1024;
constexpr long kMaxVerifiers = 256;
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
    "  --web DIR          the web page's stylesheet, font and icon (default: web beside\n"
    "                     the program, or ../share/quorvane-scored/web)\n"
    "  --metrics-allow NETWORK   also answer GET /metrics to this network, e.g.\n"
    "                     10.0.0.0/8 or fd00::/8 (repeatable; loopback always may)\n"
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
    bool help = false;
};

std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < low || value > high) return std::nullopt;
    return value;
}

// Accepts "--name value" and "--name=value". False with a message on a bad flag.
bool ParseFlags(int argc, char** argv, Flags& flags, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        if (const size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "-h" || name == "--rank-unverified" ||
            name == "--verifier-only") {
            if (value) return error = name + " takes no value", false;
            flags.help = flags.help || name == "--help" || name == "-h";
            flags.rankUnverified = flags.rankUnverified || name == "--rank-unverified";
            flags.verifierOnly = flags.verifierOnly || name == "--verifier-only";
            continue;
        }
        if (name != "--address" && name != "--db" && name != "--port" && name != "--rate-limit" &&
            name != "--timeout" && name != "--web" && name != "--metrics-allow" &&
            name != "--verifier" && name != "--game-data" && name != "--verifiers" &&
            name != "--verify-seconds" && name != "--copy-from") {
            error = "unknown option " + name;
            return false;
        }
        if (!value) {
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (name == "--address") {
            flags.server.address = *value;
        } else if (name == "--db") {
            flags.database = *value;
        } else if (name == "--copy-from") {
            if (value->empty()) return error = "--copy-from needs a path", false;
            flags.copyFrom = *value;
        } else if (name == "--web") {
            if (value->empty()) return error = "--web needs a folder", false;
            flags.webFolder = *value;
        } else if (name == "--metrics-allow") {
            const auto network = scored::ParseNetwork(*value);
            if (!network) return error = "bad network: " + *value, false;
            flags.metricsNetworks.push_back(*network);
        } else if (name == "--verifier" || name == "--game-data") {
            if (value->empty() || (*value)[0] != '/')
                return error = name + " needs an absolute path", false;
            (name == "--verifier" ? flags.verifier : flags.gameData) = *value;
        } else if (name == "--verify-seconds") {
            const auto seconds = ParseNumber(*value, 1, kMaxTimeoutSeconds);
            if (!seconds) return error = "bad verification limit: " + *value, false;
            flags.verifySeconds = static_cast<int>(*seconds);
        } else if (name == "--verifiers") {
            const auto count = ParseNumber(*value, 1, kMaxVerifiers);
            if (!count) return error = "bad verifier count: " + *value, false;
            flags.verifiers = static_cast<int>(*count);
        } else if (name == "--port") {
            const auto port = ParseNumber(*value, 0, 65535);
            if (!port) return error = "bad port: " + *value, false;
            flags.server.port = static_cast<uint16_t>(*port);
        } else if (name == "--rate-limit") {
            const auto rate = ParseNumber(*value, 0, 1000000);
            if (!rate) return error = "bad rate limit: " + *value, false;
            flags.server.ratePerMinute = static_cast<int>(*rate);
        } else {  // --timeout
            const auto seconds = ParseNumber(*value, 1, kMaxTimeoutSeconds);
            if (!seconds) return error = "bad timeout: " + *value, false;
            flags.server.timeoutSeconds = static_cast<unsigned>(*seconds);
        }
    }
    if (flags.database.empty()) return error = "--db needs a path", false;
    if (flags.verifierOnly && flags.rankUnverified)
        return error = "--verifier-only has nothing to do with --rank-unverified", false;
    if (!flags.copyFrom.empty() && !scored::IsPostgresUri(flags.database)) {
        return error = "--copy-from needs --db postgresql://...", false;
    }
    return true;
}

// Names the database for the log without any password a URI may hold.
std::string DatabaseForLog(const std::string& database) {
    if (!scored::IsPostgresUri(database)) return database;
    const size_t scheme = database.find("://") + 3;
    const size_t at = database.find('@', scheme);
    const size_t slash = database.find('/', scheme);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) return database;
    return database.substr(0, scheme) + "..." + database.substr(at);
}

int CopyBoard(const Flags& flags) {
    std::vector<scored::ScoreRow> rows;
    std::string error;
    if (!scored::ReadSqliteRows(flags.copyFrom, rows, error)) {
        std::fprintf(stderr, "quorvane-scored: cannot read %s: %s\n", flags.copyFrom.c_str(),
                     error.c_str());
        return 1;
    }
    scored::PostgresStore store;
    if (!store.Open(flags.database, error) || !store.Import(rows, error)) {
        std::fprintf(stderr, "quorvane-scored: cannot copy into %s: %s\n",
                     DatabaseForLog(flags.database).c_str(), error.c_str());
        return 1;
    }
    store.Close();
    std::printf("quorvane-scored: copied %zu rows from %s\n", rows.size(), flags.copyFrom.c_str());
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
    std::vector<std::string> words(argv + 2, argv + argc);
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            std::fputs(scored::kAdminUsage, stdout);
            return 0;
        }
    }
    std::string error;
    const auto command = scored::ParseAdminCommand(words, error);
    if (!command) {
        std::fprintf(stderr, "quorvane-scored admin: %s (see --help)\n", error.c_str());
        return 2;
    }
    const std::string database = command->database.empty() ? kDefaultDatabase : command->database;
    const auto view = scored::OpenBoardView(database, false, error);
    if (!view) {
        std::fprintf(stderr, "quorvane-scored admin: cannot open %s: %s\n", database.c_str(),
                     error.c_str());
        return 1;
    }
    return scored::RunAdminCommand(*command, *view, OperatorName(), time(nullptr), stdout, stderr);
}

// The replays waiting for a verdict, for the operator's metrics; a failed
// count leaves the last one shown.
void RefreshQueueLength(scored::ReplayQueue& queue, scored::Metrics& metrics) {
    int64_t waiting = 0;
    std::string error;
    if (queue.Waiting(waiting, error)) metrics.SetVerificationQueue(waiting);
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

    scored::Metrics metrics;
    // The replay queue and its verifiers, unless every valid submission is ranked.
    std::unique_ptr<scored::ReplayQueue> replays;
    std::unique_ptr<scored::VerifierPool> verifiers;
    if (!flags.rankUnverified) {
        replays = scored::OpenReplayQueue(flags.database, error);
        if (!replays) {
            std::fprintf(stderr, "quorvane-scored: cannot open the replay queue in %s: %s\n",
                         flags.database.c_str(), error.c_str());
            return 1;
        }
        const scored::VerifierSettings settings = VerifierSettingsFor(flags, argv[0]);
        if (!IsExecutable(settings.program)) {
            std::fprintf(
                stderr,
                "quorvane-scored: no verifier at %s (see --verifier, or --rank-unverified)\n",
                settings.program.c_str());
            return 1;
        }
        verifiers = std::make_unique<scored::VerifierPool>(
            *replays, settings,
            [&metrics, &replays](const scored::ReplayJob&, const scored::ReplayOutcome& outcome) {
                metrics.CountVerdict(outcome.verified ? "verified" : "refused");
                RefreshQueueLength(*replays, metrics);
            });
        verifiers->Start();
        std::printf("quorvane-scored verifying replays with %s (%d workers, data %s)\n",
                    settings.program.c_str(), settings.workers, settings.dataFolder.c_str());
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

    // Every board a player or a browser sees comes from one source.
    const char* boardSource =
        flags.rankUnverified ? scored::kAllBoardSource : scored::kRankedBoardSource;
    std::unique_ptr<scored::BoardStore> store =
        scored::OpenBoardStore(flags.database, error, boardSource);
    if (!store) {
        std::fprintf(stderr, "quorvane-scored: cannot open %s: %s\n",
                     DatabaseForLog(flags.database).c_str(), error.c_str());
        return 1;
    }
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
    // The web page reads its long boards through a connection of its own.
    // PostgreSQL may be unreachable at the start; the page then opens its
    // connection at its first request after the database is back.
    const bool postgres = scored::IsPostgresUri(flags.database);
    std::mutex viewMutex;
    std::unique_ptr<scored::BoardView> view =
        scored::OpenBoardView(flags.database, true, error, boardSource);
    if (!view && !postgres) {
        std::fprintf(stderr, "quorvane-scored: cannot open %s for the web page: %s\n",
                     flags.database.c_str(), error.c_str());
        return 1;
    }
    scored::WebRoutes webRoutes(webFiles, metrics, metricsAccess, [&](scored::PageBoards& page) {
        std::lock_guard<std::mutex> lock(viewMutex);
        std::string readError;
        if (!view) view = scored::OpenBoardView(flags.database, true, readError, boardSource);
        if (view && view->ReadPage(page, readError)) return true;
        if (postgres) view.reset();  // a new connection next time
        std::fprintf(stderr, "quorvane-scored: reading the web page's boards: %s\n",
                     readError.c_str());
        return false;
    });
    // Verified replays download from the page, never a hidden player's.
    webRoutes.SetReplayReader([&](int64_t id, std::string& bytes, bool& found) {
        std::lock_guard<std::mutex> lock(viewMutex);
        std::string readError;
        if (!view) view = scored::OpenBoardView(flags.database, true, readError);
        if (view && view->ReadReplay(id, bytes, found, readError)) return true;
        if (postgres) view.reset();
        std::fprintf(stderr, "quorvane-scored: reading replay %lld: %s\n",
                     static_cast<long long>(id), readError.c_str());
        return false;
    });
    webRoutes.SetWatchSite(&watchSite);
    store->ObserveCommits(
        [&metrics](size_t batch, double seconds) { metrics.ObserveCommit(batch, seconds); });
    scored::ScoreServer server(*store, table, flags.server);
    server.SetMetrics(&metrics);
    server.SetWebRoutes(&webRoutes);
    if (replays) {
        RefreshQueueLength(*replays, metrics);
        server.SetReplays(replays.get(), [&verifiers, &replays, &metrics] {
            RefreshQueueLength(*replays, metrics);
            verifiers->Wake();
        });
    }
    if (!server.Start(error)) {
        std::fprintf(stderr, "quorvane-scored: %s\n", error.c_str());
        return 1;
    }
    std::printf("quorvane-scored listening on %s port %u, database %s\n",
                flags.server.address.c_str(), server.Port(),
                DatabaseForLog(flags.database).c_str());
    std::fflush(stdout);

    const int caught = WaitForStop(stopSignals);
    std::printf("quorvane-scored stopping on %s\n", strsignal(caught));
    server.Stop();
    if (verifiers) verifiers->Stop();
    store->Close();
    std::printf("quorvane-scored stopped\n");
    return 0;
}
