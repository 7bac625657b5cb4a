# Libraries that one feature alone needs are not linked: the till loads them by name with QLibrary
# when that feature first runs (platform/on_demand_library.h), so start-up does not pay for them.
# The build still compiles against their headers, and passes the names they are found by at run time.

# Sets <prefix>_NAME and <prefix>_VERSION to what QLibrary needs to find `library` (the file the build
# would have linked) at run time: on Unix its SONAME taken apart ("libzip.so.4": "zip" and 4); on
# Windows `windows_dll` (the DLL's name without ".dll", as it is shipped beside the till).
function(kelvane_runtime_library prefix library windows_dll)
    if(WIN32)
        set(${prefix}_NAME "${windows_dll}" PARENT_SCOPE)
        set(${prefix}_VERSION -1 PARENT_SCOPE)
        return()
    endif()
    if(NOT CMAKE_OBJDUMP)
        message(FATAL_ERROR "objdump is needed to read the SONAME of ${library}")
    endif()
    execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${library}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed
                    ERROR_QUIET)
    string(REGEX MATCH "SONAME +lib([^ \n]+)\\.so\\.([0-9]+)" found "${dump}")
    if(failed OR NOT found)
        message(FATAL_ERROR "No SONAME of the form libNAME.so.N in ${library}")
    endif()
    set(${prefix}_NAME "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set(${prefix}_VERSION "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The one file of libzip's among the libraries pkg-config named.
set(kelvane_zip_file "")
foreach(file IN LISTS LIBZIP_LINK_LIBRARIES)
    get_filename_component(file_name "${file}" NAME)
    if(file_name MATCHES "zip")
        set(kelvane_zip_file "${file}")
    endif()
endforeach()
if(NOT kelvane_zip_file)
    message(FATAL_ERROR "pkg-config named no libzip library: ${LIBZIP_LINK_LIBRARIES}")
endif()

if(WIN32)
    set(KELVANE_ZIP_DLL "zip" CACHE STRING "libzip's DLL as shipped beside the till, without \".dll\"")
    # OpenSSL's own names: libcrypto-3-x64.dll, libcrypto-1_1.dll.
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" openssl_series "${OPENSSL_VERSION}")
    if(openssl_series VERSION_LESS 3)
        set(openssl_dll "libcrypto-1_1")
    else()
        set(openssl_dll "libcrypto-3")
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        string(APPEND openssl_dll "-x64")
    endif()
    set(KELVANE_CRYPTO_DLL "${openssl_dll}" CACHE STRING
        "OpenSSL's crypto DLL as shipped beside the till, without \".dll\"")
endif()
kelvane_runtime_library(KELVANE_ZIP "${kelvane_zip_file}" "${KELVANE_ZIP_DLL}")
kelvane_runtime_library(KELVANE_CRYPTO "${OPENSSL_CRYPTO_LIBRARY}" "${KELVANE_CRYPTO_DLL}")
