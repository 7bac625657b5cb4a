# Unity build (CMAKE_UNITY_BUILD, on in the test preset): the .cpp files of one folder are compiled
# KELVANE_UNITY_BATCH at a time as one translation unit, so the headers are parsed once per batch
# instead of once per file. Batches never span folders: a file added to a folder only regroups that
# folder, so a name clash it brings shows up beside it. A file with the line
# "// unity-build: own unit" is compiled on its own. How to resolve a clash: src/README.md.
set(KELVANE_UNITY_BATCH 8 CACHE STRING "Most .cpp files of one folder compiled as one unit in a unity build")

function(kelvane_unity_groups target)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    set(folders)
    foreach(src IN LISTS sources)
        file(STRINGS "${src}" own_unit REGEX "^// unity-build: own unit" LIMIT_COUNT 1)
        if(own_unit)
            continue()
        endif()
        get_filename_component(folder "${src}" DIRECTORY)
        file(RELATIVE_PATH group "${CMAKE_SOURCE_DIR}" "${folder}")
        string(MAKE_C_IDENTIFIER "${group}" group)
        list(APPEND folders ${group})
        list(APPEND members_${group} "${src}")
    endforeach()
    list(REMOVE_DUPLICATES folders)
    foreach(group IN LISTS folders)
        set(members ${members_${group}})
        list(LENGTH members count)
        # Even batches: 9 files make batches of 5 and 4, not 8 and 1.
        math(EXPR batches "(${count} + ${KELVANE_UNITY_BATCH} - 1) / ${KELVANE_UNITY_BATCH}")
        set(index 0)
        foreach(src IN LISTS members)
            math(EXPR batch "${index} * ${batches} / ${count}")
            set_source_files_properties("${src}" PROPERTIES UNITY_GROUP "${group}_${batch}")
            math(EXPR index "${index} + 1")
        endforeach()
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A coroutine frame or a member of a file-local type is a "subobject" of a type from an
        # anonymous namespace; once the file is included into the batch GCC warns about it.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
