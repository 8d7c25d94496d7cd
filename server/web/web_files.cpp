// web_files.cpp: reading the web folder into memory and finding a file by path.
#include "web/web_files.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "web/gzip.h"


namespace scored {

namespace {

struct KnownFile {
    std::string_view name;  // in the folder and below /web/
    std::string_view type;
};

constexpr std::array<KnownFile, 3> kKnownFiles = {{
    {"quorvane.css", "text/css; charset=utf-8"},
    {"quorvane.ttf", "font/ttf"},
    {"quorvane.png", "image/png"},
}};
constexpr std::string_view kWebRoute = "/web/";
constexpr std::string_view kFontName = "quorvane.ttf";  // as the stylesheet names it
constexpr int kHashDigits = 16;                         // hex digits in a versioned name

// FNV-1a, 64 bits: names change whenever a file's content does.
std::string ContentHash(std::string_view body) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : body) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(kHashDigits, '0');
    for (int i = kHashDigits - 1; i >= 0; --i, h >>= 4) out[i] = kHex[h & 15];
    return out;
}

// "quorvane.css" with hash H as "quorvane.H.css".
std::string VersionedName(std::string_view name, std::string_view body) {
    // Each known name has a dot, so "quorvane.ttf" becomes "quorvane.<16 hex>.ttf".
    const size_t dot = name.rfind('.');
    return std::string(name.substr(0, dot)) + "." + ContentHash(body) +
           std::string(name.substr(dot));
}

// Text and fonts shrink; the icon is compressed already.
bool WorthGzip(std::string_view type) {
    return type.starts_with("text/") || type.starts_with("font/");
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Fails on the first known file that is missing, unreadable or too big, and leaves files_ as it
// was.
bool WebFiles::Load(const std::string& folder, std::string& error) {
    std::vector<WebFile> loaded;
    for (const KnownFile& known : kKnownFiles) {
        const std::string path = folder + "/" + std::string(known.name);
        std::ifstream in(path, std::ios::binary);
        if (!in) return error = "cannot read " + path, false;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || static_cast<size_t>(size) > kMaxWebFileBytes) {
            return error = path + " is larger than " + std::to_string(kMaxWebFileBytes) + " bytes",
                   false;
        }
        in.seekg(0);
        std::string body(static_cast<size_t>(size), '\0');
        if (!in.read(body.data(), size)) return error = "cannot read " + path, false;
        WebFile file;
        file.path = std::string(kWebRoute) + std::string(known.name);
        file.type = known.type;
        file.body = std::move(body);
        loaded.push_back(std::move(file));
    }
    // The font first: the stylesheet names it by its versioned name.
    std::string fontName;
    for (WebFile& file : loaded)
        if (file.path.ends_with(kFontName)) fontName = VersionedName(kFontName, file.body);
    // The stylesheet is hashed and gzipped after its font name is rewritten, so a new font also
    // gives the stylesheet a new versioned name.
    for (WebFile& file : loaded) {
        if (file.type.starts_with("text/css") && !fontName.empty()) {
            for (size_t at = file.body.find(kFontName); at != std::string::npos;
                 at = file.body.find(kFontName, at + fontName.size()))
                file.body.replace(at, kFontName.size(), fontName);
        }
        const std::string_view name = std::string_view(file.path).substr(kWebRoute.size());
        file.versioned = std::string(kWebRoute) + VersionedName(name, file.body);
        if (WorthGzip(file.type)) file.gzip = GzipBody(file.body);
    }
    files_ = std::move(loaded);
    return true;
}

// The returned view points either into files_ or into the caller's own `path`.
std::string_view WebFiles::Versioned(std::string_view path) const {
    for (const WebFile& file : files_)
        if (file.path == path) return file.versioned;
    return path;
}

const WebFile* WebFiles::Find(std::string_view target) const {
    // The query is cut off before matching, so "/web/quorvane.css?v=1" finds the stylesheet.
    const std::string_view path = target.substr(0, target.find('?'));
    for (const WebFile& file : files_) {
        if (file.path == path || file.versioned == path) return &file;
    }
    return nullptr;
}

// For "/opt/x/bin/scored" this returns "/opt/x/bin/web" when that folder exists, and otherwise
// "/opt/x/bin/../share/quorvane-scored/web". A path without a slash uses ".".
std::string DefaultWebFolder(const std::string& executable) {
    const size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    if (IsFolder(folder + "/web")) return folder + "/web";
    return folder + "/../share/quorvane-scored/web";
}

}  // namespace scored
