// watch_site.cpp: reading the watch page's files into memory, finding them
// by name, and filling the page's fields.
#include "web/watch_site.h"

#include <dirent.h>  // the folder's file names

#include <algorithm>
#include <array>
#include <fstream>

#include "scores/reply.h"  // FormatDate, the boards' one date format
#include "web/web_page.h"  // EscapeHtml, GameTypeName, kReplayPrefix

namespace scored {

namespace {

// The page template, read first by Load; its fields are filled by RenderPage and it is never
// served as a file, since ".html" has no entry in kTypes.
constexpr std::string_view kPageFile = "watch.html";
constexpr std::string_view kGzipSuffix = ".gz";

// Only its own files and WebAssembly compiled from them; the player fetches
// the replay and its .data file, and nothing is framed or posted.
constexpr std::string_view kWatchPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

struct KnownType {
    std::string_view suffix;
    std::string_view type;
};
// TypeOf checks these suffixes in this order and returns the first match; a name whose suffix is
// not listed is not loaded at all.
constexpr std::array<KnownType, 4> kTypes = {{
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".data", "application/octet-stream"},
}};

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Letters, digits, '-' and '.', as the build names them; nothing else is read.
bool SafeName(std::string_view name) {
    // A leading dot is refused, so readdir's "." and ".." and hidden files are skipped; '/' is
    // never allowed, so no name can leave the folder.
    if (name.empty() || name[0] == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// The type comes from the name without ".gz", so "x.js" and "x.js.gz" both get the JavaScript
// type; an empty result means the file is skipped.
std::string_view TypeOf(std::string_view name) {
    for (const KnownType& known : kTypes)
        if (EndsWith(name, known.suffix)) return known.type;
    return {};
}

// The size comes from seeking to the end; tellg gives -1 on failure, which is refused along with
// anything over kMaxWatchFileBytes, so the buffer is never larger than that limit.
bool ReadFile(const std::string& path, std::string& body, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot read " + path, false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<size_t>(size) > kMaxWatchFileBytes)
        return error = path + " is larger than " + std::to_string(kMaxWatchFileBytes) + " bytes",
               false;
    in.seekg(0);
    body.assign(static_cast<size_t>(size), '\0');
    if (!in.read(body.data(), size)) return error = "cannot read " + path, false;
    return true;
}

void Replace(std::string& text, std::string_view field, const std::string& value) {
    // The search resumes after the inserted value, so a value that contains the field cannot be
    // matched again and loop forever.
    for (size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

std::string TrimmedName(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    return std::string(name);
}

}  // namespace

bool WatchSite::Load(const std::string& folder, std::string& error) {
    std::string page;
    // The page is read first, so a folder without watch.html fails before the directory is listed.
    if (!ReadFile(folder + "/" + std::string(kPageFile), page, error)) return false;
    std::vector<WatchFile> files;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return error = "cannot read the folder " + folder, false;
    bool ok = true;
    // readdir gives no particular order, so files_ keeps whatever order the directory lists.
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        const bool gzip = EndsWith(name, kGzipSuffix);
        const std::string plain = gzip ? name.substr(0, name.size() - kGzipSuffix.size()) : name;
        if (!SafeName(name) || TypeOf(plain).empty()) continue;
        // The check comes before the push, so 32 accepted files load and a 33rd fails the whole
        // load; skipped names do not count.
        if (files.size() == kMaxWatchFiles) {
            error = folder + " holds more than " + std::to_string(kMaxWatchFiles) + " files";
            ok = false;
            break;
        }
        WatchFile file{plain, std::string(TypeOf(plain)), {}, gzip};
        if (!ReadFile(folder + "/" + name, file.body, error)) {
            ok = false;
            break;
        }
        files.push_back(std::move(file));
    }
    // The directory is closed on both the success and the error path; page_ and files_ change only
    // after everything has been read, so a failed reload keeps the earlier contents.
    closedir(dir);
    if (!ok) return false;
    page_ = std::move(page);
    files_ = std::move(files);
    return true;
}

// For "a.js" with only "a.js" loaded, gzip=true still returns the plain copy. With only "a.js.gz"
// loaded, gzip=false returns null, because a gzip entry is never kept as the fallback.
const WatchFile* WatchSite::Find(std::string_view name, bool gzip) const {
    const WatchFile* plain = nullptr;
    for (const WatchFile& file : files_) {
        if (file.name != name) continue;
        if (file.gzip == gzip) return &file;
        if (!file.gzip) plain = &file;
    }
    return plain;
}

std::string WatchSite::RenderPage(int64_t id, const WatchFacts& facts,
                                  std::string_view icon) const {
    std::string page = page_;
    // When the entry is unknown, the name reads "A player" and the type, score and date fields are
    // left empty. An example title is "Watch A player"; a known one is "Watch Name score 123".
    const std::string name = facts.known ? EscapeHtml(TrimmedName(facts.name)) : "A player";
    const std::string type = facts.known ? std::string(GameTypeName(facts.gameType)) : "";
    const std::string score = facts.known ? std::to_string(facts.score) : "";
    const std::string date = facts.known ? FormatDate(facts.reachedAt) : "";
    Replace(page, "@TITLE@", "Watch " + name + (facts.known ? " score " + score : ""));
    Replace(page, "@DESCRIPTION@",
            "Watch " + name + "'s verified Quorvane game" +
                (facts.known ? ", " + score + " on the " + type + " board" : "") +
                ", replayed in your browser.");
    Replace(page, "@NAME@", name);
    Replace(page, "@GAME_TYPE@", type);
    Replace(page, "@SCORE@", score);
    Replace(page, "@DATE@", date);
    Replace(page, "@BOARD@", "/");
    Replace(page, "@ICON@", EscapeHtml(icon));
    // The replay path is the id placed between the same prefix and suffix that the board's replay
    // links use.
    Replace(page, "@REPLAY@",
            std::string(kReplayPrefix) + std::to_string(id) + std::string(kReplaySuffix));
    return page;
}

std::vector<std::pair<std::string, std::string>> WatchPageHeaders() {
    return {
        {"Content-Type", "text/html; charset=utf-8"},
        {"Content-Security-Policy", std::string(kWatchPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-cache"},
    };
}

// Takes the first "gzip" item in the comma-separated list and decides on it alone. For example,
// "deflate, gzip;q=0" gives weight "0", which contains only '0' and '.', so the result is false;
// "gzip" with no q= gives true.
bool AcceptsGzip(std::string_view acceptEncoding) {
    size_t at = 0;
    while (at < acceptEncoding.size()) {
        size_t end = acceptEncoding.find(',', at);
        if (end == std::string_view::npos) end = acceptEncoding.size();
        std::string_view item = acceptEncoding.substr(at, end - at);
        // After the last item, at moves one past the end and the loop stops.
        at = end + 1;
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        const size_t semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
        if (coding != "gzip") continue;
        // "gzip;q=0" (or 0.0...) refuses it; any other weight accepts it.
        const size_t q = item.find("q=", semi == std::string_view::npos ? item.size() : semi);
        if (q == std::string_view::npos) return true;
        std::string_view weight = item.substr(q + 2);
        while (!weight.empty() && weight.back() == ' ') weight.remove_suffix(1);
        return weight.find_first_not_of("0.") != std::string_view::npos && !weight.empty();
    }
    return false;
}

}  // namespace scored
