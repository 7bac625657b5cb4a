# Unity build (CMAKE_UNITY_BUILD, on in the test preset): a target's .cpp files are compiled up to
# KELVANE_UNITY_BATCH at a time as one translation unit, so the headers are parsed, the precompiled
# header loaded and the templates its headers use instantiated once per batch instead of once per
# file (about 5 CPU-seconds of every unit, however small the files). Whole folders are packed into a
# batch in path order, small ones together; a folder larger than a batch is split evenly on its own.
# A file added to a folder regroups its batch and may move the folders after it on to the next one;
# a name clash it brings is with a file of its batch. A file with the line
# "// unity-build: own unit" is compiled on its own. How to resolve a clash: src/README.md.
set(KELVANE_UNITY_BATCH 16 CACHE STRING "Most .cpp files compiled as one unit in a unity build")
# Build folders configured with the old batch of one folder's eight take the new size.
if(KELVANE_UNITY_BATCH STREQUAL "8")
    set(KELVANE_UNITY_BATCH 16 CACHE STRING "Most .cpp files compiled as one unit in a unity build" FORCE)
endif()

function(kelvane_unity_groups target)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(SORT sources)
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
    # Batches are named after their first folder.
    set(open "")
    set(open_count 0)
    foreach(group IN LISTS folders)
        set(members ${members_${group}})
        list(LENGTH members count)
        if(count GREATER KELVANE_UNITY_BATCH)
            # Even batches: 20 files make batches of 10 and 10, not 16 and 4.
            math(EXPR batches "(${count} + ${KELVANE_UNITY_BATCH} - 1) / ${KELVANE_UNITY_BATCH}")
            set(index 0)
            foreach(src IN LISTS members)
                math(EXPR batch "${index} * ${batches} / ${count}")
                set_source_files_properties("${src}" PROPERTIES UNITY_GROUP "${group}_${batch}")
                math(EXPR index "${index} + 1")
            endforeach()
            continue()
        endif()
        math(EXPR filled "${open_count} + ${count}")
        if(open STREQUAL "" OR filled GREATER KELVANE_UNITY_BATCH)
            set(open "${group}")
            set(open_count ${count})
        else()
            set(open_count ${filled})
        endif()
        set_source_files_properties(${members} PROPERTIES UNITY_GROUP "${open}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A coroutine frame or a member of a file-local type is a "subobject" of a type from an
        # anonymous namespace; once the file is included into the batch GCC warns about it.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()
