# carried_replay.cmake: writes the replay the server carries (a golden replay
# of the game) as a C++ source, so the program needs no file to prove at
# start that verification works.
#   cmake -DINPUT=replay.qvr -DOUTPUT=carried_replay.cpp -P carried_replay.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// carried_replay.cpp: generated from ${name} by carried_replay.cmake.
#include \"replays/verifier_check.h\"

namespace scored {
namespace {

const unsigned char kCarried[] = {
    ${bytes}};

}  // namespace

std::string_view CarriedReplay() {
    return {reinterpret_cast<const char*>(kCarried), sizeof kCarried};
}

}  // namespace scored
")
