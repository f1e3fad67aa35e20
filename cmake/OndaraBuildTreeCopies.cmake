# ondara_copy_to_build_tree(TARGET folder file...)
#
# Copies `file`s to `folder` below the top of the build tree whenever they
# change, as part of the target TARGET (built with `all`): the programs run
# from the build tree find there what an installation has beside them
# (resource tables in share/ondara, desktop entries in share/applications).
function(ondara_copy_to_build_tree target folder)
    set(built)
    foreach(file IN LISTS ARGN)
        get_filename_component(name ${file} NAME)
        add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${folder}/${name}
            COMMAND ${CMAKE_COMMAND} -E copy ${file} ${CMAKE_BINARY_DIR}/${folder}/${name}
            DEPENDS ${file}
            VERBATIM)
        list(APPEND built ${CMAKE_BINARY_DIR}/${folder}/${name})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${built})
endfunction()
