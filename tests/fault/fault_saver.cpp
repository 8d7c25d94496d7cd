// fault_saver.cpp: saves numbered records in a loop until it is killed.
//
// Runs in the folder given as its argument and saves generations 1, 2, 3, ...
// through bb_zolt_Save, the game's own save; after each save returns it
// writes the generation's number and a newline to standard output, so the
// test knows the last record that was whole on disk before its kill.
//   fault_saver FOLDER
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fault/save_generation.h"

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) return 2;
    static BBGame host;
    faulttest::StartFramework(host);
    for (int g = 1;; ++g) {
        faulttest::SetGeneration(g);
        bb_zolt_Save();
        const std::string line = std::to_string(g) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
    }
}
