# KELVANE_QUICK_MOC (on in the test preset): every target's moc step runs through a wrapper that
# passes moc only the project's and Qt's include folders; see moc_project_includes.sh.in.
option(KELVANE_QUICK_MOC "Run moc with only the project's include folders (same output, far quicker)" OFF)

function(kelvane_quick_moc_targets directory wrapper)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc)
            set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        kelvane_quick_moc_targets("${subdirectory}" "${wrapper}")
    endforeach()
endfunction()

# Call after every target is defined.
function(kelvane_quick_moc)
    if(NOT KELVANE_QUICK_MOC OR CMAKE_HOST_WIN32)
        return()
    endif()
    get_target_property(KELVANE_MOC Qt6::moc LOCATION)
    # Qt's header root is the folder above QtCore's.
    get_target_property(core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    list(FILTER core_includes INCLUDE REGEX "/QtCore$")
    list(GET core_includes 0 core_include)
    get_filename_component(KELVANE_QT_HEADERS "${core_include}" DIRECTORY)
    set(wrapper "${CMAKE_BINARY_DIR}/moc_project_includes.sh")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/moc_project_includes.sh.in" "${wrapper}" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    kelvane_quick_moc_targets("${CMAKE_SOURCE_DIR}" "${wrapper}")
endfunction()
