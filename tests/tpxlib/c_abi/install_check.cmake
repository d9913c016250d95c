# Script: installs the shared module library into PREFIX from the build folder BIN, compiles
# the export table TABLE against the installed header alone (C11, warnings as errors) and runs
# the C interface test TEST on the installed libraries.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BIN} --prefix ${PREFIX} --component tpxm
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(file lib/libtpxm32x64.so lib/libtpxm32.so include/tpxm/tpx_capi.h)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${CC} -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only
                        -I${PREFIX}/include ${TABLE}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed header does not compile as C with every export declared")
endif()
execute_process(COMMAND ${TEST} ${PREFIX}/lib RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C interface test failed on the installed libraries")
endif()
