// A probe program for the data-path tests: it loads one text, one sound and
// one image from the "data" folder next to wherever it was copied, and prints
// what it got.
#include <cstdio>
#include <cstdlib>

#include "host/host.h"

void bbInit() {}
void bbMain() {}

int main() {
    BBGlfwGame host;
    const std::string text = bbStringToUtf8(host.LoadString(u"tarvik://data/probe.txt"));
    int frames = -1, channels = 0, bytes = 0, rate = 0;
    unsigned char* pcm =
        host.LoadAudioData(u"tarvik://data/probe.wav", &frames, &channels, &bytes, &rate);
    int width = -1, height = -1, depth = 0;
    unsigned char* pixels = host.LoadImageData(u"tarvik://data/probe.png", &width, &height, &depth);
    std::printf("text=%s sound=%d image=%dx%d\n", text.c_str(), pcm ? frames : -1,
                pixels ? width : -1, pixels ? height : -1);
    std::free(pcm);
    std::free(pixels);
    return 0;
}
