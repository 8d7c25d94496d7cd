// watch_site.h: the watch page, where a verified replay plays in the browser
// on the game's own code compiled to WebAssembly, and the files it loads.
//
//   GET /watch/<replay id>     the page for that replay while a board links
//                              it (a verified entry's); 404 otherwise (a
//                              hidden player's, a deleted entry's, unknown)
//   GET /watch/files/<name>    the player (.js, .wasm, .data) and the page's
//                              script and style, each named after a hash of
//                              its content: browsers keep them a year; the
//                              gzip copy is sent to clients that accept it
//
// The files are read once at start from the web folder's watch/ (laid out by
// the web build: watch.html, NAME.HASH.EXT and NAME.HASH.EXT.gz) and kept in
// memory; a request picks one of the names read, never a path. Without the
// folder (a build without Emscripten) the watch routes answer 404.
//
//   WatchSite site;
//   site.Load(webFolder + "/watch", error);          // false: why it is missing
//   const WatchFile* f = site.Find("watch.0ae9....css", acceptsGzip);
//   std::string html = site.RenderPage(id, facts, icon);   // facts: from the board page
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scored {

constexpr std::string_view kWatchPrefix = "/watch/";
constexpr std::string_view kWatchFilesPrefix = "/watch/files/";
constexpr size_t kMaxWatchFiles = 32;                    // the player's, the page's and gzip copies
constexpr size_t kMaxWatchFileBytes = 16 * 1024 * 1024;  // the packed data folder is ~2.4 MB
constexpr int kWatchFileMaxAgeSeconds = 365 * 86400;     // content-hashed names never change

struct WatchFile {
    std::string name;  // below /watch/files/
    std::string type;  // its Content-Type
    std::string body;
    bool gzip = false;  // body is the gzip copy
};

// What the page says about the replay's entry, from the board it is on.
struct WatchFacts {
    bool known = false;  // the entry was found on a board
    std::string name;
    int gameType = 0;
    int32_t score = 0;
    int64_t reachedAt = 0;  // seconds since 1970
};

class WatchSite {
  public:
    // Reads watch.html and every content-hashed file of `folder`; false with
    // a message when the folder or its page is missing, or a file is too big.
    bool Load(const std::string& folder, std::string& error);
    bool Loaded() const { return !page_.empty(); }
    // The file `name` names, its gzip copy when `gzip` and one exists; null
    // for any other name.
    const WatchFile* Find(std::string_view name, bool gzip) const;
    // The page for replay `id`, linking the board's icon at `icon`; every
    // text in it escaped.
    std::string RenderPage(int64_t id, const WatchFacts& facts, std::string_view icon) const;

  private:
    std::string page_;  // watch.html, its fields still to fill
    std::vector<WatchFile> files_;
};

// The watch page's headers: its own scripts and WebAssembly may run, nothing
// else; not framed; kept by no cache (a hidden player's page must go).
std::vector<std::pair<std::string, std::string>> WatchPageHeaders();

// Whether an Accept-Encoding header value accepts gzip.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace scored
