// The image bank: which file each slot reads, how images and fonts are cut
// into frames, and where their handles sit, through the real PNG loader and
// the renderer on the recording GL layer.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/data_host.h"
#include "fw_fixture.h"
#include "render/context.h"
#include "render/gl_recorder.h"
#include "render/png_writer.h"

namespace {

// mkdtemp fills in the XXXXXX of the writable pattern in place and creates the folder; on failure
// the empty string comes back, which SetUp's first assertion stops on.
std::string MakeTempDir() {
    char pattern[] = "/tmp/quorvane-bank-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

}  // namespace

// Each test gets a fresh temp root with a game folder and the shared common folder, a data host
// reading from it, and the renderer drawing through the recording GL layer, with the graphics
// sequence saved and put back around the test.
class ImageBankTest : public FrameworkTest {
  protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ASSERT_FALSE(root.empty());
        // The folder names match the game number 512 set below and the common folder that slots
        // from 70 up read.
        std::filesystem::create_directories(root + "/512");
        std::filesystem::create_directories(root + "/common");
        // Files are served from root, and the host lists each relative path asked for in asked,
        // which the tests check.
        data = std::make_unique<DataHost>(root);
        savedSeq_ = glfwGraphicsSeq;
        glfwGraphicsSeq = 1;
        bbInitRender();
        graphics = std::make_unique<gxtkGraphics>();
        bb_graphics_SetGraphicsDevice(graphics.get());
        bb_zolt_ZOLT_GameNum = 512;
    }
    // Globals and renderer are reset while the graphics device still exists; only then is the
    // device dropped, the sequence restored and the folder removed.
    void TearDown() override {
        bbInitFramework();
        bbInitRender();
        graphics.reset();
        glfwGraphicsSeq = savedSeq_;
        data.reset();
        std::filesystem::remove_all(root);
        FrameworkTest::TearDown();
    }

    void WritePng(const std::string& name, int w, int h) {
        // The size is taken as size_t before multiplying, so w * h * 4 is not computed in int; all
        // four channels of every pixel are 200.
        const std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 200);
        ASSERT_TRUE(png::WriteFile(root + "/" + name, png::Encode(w, h, 4, pixels)));
    }

    // Initialised when the fixture is built, before SetUp, so an mkdtemp failure shows up there as
    // an empty root.
    const std::string root = MakeTempDir();
    std::unique_ptr<DataHost> data;
    // Records the GL calls the renderer makes; the tests read its texture uploads (subImages) and
    // the texture names it deleted.
    GlRecorder gl;
    std::unique_ptr<gxtkGraphics> graphics;

  private:
    int savedSeq_ = 0;
};

TEST_F(ImageBankTest, SlotsBelowSeventyReadTheGamesFolderAndTheRestCommon) {
    struct Case {
        int slot;
        const char16_t* name;
        const char* path;
    };
    // The split falls between 69 and 70: slots up to 69 read "<game number>/<name>.png" and slots
    // from 70 up read "common/<name>.png", with 149 the last slot of the bank.
    const Case cases[] = {
        {1, u"gfx", "512/gfx.png"},
        {68, u"menu", "512/menu.png"},
        {69, u"logo", "512/logo.png"},
        {70, u"part-shapefull", "common/part-shapefull.png"},
        {99, u"bandwidth", "common/bandwidth.png"},
        {149, u"last", "common/last.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bbStringToUtf8(bbZoltImagePath(c.slot, c.name)), c.path) << c.slot;
        // Cleared per case so that each load shows exactly one request, made even though no such
        // file exists.
        data->asked.clear();
        bb_zolt_LoadImg(c.slot, c.name, 8, 8, 1);
        ASSERT_EQ(data->asked.size(), 1u) << c.slot;
        EXPECT_EQ(data->asked[0], c.path) << c.slot;
    }
    // The folder follows the game number at the time of the call, not the one SetUp set.
    bb_zolt_ZOLT_GameNum = 7;
    EXPECT_EQ(bbStringToUtf8(bbZoltImagePath(5, u"x")), "7/x.png");
}

TEST_F(ImageBankTest, LoadImgCutsFramesLeftToRightWithCentredHandles) {
    WritePng("512/gfx.png", 60, 40);  // three 20 x 20 frames per row
    bb_zolt_LoadImg(1, u"gfx", 20, 20, 5);
    const std::shared_ptr<c_Image>& image = bb_zolt_ZOLT_Img[1];
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bb_zolt_ZOLT_ImgW[1], 20);
    EXPECT_EQ(bb_zolt_ZOLT_ImgH[1], 20);
    EXPECT_EQ(bb_zolt_ZOLT_ImgD[1], 5);
    ASSERT_EQ(image->p_Frames(), 5);
    // Frame f sits at ((f % 3) * 20, (f / 3) * 20), so frame 4 is at (20, 20); the handle is half
    // the frame size, 10 by 10.
    const int expected[5][2] = {{0, 0}, {20, 0}, {40, 0}, {0, 20}, {20, 20}};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(image->frames[f].x, expected[f][0]) << "frame " << f;
        EXPECT_EQ(image->frames[f].y, expected[f][1]) << "frame " << f;
    }
    EXPECT_EQ(image->width, 20);
    EXPECT_EQ(image->height, 20);
    EXPECT_FLOAT_EQ(image->handleX, 10);
    EXPECT_FLOAT_EQ(image->handleY, 10);
}

