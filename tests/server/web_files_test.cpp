// web_files_test.cpp: the web folder read into memory and looked up by path.
#include "web/web_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "web/web_page.h"

namespace {

// Each test gets a fresh temporary folder holding three web files, removed again afterwards, so no
// test sees files another test wrote or deleted.
class WebFolder : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's
        // name afterwards; a failed ASSERT here stops the test before its body runs.
        std::string pattern = testing::TempDir() + "webXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        Write("quorvane.css", "body { color: red; }\n");
        // The explicit length of 8 keeps the embedded zero bytes, which a plain C string would cut
        // off at the first one.
        Write("quorvane.ttf", std::string("\0\1\0\0font", 8));
        Write("quorvane.png", "\x89PNG icon");
    }
    void TearDown() override {
        {
            // The error_code overload keeps a failed removal from throwing out of TearDown.
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    void Write(const std::string& name, const std::string& body) {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << body;
    }
    std::string folder_;
};

TEST_F(WebFolder, ServesExactlyTheKnownFilesWithTheirTypes) {
    scored::WebFiles files;
    std::string error;
    ASSERT_TRUE(files.Load(folder_, error)) << error;
    // The second row shows that a query string is ignored: a target ending in ?v=2 still finds the
    // stylesheet body.
    const struct {
        std::string target, type, body;
    } found[] = {
        {std::string(scored::kStylesheetPath), "text/css; charset=utf-8", "body { color: red; }\n"},
        {"/web/quorvane.css?v=2", "text/css; charset=utf-8", "body { color: red; }\n"},
        {"/web/quorvane.ttf", "font/ttf", std::string("\0\1\0\0font", 8)},
        {std::string(scored::kIconPath), "image/png", "\x89PNG icon"},
    };
    for (const auto& f : found) {
        const scored::WebFile* file = files.Find(f.target);
        ASSERT_NE(file, nullptr) << f.target;
        EXPECT_EQ(file->type, f.type);
        EXPECT_EQ(file->body, f.body);
    }
    // Only exact known paths match: a trailing slash, a dot-dot segment, other letter case, a
    // missing /web prefix, an unlisted file and the empty target all find nothing.
    for (const char* target : {"/web/", "/web/quorvane.css/", "/web/../web/quorvane.css",
                               "/web/QUORVANE.CSS", "/quorvane.css", "/web/other.txt", ""}) {
        EXPECT_EQ(files.Find(target), nullptr) << target;
    }
}

TEST_F(WebFolder, RefusesAMissingOrOversizedFileAndKeepsWhatItHad) {
    scored::WebFiles files;
    std::string error;
    ASSERT_TRUE(files.Load(folder_, error)) << error;
    // Once the font is removed, the next load fails and names it, while the table from the first
    // load stays in use.
    ASSERT_EQ(unlink((folder_ + "/quorvane.ttf").c_str()), 0);
    EXPECT_FALSE(files.Load(folder_, error));
    EXPECT_NE(error.find("quorvane.ttf"), std::string::npos) << error;
    EXPECT_NE(files.Find("/web/quorvane.ttf"), nullptr);  // the earlier load stays

    // One byte over kMaxWebFileBytes is enough to be refused.
    Write("quorvane.ttf", std::string(scored::kMaxWebFileBytes + 1, 'x'));
    error.clear();
    EXPECT_FALSE(files.Load(folder_, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST_F(WebFolder, DefaultFolderIsBesideTheProgramOrInItsShareFolder) {
    // With no web folder beside the program, the share path is expected, built from the program's
    // folder with .. left in it.
    EXPECT_EQ(scored::DefaultWebFolder("/usr/bin/quorvane-scored"),
              "/usr/bin/../share/quorvane-scored/web");
    ASSERT_EQ(mkdir((folder_ + "/web").c_str(), 0700), 0);
    EXPECT_EQ(scored::DefaultWebFolder(folder_ + "/quorvane-scored"), folder_ + "/web");
}

}  // namespace
