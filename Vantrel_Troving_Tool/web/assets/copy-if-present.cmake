# Copies SRC to DST when SRC exists (a licence text that a minimal system may
# have left out).   cmake -DSRC=<file> -DDST=<file> -P copy-if-present.cmake
if(EXISTS "${SRC}")
  configure_file("${SRC}" "${DST}" COPYONLY)
endif()
