# Turns the files of plugin/resources/images/ into one C++ source that holds
# their bytes, so the images live inside the module. A file is named
# <resource id>_<description>.<png|gif>.
set(DRIVE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake)

function(drive_embed_resources out_var dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.png ${dir}/*.gif)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_images.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT=${out} -P ${DRIVE_EMBED_SCRIPT}
    DEPENDS ${files} ${DRIVE_EMBED_SCRIPT}
    COMMENT "Embedding plug-in images")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
