# Fonts come from Debian packages and are copied into the resources at build time, so the repo
# carries no third-party font files.
set(KELVANE_FONT_SOURCES
    /usr/share/fonts/opentype/inter/Inter-Regular.otf
    /usr/share/fonts/opentype/inter/Inter-Medium.otf
    /usr/share/fonts/opentype/inter/Inter-SemiBold.otf
    /usr/share/fonts/opentype/inter/Inter-Bold.otf
    /usr/share/fonts/opentype/inter/Inter-ExtraBold.otf
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)

function(kelvane_add_resources target)
    set(res_dir "${CMAKE_BINARY_DIR}/resources")
    set(files)
    foreach(src IN LISTS KELVANE_FONT_SOURCES)
        if(NOT EXISTS "${src}")
            message(FATAL_ERROR "Missing font ${src}: run scripts/deps")
        endif()
        get_filename_component(name "${src}" NAME)
        configure_file("${src}" "${res_dir}/fonts/${name}" COPYONLY)
        list(APPEND files "${res_dir}/fonts/${name}")
    endforeach()
    foreach(asset icon/app_logo_transparent.png images/counter.jpg)
        configure_file("${CMAKE_SOURCE_DIR}/assets/${asset}" "${res_dir}/assets/${asset}" COPYONLY)
        list(APPEND files "${res_dir}/assets/${asset}")
    endforeach()
    qt_add_resources(${target} "kelvane_resources" PREFIX "/" BASE "${res_dir}" FILES ${files})
endfunction()

# Ninja's autogen step only re-runs when a file it already knows changes, so a header added to a
# globbed target would miss its moc. When the list of sources changes, drop the autogen stamp so
# that the next build scans again.
function(kelvane_autogen_follows_sources target)
    set(listing_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
    string(REPLACE ";" "\n" listing "${ARGN}")
    set(previous "")
    if(EXISTS "${listing_file}")
        file(READ "${listing_file}" previous)
    endif()
    if(NOT previous STREQUAL listing)
        file(WRITE "${listing_file}" "${listing}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()
