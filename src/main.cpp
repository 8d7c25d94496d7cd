// main.cpp: the process entry of the game.
//
// bbInit gives every global of every library its start-up value; bbMain
// creates the one application object, Quorvane's c_MyGame, which the host
// then drives: p_OnCreate once, 60 updates a second, one render per frame.
#include "audio/audio.h"
#include "framework/framework.h"
#include "game/game.h"
#include "host/app.h"
#include "host/host.h"
#include "net/net.h"
#include "render/context.h"

void bbInit() {
    bbInitHost();
    bbInitApp();
    bbInitRender();
    bbInitAudio();
    bbInitNet();
    bbInitFramework();
}

void bbMain() {
    (new c_MyGame())->m_new();
}

int main(int argc, char** argv) {
    BBTarvikGame::Main(argc, argv);
    return 0;
}
