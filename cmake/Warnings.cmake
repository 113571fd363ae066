# Strict warnings for the project's own targets.
function(vtt_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Werror=return-type -Werror=format -Werror=format-security
    -Wno-missing-field-initializers)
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
endfunction()
