# The manual pages and each package's copyright and changelog, installed
# with the programs (included by cmake/Install.cmake):
#   <mandir>/man6/quorvane.6.gz, quorvane-replay.6.gz   component game
#   <mandir>/man8/quorvane-scored.8.gz                  component server
#   <datadir>/doc/quorvane/, doc/quorvane-scored/       copyright, changelog.gz
# The pages are plain roff in packaging/man (version and date filled in at
# configure time); the build compresses pages and changelog the way Debian
# wants them (gzip -9n: smallest, and without a time stamp, so the same
# sources give the same bytes).
find_program(QUORVANE_GZIP gzip REQUIRED)
set(QUORVANE_MAN_SOURCES ${QUORVANE_PACKAGING}/man)
set(QUORVANE_DOCS_BUILT ${QUORVANE_PACKAGED}/docs)

# quorvane_gzip(<output list variable> <file>): builds <file>.gz.
function(quorvane_gzip variable file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${QUORVANE_GZIP} -9nc ${file} > ${file}.gz
    DEPENDS ${file} VERBATIM)
  set(${variable} ${${variable}} ${file}.gz PARENT_SCOPE)
endfunction()

set(compressed)
foreach(page quorvane.6 quorvane-replay.6 quorvane-scored.8)
  configure_file(${QUORVANE_MAN_SOURCES}/${page}.in ${QUORVANE_DOCS_BUILT}/${page} @ONLY)
  quorvane_gzip(compressed ${QUORVANE_DOCS_BUILT}/${page})
endforeach()
configure_file(${QUORVANE_PACKAGING}/debian/changelog.in ${QUORVANE_DOCS_BUILT}/changelog @ONLY)
quorvane_gzip(compressed ${QUORVANE_DOCS_BUILT}/changelog)
add_custom_target(quorvane_docs ALL DEPENDS ${compressed})

install(FILES ${QUORVANE_DOCS_BUILT}/quorvane.6.gz ${QUORVANE_DOCS_BUILT}/quorvane-replay.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT ${QUORVANE_GAME_COMPONENT})
install(FILES ${QUORVANE_DOCS_BUILT}/quorvane-scored.8.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT ${QUORVANE_SERVER_COMPONENT})
foreach(package IN ITEMS quorvane:${QUORVANE_GAME_COMPONENT}
                         quorvane-scored:${QUORVANE_SERVER_COMPONENT})
  string(REPLACE ":" ";" package ${package})
  list(GET package 0 name)
  list(GET package 1 component)
  install(FILES ${QUORVANE_PACKAGING}/debian/copyright ${QUORVANE_DOCS_BUILT}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} COMPONENT ${component})
endforeach()
