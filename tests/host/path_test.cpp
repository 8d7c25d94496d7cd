// The data folder found next to the executable whatever bytes its folder's
// name holds: a probe program is copied into oddly named folders and loads a
// text, a sound and an image from the "data" folder beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "render/png_writer.h"

namespace {

namespace fs = std::filesystem;

std::string Le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// A mono 16-bit PCM file of `frames` frames.
std::string Wav(uint32_t frames) {
    const std::string pcm(frames * 2, '\x11');
    return "RIFF" + Le(36 + pcm.size(), 4) + "WAVE" + "fmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) +
           Le(8000, 4) + Le(16000, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(pcm.size(), 4) + pcm;
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the program and returns its first line of output.
std::string FirstLine(const fs::path& program) {
    FILE* out = popen(("'" + program.string() + "'").c_str(), "r");
    if (!out) return "";
    char line[256] = {};
    if (!std::fgets(line, sizeof line, out)) line[0] = '\0';
    pclose(out);
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(DataFolder, LoadsWhateverBytesTheExecutablesFolderNameHolds) {
    // Under the build tree, which can hold programs (a temp folder may not).
    std::string pattern = std::string(PATH_SCRATCH) + "/paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    struct Case {
        const char* what;
        std::string folder;
    };
    const Case cases[] = {
        {"plain ASCII", "game"},
        {"three-byte UTF-8", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"a character beyond U+FFFF", "emoji \xF0\x9F\x98\x80"},
        {"bytes that are not UTF-8", "latin \xE9\xFF"},
        {"a lone continuation byte", "odd \x80"},
    };
    const std::string image = png::Encode(3, 2, 1, std::vector<uint8_t>(6, 200));
    for (const Case& c : cases) {
        const fs::path folder = root / c.folder;
        ASSERT_TRUE(fs::create_directories(folder / "data")) << c.what;
        fs::copy_file(PATH_PROBE, folder / "probe");
        Write(folder / "data" / "probe.txt", "found");
        Write(folder / "data" / "probe.wav", Wav(5));
        Write(folder / "data" / "probe.png", image);
        EXPECT_EQ(FirstLine(folder / "probe"), "text=found sound=5 image=3x2") << c.what;
    }
    fs::remove_all(root);
}

}  // namespace
