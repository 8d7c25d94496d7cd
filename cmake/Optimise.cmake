# Speed for the programs players and operators run: the game, its replay
# tool (the score server's verifier) and the benchmark that measures it.
#
# Link-time optimisation: in an optimised GCC build the game's libraries carry
# link-time code beside their regular code. Those three programs are linked
# with link-time optimisation; everything else (the tests, the server) links
# the regular code as before, at the same speed.
#
# Profile: the same libraries are optimised with a profile of the game re-run.
# A sub-build in profile/build compiles them instrumented, its replay tool
# re-runs the golden replays (seconds and minutes of play), and the counts
# it leaves in profile/data steer the optimised build (which branches are
# taken, what to inline). The profile is taken once per build folder; remove
# profile/ to take it again. A profile of older code only costs speed where
# the code changed: neither option changes what any floating-point operation
# computes, so every replay re-runs bit for bit either way (the golden replay
# tests run the optimised tool).
#
# quorvane_optimise() is called once every target exists.

option(QUORVANE_LTO "Link the game and its replay tool with link-time optimisation" ON)
option(QUORVANE_PROFILE_USE "Optimise the game's libraries with a profile of re-run replays" ON)
set(QUORVANE_PROFILE_GENERATE "" CACHE PATH
    "Set only by the profile's own sub-build: where its instrumented code writes its counts")
mark_as_advanced(QUORVANE_PROFILE_GENERATE)

set(QUORVANE_OPTIMISED_LIBRARIES qv_host qv_render qv_audio qv_net qv_wire qv_framework qv_game
                                 qv_replay_header qv_replay qv_warm)
set(QUORVANE_OPTIMISED_PROGRAMS quorvane quorvane-replay replay_bench)
set(QUORVANE_PROFILE_REPLAYS ${CMAKE_SOURCE_DIR}/tests/replay/golden/fast.qvr
                             ${CMAKE_SOURCE_DIR}/tests/replay/golden/slow.qvr
                             ${CMAKE_SOURCE_DIR}/tests/replay/golden/long.qvr)

set(quorvane_optimised_build OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUORVANE_SANITIZE AND NOT QUORVANE_UNIT_ONLY
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(quorvane_optimised_build ON)
endif()

# Fat objects: the regular code stays in the archives for every other link.
# Set before any target exists, so that the archives are made by gcc-ar.
if(quorvane_optimised_build AND QUORVANE_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT quorvane_lto_supported OUTPUT quorvane_lto_why LANGUAGES CXX)
  if(quorvane_lto_supported)
    set(CMAKE_CXX_COMPILE_OPTIONS_IPO -flto=auto -ffat-lto-objects)
    # Every other program links the regular code: without -fno-lto GCC would
    # optimise their link too, slowly. GCC 12 reports overflows at link time
    # inside the system headers' code once it is inlined across the whole
    # program (stb's inflate, std::string concatenation) that no path
    # reaches; each source is still checked when it is compiled.
    add_link_options(
      "$<IF:$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>,-Wno-stringop-overflow,-fno-lto>")
  else()
    message(WARNING "Link-time optimisation is not available: ${quorvane_lto_why}")
    set(QUORVANE_LTO OFF)
  endif()
endif()

function(quorvane_optimise_lto)
  foreach(target IN LISTS QUORVANE_OPTIMISED_LIBRARIES QUORVANE_OPTIMISED_PROGRAMS)
    if(TARGET ${target})
      set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    endif()
  endforeach()
endfunction()

# The profile's sub-build: the libraries instrumented, the counts named by
# each object's path below the build folder, so that the optimised build
# (another folder) finds them under the same names.
function(quorvane_optimise_instrument)
  set(flags -fprofile-generate=${QUORVANE_PROFILE_GENERATE} -fprofile-update=single
            -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  foreach(library IN LISTS QUORVANE_OPTIMISED_LIBRARIES)
    target_compile_options(${library} PRIVATE ${flags})
  endforeach()
  target_link_options(quorvane-replay PRIVATE -fprofile-generate)
endfunction()

function(quorvane_optimise_with_profile)
  include(ExternalProject)
  set(profile ${CMAKE_BINARY_DIR}/profile)
  set(counts ${profile}/data)
  set(instrumented ${profile}/build)
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  ExternalProject_Add(quorvane_instrumented
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${instrumented}
    PREFIX ${profile}/steps
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
               -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
               "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
               "-DCMAKE_CXX_FLAGS_${build_type}=${CMAKE_CXX_FLAGS_${build_type}}"
               -DQUORVANE_HARDENING=${QUORVANE_HARDENING}
               -DQUORVANE_LTO=${QUORVANE_LTO}
               -DQUORVANE_SCORE_HOST=${QUORVANE_SCORE_HOST}
               -DQUORVANE_PROFILE_USE=OFF
               -DQUORVANE_PROFILE_GENERATE=${counts}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${instrumented} --target quorvane-replay
                  --parallel ${cores}
    INSTALL_COMMAND ""
    EXCLUDE_FROM_ALL ON)
  # Each replay must still reproduce: a difference here fails the build.
  set(runs)
  foreach(replay IN LISTS QUORVANE_PROFILE_REPLAYS)
    list(APPEND runs COMMAND ${instrumented}/quorvane-replay verify ${replay}
                             --data ${CMAKE_BINARY_DIR}/data)
  endforeach()
  add_custom_command(
    OUTPUT ${profile}/taken
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${counts}
    ${runs}
    COMMAND ${CMAKE_COMMAND} -E touch ${profile}/taken
    DEPENDS ${QUORVANE_PROFILE_REPLAYS}
    COMMENT "Taking the profile: the golden replays re-run on instrumented code"
    VERBATIM)
  add_custom_target(quorvane_profile DEPENDS ${profile}/taken)
  add_dependencies(quorvane_profile quorvane_instrumented quorvane_data)

  # Objects made before the profile was (re)taken are made again.
  set(flags -fprofile-use=${counts} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
            -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch)
  foreach(library IN LISTS QUORVANE_OPTIMISED_LIBRARIES)
    target_compile_options(${library} PRIVATE ${flags})
    # A compiler cache might not see the profile among an object's inputs.
    set_property(TARGET ${library} PROPERTY CXX_COMPILER_LAUNCHER "")
    add_dependencies(${library} quorvane_profile)
    get_target_property(sources ${library} SOURCES)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${library}
                                PROPERTIES OBJECT_DEPENDS ${profile}/taken)
  endforeach()
endfunction()

function(quorvane_optimise)
  if(NOT quorvane_optimised_build)
    return()
  endif()
  string(TOUPPER ${CMAKE_BUILD_TYPE} build_type)
  if(QUORVANE_LTO)
    quorvane_optimise_lto()
  endif()
  if(QUORVANE_PROFILE_GENERATE)
    quorvane_optimise_instrument()
  elseif(QUORVANE_PROFILE_USE)
    quorvane_optimise_with_profile()
  endif()
endfunction()
