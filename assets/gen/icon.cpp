// icon.cpp: the desktop icon, a mail envelope chased by a spam mine.
//
// Owns MakeIcons. The icon is one 32 x 32 pixel-art tile in the play sprites'
// style: the mail and spam sprites themselves over a rounded tile of the play
// field's green with its floor, enlarged with nearest-neighbour sampling so
// every art pixel stays a hard-edged square. Writes quorvane-256.png and
// quorvane-64.png into the build folder (the install puts them into the
// hicolor icon theme). Depends on art.h (the sprites) and canvas.h.
#include <algorithm>
#include <cstdio>
#include <string>

#include "art.h"

namespace gen {

namespace {

constexpr int kTile = 32;      // art pixels across the icon
constexpr int kCorner = 4;     // art pixels cut off each corner of the tile
constexpr int kFloorTop = 25;  // first art row of the floor strip

// The icon sizes written, and their files in the build folder.
struct IconFile {
    int size;
    const char* file;
};
constexpr IconFile kIconFiles[] = {{256, "quorvane-256.png"}, {64, "quorvane-64.png"}};

const Color kOutline = Rgb(20, 22, 40);
const Color kSkyTop = Rgb(30, 104, 52);
const Color kSkyBottom = Rgb(13, 64, 26);
const Color kFloor = Rgb(46, 150, 70);
const Color kFloorEdge = Rgb(120, 214, 110);

// Inside the tile with its corners cut along a pixel staircase.
bool InTile(int x, int y) {
    const int dx = std::max(kCorner - x, x - (kTile - 1 - kCorner));
    const int dy = std::max(kCorner - y, y - (kTile - 1 - kCorner));
    return dx <= 0 || dy <= 0 || dx + dy <= kCorner;
}

Canvas Background() {
    Canvas c(kTile, kTile);
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            if (!InTile(x, y)) continue;
            const bool edge = !InTile(x - 1, y) || !InTile(x + 1, y) || !InTile(x, y - 1) ||
                              !InTile(x, y + 1) || x == 0 || y == 0 || x == kTile - 1 ||
                              y == kTile - 1;
            Color fill = Mix(kSkyTop, kSkyBottom, y / float(kTile - 1));
            if (y == kFloorTop) fill = kFloorEdge;
            if (y > kFloorTop) fill = kFloor;
            c.Set(x, y, edge ? kOutline : fill);
        }
    return c;
}

Canvas Tile() {
    Canvas c = Background();
    c.Draw(MailSprite(), 2, 10);
    c.Draw(SpamSprite(), 12, 1);
    return c;
}

}  // namespace

bool MakeIcons(const Context& ctx) {
    const Canvas tile = Tile();
    for (const IconFile& icon : kIconFiles) {
        const std::string path = ctx.buildDir + "/" + icon.file;
        if (!tile.Scaled(icon.size / kTile).SavePng(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace gen
