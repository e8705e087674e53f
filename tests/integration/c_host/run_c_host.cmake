# Installs BUILD_DIR into a fresh PREFIX, compiles SOURCE with C_COMPILER
# against PREFIX/include/pdfhost only, and runs it on the installed plug-in.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run_c_host: cmake --install failed (${status})")
endif()

set(include_dir ${PREFIX}/include/pdfhost)
set(lib_dir ${PREFIX}/lib/pdfhost)
foreach(file ${include_dir}/plugin_host_sdk.h ${include_dir}/windowing_c.h ${lib_dir}/plugins/libgoogledrive.so)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "run_c_host: the install has no ${file}")
  endif()
endforeach()

separate_arguments(flags UNIX_COMMAND "${C_FLAGS}")
execute_process(COMMAND ${C_COMPILER} ${flags} -I${include_dir} ${SOURCE} -o ${PREFIX}/c_host
                        -L${lib_dir} -lwindowing -ldl -Wl,-rpath,${lib_dir}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run_c_host: the C host does not compile against the installed headers")
endif()

execute_process(COMMAND ${PREFIX}/c_host ${lib_dir}/plugins/libgoogledrive.so RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "run_c_host: the C host failed (${status})")
endif()
