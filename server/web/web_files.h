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
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scored {

constexpr size_t kMaxWebFileBytes = 4 * 1024 * 1024;  // the font is ~700 kB
constexpr int kWebFileMaxAgeSeconds = 86400;          // browsers may keep them a day

struct WebFile {
    std::string path;  // as requested, "/web/quorvane.css"
    std::string type;  // its Content-Type
    std::string body;
};

class WebFiles {
  public:
    // Reads every known file from `folder`; false with a message naming the
    // first one that is missing, unreadable or larger than kMaxWebFileBytes.
    bool Load(const std::string& folder, std::string& error);
    // The file a request path names, or nullptr (the query is not looked at).
    const WebFile* Find(std::string_view target) const;

  private:
    std::vector<WebFile> files_;
};

// Where the web folder is when none is given: "web" beside the executable
// (the build folder), else share/quorvane-scored/web beside its bin folder
// (an installed tree). `executable` is the program's own path.
std::string DefaultWebFolder(const std::string& executable);

}  // namespace scored
