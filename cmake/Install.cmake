# Installs the game the way Linux games are installed (cmake --install):
#   <libdir>/quorvane/quorvane     the executable, with its data folder beside it
#   <libdir>/quorvane/data/...     (the game finds its data next to its executable)
#   <libdir>/quorvane/quorvane-replay  the replay tool, beside the game (replay/)
#   games/quorvane                 launcher: runs the game in the XDG state folder
#   games/quorvane-replay          link to the replay tool, for PATH
#   <bindir>/quorvane-scored       the score server
#   share/quorvane-scored/web/     the web leaderboard's stylesheet, font and icon,
#                                  and watch/, the watch page and web player (web/)
#   lib/systemd/system/            its service unit (names the server by its installed path)
#   <datadir>/applications/        the desktop entry
#   <datadir>/metainfo/            the AppStream record
#   <datadir>/icons/hicolor/       the icon, 256 and 64 pixels
#   <mandir>/man6, man8            the manual pages of the three programs
#   <docdir of each package>/      its copyright and changelog
# games/ is where Debian keeps games' commands (/usr/games, /usr/local/games,
# both on its PATH); -DQUORVANE_INSTALL_GAMES_BINDIR=bin puts them with the
# rest. Every file belongs to one component, and each component is one Debian
# package (cmake/Package.cmake, `make package`):
#   game    the game, its data folder, launcher, desktop entry, metainfo, icons
#           and the player's tools
#   server  quorvane-scored and its service unit
# A new program joins a package by naming the component in its install(), as
# replay/CMakeLists.txt does with COMPONENT ${QUORVANE_GAME_COMPONENT}.
# Nothing is installed from sanitizer builds (QUORVANE_UNIT_ONLY).
if(QUORVANE_UNIT_ONLY)
  return()
endif()

include(GNUInstallDirs)

set(QUORVANE_APP_ID org.quorvane.Quorvane)
set(QUORVANE_RELEASE_DATE 2026-12-11)  # date of the release PROJECT_VERSION names
set(QUORVANE_INSTALL_GAMEDIR ${CMAKE_INSTALL_LIBDIR}/quorvane
    CACHE STRING "Folder of the game's executable and data folder, below the prefix")
set(QUORVANE_INSTALL_GAMES_BINDIR games
    CACHE STRING "Folder of the game's commands (launcher, replay tool), below the prefix")
set(QUORVANE_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(QUORVANE_PACKAGED ${CMAKE_BINARY_DIR}/packaging)
set(QUORVANE_GAME_COMPONENT game)
set(QUORVANE_SERVER_COMPONENT server)
set(QUORVANE_UNIT_DIR lib/systemd/system)  # below the prefix; systemd reads /usr and /usr/local

# The launcher and the server find the game relative to themselves, so the
# tree can be installed under any prefix (cmake --install --prefix) and still
# run. An absolute folder (set by hand) is written in as it is.
# quorvane_game_from(<variable> <folder of the program, below the prefix>)
function(quorvane_game_from variable from)
  if(IS_ABSOLUTE "${QUORVANE_INSTALL_GAMEDIR}")
    set(path ${QUORVANE_INSTALL_GAMEDIR})
  elseif(IS_ABSOLUTE "${from}")
    set(path ${CMAKE_INSTALL_PREFIX}/${QUORVANE_INSTALL_GAMEDIR})
  else()
    file(RELATIVE_PATH path /prefix/${from} /prefix/${QUORVANE_INSTALL_GAMEDIR})
  endif()
  set(${variable} ${path} PARENT_SCOPE)
endfunction()
quorvane_game_from(QUORVANE_GAME_FROM_BIN ${CMAKE_INSTALL_BINDIR})
quorvane_game_from(QUORVANE_GAME_FROM_LAUNCHER ${QUORVANE_INSTALL_GAMES_BINDIR})
configure_file(${QUORVANE_PACKAGING}/quorvane.in ${QUORVANE_PACKAGED}/quorvane @ONLY)
configure_file(${QUORVANE_PACKAGING}/${QUORVANE_APP_ID}.metainfo.xml.in
               ${QUORVANE_PACKAGED}/${QUORVANE_APP_ID}.metainfo.xml @ONLY)

set(in_game_package COMPONENT ${QUORVANE_GAME_COMPONENT})
install(TARGETS quorvane RUNTIME DESTINATION ${QUORVANE_INSTALL_GAMEDIR} ${in_game_package})
install(DIRECTORY ${CMAKE_BINARY_DIR}/data DESTINATION ${QUORVANE_INSTALL_GAMEDIR} ${in_game_package}
        FILES_MATCHING PATTERN *.png PATTERN *.wav PATTERN *.ogg)
install(PROGRAMS ${QUORVANE_PACKAGED}/quorvane DESTINATION ${QUORVANE_INSTALL_GAMES_BINDIR}
        ${in_game_package})
# The replay tool stays beside the game's data folder; a link puts it on PATH
# (it finds the data through /proc/self/exe, past the link).
file(CREATE_LINK ${QUORVANE_GAME_FROM_LAUNCHER}/quorvane-replay
     ${QUORVANE_PACKAGED}/quorvane-replay SYMBOLIC)
install(FILES ${QUORVANE_PACKAGED}/quorvane-replay DESTINATION ${QUORVANE_INSTALL_GAMES_BINDIR}
        ${in_game_package})
install(FILES ${QUORVANE_PACKAGING}/${QUORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications ${in_game_package})
install(FILES ${QUORVANE_PACKAGED}/${QUORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo ${in_game_package})
include(cmake/Docs.cmake)

foreach(size 256 64)
  install(FILES ${CMAKE_BINARY_DIR}/quorvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quorvane.png ${in_game_package})
endforeach()

if(TARGET quorvane-scored)
  # The server's default verifier and data folder are the installed game's.
  target_compile_definitions(quorvane-scored PRIVATE
    QUORVANE_GAME_FROM_BIN="${QUORVANE_GAME_FROM_BIN}")
  install(TARGETS quorvane-scored RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT ${QUORVANE_SERVER_COMPONENT})
  # The server finds them at ../share/quorvane-scored/web from its bin folder.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/web/ DESTINATION share/quorvane-scored/web
          COMPONENT ${QUORVANE_SERVER_COMPONENT})
  # systemd wants the server's absolute path, which is known only when
  # installing (cmake --install --prefix, or the package's /usr), so the unit
  # is filled in then.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(scored_from_prefix "${CMAKE_INSTALL_BINDIR}/quorvane-scored")
  else()
    set(scored_from_prefix "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvane-scored")
  endif()
  install(CODE "
    set(QUORVANE_SCORED_PATH \"${scored_from_prefix}\")
    configure_file(\"${QUORVANE_PACKAGING}/quorvane-scored.service.in\"
                   \"${QUORVANE_PACKAGED}/quorvane-scored.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUORVANE_UNIT_DIR}\" TYPE FILE
         FILES \"${QUORVANE_PACKAGED}/quorvane-scored.service\")"
    COMPONENT ${QUORVANE_SERVER_COMPONENT})
endif()
