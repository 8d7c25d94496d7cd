# Debian packages of the installed tree (`make package`, or cpack in the build
# folder), one per install component of cmake/Install.cmake:
#   quorvane         the game (component game), section games, commands in
#                    /usr/games
#   quorvane-scored  the score server and its service unit (component server)
# Both install below /usr. Their library dependencies come from
# dpkg-shlibdeps; the packages land in <build>/packages. They are native
# packages (the version has no Debian revision: this source is their only
# origin) and lintian-clean (tests/install/lintian.sh).
if(QUORVANE_UNIT_ONLY)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <developers@quorvane.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvane.org")
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES ON)

# The install scripts see the real prefix (/usr) and DESTDIR points into the
# staging folder, so the unit names /usr/bin/quorvane-scored.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_COMPONENTS_ALL ${QUORVANE_GAME_COMPONENT} ${QUORVANE_SERVER_COMPONENT})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME quorvane)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The game draws with OpenGL: libGL alone has no driver.
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
# The first line is the synopsis; CPack indents the lines after it, so they
# start flush here.
set(CPACK_COMPONENT_GAME_DESCRIPTION "catch the mail, shoot the spam: a single-player arcade game
Quorvane is a fast single-player arcade game: emails spin in from the right
and drift toward your inbox; catch ordinary mail and shoot the spam. Three
game types, local scoreboards and an online board; keyboard, mouse and
gamepad controls.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvane-scored)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The server re-runs uploaded replays with the game's quorvane-replay and data
# folder, so it needs the game of the very same build (added to the
# libraries dpkg-shlibdeps finds).
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS
    "quorvane (= ${CPACK_PACKAGE_VERSION})")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "online scoreboard server of the game Quorvane
quorvane-scored keeps the online scoreboard of the game Quorvane in SQLite
or PostgreSQL, verifies the games' replays and answers the game's
submissions with the top scores; it also serves the boards as a web page
and Prometheus metrics. Ships a hardened systemd unit
(quorvane-scored.service), not enabled on installation.")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${QUORVANE_PACKAGING}/debian/postinst ${QUORVANE_PACKAGING}/debian/prerm
    ${QUORVANE_PACKAGING}/debian/postrm)

include(CPack)
