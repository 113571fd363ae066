# Strict warnings for the project's own targets.
function(vtt_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Werror=return-type -Werror=format -Werror=format-security
    -Wno-missing-field-initializers
    # A precompiled header that does not fit the file's flags would be
    # skipped silently, and the headers parsed again in every file.
    $<$<CXX_COMPILER_ID:GNU>:-Werror=invalid-pch>)
endfunction()

# The Qt headers every target uses, precompiled once for the whole build:
# the platform library owns the precompiled header and every other target
# reuses it (one such header is about 300 MB, so one per target filled small
# disks).
function(vtt_precompiled_qt target)
  if(target STREQUAL "vtt_platform")
    target_precompile_headers(${target} PRIVATE
      <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
  else()
    target_precompile_headers(${target} REUSE_FROM vtt_platform)
  endif()
  vtt_plain_moc_file(${target})
endfunction()

# The test targets' own precompiled header, made by vtt_test_pch
# (tests/CMakeLists.txt) with the tests' flags: the same Qt headers and
# GoogleTest with GoogleMock.
function(vtt_precompiled_tests target)
  target_precompile_headers(${target} REUSE_FROM vtt_test_pch)
  vtt_plain_moc_file(${target})
endfunction()

# The automoc file of a test or bench target holds nothing (their classes are
# moc'ed through an #include of their .moc file): loading the precompiled
# header (about 300 MB) took longer than compiling it, so it goes without.
function(vtt_plain_moc_file target)
  if(NOT target MATCHES "^vtt_(platform|app)$")
    set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp"
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# Unity files of 16 sources: the precompiled header is loaded and the inline
# code of the headers compiled once per batch, not once per file. A type of
# one file's anonymous namespace used in a class of that file is no fault
# when the file is part of a unity file.
function(vtt_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
