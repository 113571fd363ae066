if(VTT_SANITIZE STREQUAL "address")
  # vptr is left out: Qt's plugins (platform, image formats) are built
  # without the sanitizer, and the type check reports their objects as being
  # of the wrong dynamic type when they cross into our code.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
elseif(VTT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VTT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VTT_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The fuzz targets: every object carries libFuzzer's coverage
# instrumentation, only the fuzz executables link its driver. The test suites
# of the same folder still link and run: the sanitizer runtime provides the
# coverage callbacks.
if(VTT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VTT_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  if(NOT VTT_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "VTT_FUZZ needs VTT_SANITIZE=address")
  endif()
  if(NOT VTT_BUILD_TESTS)
    message(FATAL_ERROR "VTT_FUZZ needs VTT_BUILD_TESTS=ON")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
