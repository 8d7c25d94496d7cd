# Run at every build of qv_scored (cmake -DSERVER=<server folder> -P ...):
# fails when any server file outside db/ includes sqlite3.h or libpq-fe.h, so
# the database floor stays the only code that talks to a database library.
file(GLOB_RECURSE files ${SERVER}/*.cpp ${SERVER}/*.h)
foreach(file IN LISTS files)
  if(file MATCHES "/db/[^/]+$")
    continue()
  endif()
  file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](sqlite3|libpq-fe)\\.h")
  if(hits)
    message(FATAL_ERROR "${file}: only server/db/ may include sqlite3.h or libpq-fe.h")
  endif()
endforeach()
