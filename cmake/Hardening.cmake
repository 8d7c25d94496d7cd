# The hardening every Debian package is built with, for every target: the
# compile and link flags dpkg-buildflags gives with hardening=+all (stack
# protector, _FORTIFY_SOURCE, format checks, full RELRO and BIND_NOW), less
# its optimisation, debug and path flags, which the build type chooses here.
# Left out of sanitizer builds (their own instrumentation, and the fuzz
# build's clang), and _FORTIFY_SOURCE out of Debug builds (it needs an
# optimised build). Without dpkg-buildflags (not a Debian system) the build
# says so and goes on unhardened. tests/install/hardening.sh checks the
# programs as built.
option(QUORVANE_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(NOT QUORVANE_HARDENING OR QUORVANE_SANITIZE)
  return()
endif()
find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QUORVANE_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without hardening flags")
  return()
endif()

# quorvane_buildflags(<variable> <CPPFLAGS|CFLAGS|CXXFLAGS|LDFLAGS>)
function(quorvane_buildflags variable name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${QUORVANE_DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()

quorvane_buildflags(preprocessor CPPFLAGS)
quorvane_buildflags(c_flags CFLAGS)
quorvane_buildflags(cxx_flags CXXFLAGS)
quorvane_buildflags(link_flags LDFLAGS)
foreach(flag IN LISTS preprocessor)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
foreach(flag IN LISTS c_flags)
  add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
endforeach()
foreach(flag IN LISTS cxx_flags)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
endforeach()
add_link_options(${link_flags})
list(JOIN preprocessor " " shown_preprocessor)
list(JOIN cxx_flags " " shown_cxx)
list(JOIN link_flags " " shown_link)
message(STATUS "Hardening flags: ${shown_preprocessor} ${shown_cxx} ${shown_link}")
