# Installs the renderer pages' npm packages when they are missing or older
# than the lock file (scripts/setup.sh normally has done this already).
#   cmake -DDIR=<folder with package-lock.json> -P ensure-modules.cmake
set(stamp "${DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${stamp}" OR "${DIR}/package-lock.json" IS_NEWER_THAN "${stamp}")
  message(STATUS "Installing the renderer pages' npm packages")
  execute_process(COMMAND npm ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${DIR} (run scripts/setup.sh)")
  endif()
endif()
