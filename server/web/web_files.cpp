// web_files.cpp: reading the web folder into memory and finding a file by path.
#include "web/web_files.h"

#include <sys/stat.h>

#include <array>
#include <fstream>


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

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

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
        loaded.push_back({std::string(kWebRoute) + std::string(known.name), std::string(known.type),
                          std::move(body)});
    }
    files_ = std::move(loaded);
    return true;
}

const WebFile* WebFiles::Find(std::string_view target) const {
    const std::string_view path = target.substr(0, target.find('?'));
    for (const WebFile& file : files_) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

std::string DefaultWebFolder(const std::string& executable) {
    const size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    if (IsFolder(folder + "/web")) return folder + "/web";
    return folder + "/../share/quorvane-scored/web";
}

}  // namespace scored
