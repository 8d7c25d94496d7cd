// web_files.h: the files the web leaderboard links to, served from memory.
//
// The stylesheet, the font it names and the icon are read once from the
// server's web folder at start and kept in memory, so serving them touches
// no disk and no path from a request ever reaches the file system: a
// request can only pick one of the names listed here.
//
//   WebFiles files;
//   files.Load(DefaultWebFolder(argv0), error);   // false: a file is missing or too big
//   if (const WebFile* f = files.Find("/web/quorvane.css")) serve f->body as f->type
//
// Each file is also found under a name with a hash of its content
// ("/web/quorvane.3f2a....css"), which the page links and browsers may keep
// for a year; the stylesheet names the font by its hashed name. Text and font
// files keep a gzip copy for clients that accept it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scored {

constexpr size_t kMaxWebFileBytes = 4 * 1024 * 1024;  // the font is ~700 kB
constexpr int kWebFileMaxAgeSeconds = 86400;          // browsers may keep them a day
constexpr int kVersionedMaxAgeSeconds = 365 * 86400;  // and a hashed name a year

struct WebFile {
    std::string path;  // as requested, "/web/quorvane.css"
    std::string type;  // its Content-Type
    std::string body;
    std::string versioned;  // the path with the content's hash, "/web/quorvane.3f2a....css"
    std::string gzip;       // the body gzipped; empty when not worth it
};

class WebFiles {
  public:
    // Reads every known file from `folder`; false with a message naming the
    // first one that is missing, unreadable or larger than kMaxWebFileBytes.
    bool Load(const std::string& folder, std::string& error);
    // The file a request path names, plain or versioned, or nullptr (the
    // query is not looked at).
    const WebFile* Find(std::string_view target) const;
    // The versioned path of the file at `path`; `path` itself when unknown.
    std::string_view Versioned(std::string_view path) const;

  private:
    std::vector<WebFile> files_;
};

// Where the web folder is when none is given: "web" beside the executable
// (the build folder), else share/quorvane-scored/web beside its bin folder
// (an installed tree). `executable` is the program's own path.
std::string DefaultWebFolder(const std::string& executable);

}  // namespace scored