TEST_F(ImageBankTest, AMissingFileLeavesTheSlotEmptyButKeepsItsSizes) {
    // The sizes are stored even though the load fails, so the slot still carries its frame shape.
    bb_zolt_LoadImg(2, u"absent", 32, 16, 4);
    EXPECT_EQ(bb_zolt_ZOLT_Img[2], nullptr);
    EXPECT_EQ(bb_zolt_ZOLT_ImgW[2], 32);
    EXPECT_EQ(bb_zolt_ZOLT_ImgH[2], 16);
    EXPECT_EQ(bb_zolt_ZOLT_ImgD[2], 4);
    // Slots outside 0 to 149 make no request, so asked keeps only the single path from slot 2.
    bb_zolt_LoadImg(150, u"absent", 32, 16, 4);  // beyond the bank: ignored
    bb_zolt_LoadImg(-1, u"absent", 32, 16, 4);
    EXPECT_EQ(data->asked.size(), 1u);
}

TEST_F(ImageBankTest, AFontIsOneHundredTwentyEightGlyphsOfSixtyFourPixels) {
    WritePng("common/bandwidth.png", 1024, 512);  // 16 glyphs a row, 8 rows
    // Preset to values no font uses, to show that LoadFont leaves them untouched.
    bb_zolt_ZOLT_ImgW[99] = 3;
    bb_zolt_ZOLT_ImgH[99] = 4;
    bb_zolt_LoadFont(99, u"bandwidth");
    const std::shared_ptr<c_Image>& font = bb_zolt_ZOLT_Img[99];
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(data->asked, std::vector<std::string>{"common/bandwidth.png"});
    EXPECT_EQ(bb_zolt_ZOLT_Font, 99);
    // 128 glyphs of 64 by 64 fill 16 columns by 8 rows; the last, frame 127, is row 7, column 15,
    // at (15 * 64, 7 * 64) = (960, 448).
    EXPECT_EQ(bb_zolt_ZOLT_ImgD[99], 128);
    EXPECT_EQ(bb_zolt_ZOLT_ImgW[99], 3) << "a font leaves the frame sizes alone";
    EXPECT_EQ(bb_zolt_ZOLT_ImgH[99], 4);
    ASSERT_EQ(font->p_Frames(), 128);
    EXPECT_EQ(font->width, 64);
    EXPECT_EQ(font->height, 64);
    EXPECT_FLOAT_EQ(font->handleX, 32);
    EXPECT_FLOAT_EQ(font->handleY, 32);
    // Glyph of code c is frame c - 32: "A" (33) is row 2, column 1.
    EXPECT_EQ(font->frames['A' - 32].x, 64);
    EXPECT_EQ(font->frames['A' - 32].y, 128);
    EXPECT_EQ(font->frames[127].x, 960);
    EXPECT_EQ(font->frames[127].y, 448);

    bb_zolt_LoadFont(12, u"bandwidth");  // a game slot reads the game's folder
    // Slot 12 is below 70, so the same name is read from the game's folder "512/".
    EXPECT_EQ(data->asked.back(), "512/bandwidth.png");
    EXPECT_EQ(bb_zolt_ZOLT_Font, 12);
}

// The loading screen's picture goes from memory once loading is done, but
// stays in its slot (a recorded game's start lists the slots loaded), and is
// decoded again should it be drawn after all.
TEST_F(ImageBankTest, ReleasingAnImagesTextureKeepsTheImageAndItsFile) {
    WritePng("common/ZOLTLogo.png", 64, 64);
    bb_zolt_LoadImg(95, u"ZOLTLogo", 32, 32, 4);
    // A copy of the pointer, so the check after release compares against the very same image
    // object.
    const std::shared_ptr<c_Image> image = bb_zolt_ZOLT_Img[95];
    ASSERT_NE(image, nullptr);
    // Binding decodes the file and uploads it once; that texture's name is what the release must
    // delete.
    image->surface->Bind();
    const GLuint name = image->surface->textureName;
    ASSERT_EQ(gl.subImages.size(), 1u);

    for (const int slot : {-1, 150, 3, 96}) bbZoltReleaseImageTexture(slot);  // none, or empty
    EXPECT_TRUE(gl.deleted.empty());
    bbZoltReleaseImageTexture(95);
    EXPECT_EQ(gl.deleted, std::vector<GLuint>{name});
    EXPECT_EQ(bb_zolt_ZOLT_Img[95], image);
    bbZoltReleaseImageTexture(95);
    EXPECT_EQ(gl.deleted.size(), 1u) << "a texture already gone is not deleted twice";

    // Binding after the release uploads again with the same bytes as the first upload, so the
    // image is rebuilt from its file.
    image->surface->Bind();
    ASSERT_EQ(gl.subImages.size(), 2u);
    EXPECT_EQ(gl.subImages[1].bytes, gl.subImages[0].bytes);
}
