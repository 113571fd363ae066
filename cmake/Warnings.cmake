# Strict warnings for the project's own targets.
function(vtt_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    -Werror=return-type -Werror=format -Werror=format-security
    -Wno-missing-field-initializers)
endfunction()

# The Qt headers every target uses, precompiled once per target.
function(vtt_precompiled_qt target)
  target_precompile_headers(${target} PRIVATE
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
endfunction()
