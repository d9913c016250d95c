# Script: installs the module library (component tpxm) from the build folder BIN into
# WORK/installed and builds the example program SOURCE against that copy twice, once with the
# flags pkg-config gives (PKG_CONFIG) and once as a CMake project that uses
# find_package(tpxm32x64); runs both builds. CC compiles; FLAGS go to every compile and link
# (the sanitizers of the build, which the installed library needs at run time too).
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/installed)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BIN} --prefix ${prefix} --component tpxm
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(file lib/pkgconfig/tpxm32x64.pc lib/cmake/tpxm32x64/tpxm32x64Config.cmake
             lib/cmake/tpxm32x64/tpxm32x64ConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

# Runs a built example in a folder of its own; it must read its photons back and save its data.
function(run_example program)
  execute_process(COMMAND ${program} ${program}_out RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "photons and [0-9]+ markers read back.*saved to ")
    message(FATAL_ERROR "${program} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# pkg-config
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tpxm32x64 RESULT_VARIABLE rc
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT pc_flags MATCHES "-I[^ ]*include" OR NOT pc_flags MATCHES "-ltpxm32x64")
  message(FATAL_ERROR "pkg-config does not give the header folder and the library: ${pc_flags}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
execute_process(COMMAND ${CC} -std=c11 -Wall -Wextra -Werror ${flags} ${SOURCE} ${pc_flags}
                        -Wl,-rpath,${prefix}/lib -o ${WORK}/measure_pkg_config
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example does not build with the flags of pkg-config")
endif()
run_example(${WORK}/measure_pkg_config)

# CMake package
file(WRITE ${WORK}/consumer/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\n"
     "project(consumer C)\n"
     "find_package(tpxm32x64 2 REQUIRED)\n"
     "add_executable(measure_cmake_package ${SOURCE})\n"
     "target_link_libraries(measure_cmake_package PRIVATE tpxm32x64::tpxm32x64)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/consumer -B ${WORK}/consumer/build
                        -DCMAKE_C_COMPILER=${CC} -DCMAKE_PREFIX_PATH=${prefix}
                        "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "find_package(tpxm32x64) failed on the installed copy")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/consumer/build RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example does not build with the CMake package")
endif()
run_example(${WORK}/consumer/build/measure_cmake_package)
