# The web player and its watch page (web/), built with Emscripten in a build
# folder of its own (<build>/web-player) from the same sources as the game,
# once the native build has generated the data folder. Its page and files
# land in <build>/web/watch, where the score server serves them. The npm
# packages of web/package.json (fzstd for the player; the browser tests'
# drivers) are installed from its lock into <build>/web-node.
# Without Emscripten or npm the web player is skipped, and said so; without
# npm the board's font is served whole (server/CMakeLists.txt).
find_program(QUORVANE_EMCMAKE emcmake)
find_program(QUORVANE_NPM npm)
if(QUORVANE_UNIT_ONLY)
  return()
endif()
set(QUORVANE_WEB_PLAYER OFF)
if(NOT QUORVANE_NPM)
  message(STATUS "Web player skipped, board font not cut: npm not found (tools/install-deps)")
  return()
endif()

set(QUORVANE_WEB_NODE ${CMAKE_BINARY_DIR}/web-node)
add_custom_command(
  OUTPUT ${QUORVANE_WEB_NODE}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORVANE_WEB_NODE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/package.json
          ${CMAKE_SOURCE_DIR}/web/package-lock.json ${QUORVANE_WEB_NODE}
  COMMAND ${QUORVANE_NPM} ci --prefix ${QUORVANE_WEB_NODE} --no-audit --no-fund --ignore-scripts
  DEPENDS ${CMAKE_SOURCE_DIR}/web/package.json ${CMAKE_SOURCE_DIR}/web/package-lock.json
  COMMENT "Installing the web player's npm packages from web/package-lock.json"
  VERBATIM)
add_custom_target(quorvane_web_node DEPENDS ${QUORVANE_WEB_NODE}/node_modules/.package-lock.json)

if(NOT QUORVANE_EMCMAKE)
  message(STATUS "Web player skipped: Emscripten (emcmake) not found (tools/install-deps)")
  return()
endif()
set(QUORVANE_WEB_PLAYER ON)

# Emscripten's tools need Debian's JavaScript modules (acorn) on node's path.
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(web_launcher "")
if(CCACHE_PROGRAM)
  set(web_launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE_PROGRAM})
endif()
add_custom_target(quorvane_web_player ALL
  COMMAND ${web_env} ${QUORVANE_EMCMAKE} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}/web
          -B ${CMAKE_BINARY_DIR}/web-player -DCMAKE_BUILD_TYPE=Release ${web_launcher}
          -DQUORVANE_DATA=${CMAKE_BINARY_DIR}/data
          -DQUORVANE_NODE_MODULES=${QUORVANE_WEB_NODE}/node_modules
          -DQUORVANE_SITE=${CMAKE_BINARY_DIR}/web/watch > /dev/null
  COMMAND ${web_env} ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR}/web-player
  COMMENT "Building the web player with Emscripten"
  VERBATIM)
add_dependencies(quorvane_web_player quorvane_data quorvane_web_node)
