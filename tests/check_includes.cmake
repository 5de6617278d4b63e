# Checks that no source under the given folders includes what it must not:
# the build's link dependencies keep a library from linking what it must not
# use, but every folder shares one include root, so an include of another
# part's headers would still compile. A forbidden entry ending in "/" is a
# whole folder (session/); any other is one header (minihost/internal.h).
# Lists every offending line and fails.
# Run as: cmake "-DFOLDERS=<folder;folder...>" "-DFORBIDDEN=<entry;entry...>"
#         -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
set(offences "")
set(checked 0)
foreach(folder IN LISTS FOLDERS)
    file(GLOB_RECURSE sources "${folder}/*.cpp" "${folder}/*.c" "${folder}/*.h" "${folder}/*.inc")
    foreach(source IN LISTS sources)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header
                   "${line}")
            string(REGEX REPLACE "^(\\.\\./)+" "" header "${header}")
            foreach(forbidden IN LISTS FORBIDDEN)
                if(forbidden MATCHES "/$")
                    string(FIND "${header}" "${forbidden}" at)
                    set(hit FALSE)
                    if(at EQUAL 0)
                        set(hit TRUE)
                    endif()
                elseif(header STREQUAL forbidden)
                    set(hit TRUE)
                else()
                    set(hit FALSE)
                endif()
                if(hit)
                    file(RELATIVE_PATH name "${folder}" "${source}")
                    string(APPEND offences "\n  ${name} includes ${header}")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no source found in [${FOLDERS}]: nothing was checked")
endif()
if(offences)
    message(FATAL_ERROR "must not include from [${FORBIDDEN}]:${offences}")
endif()
message(STATUS "${checked} sources include nothing from [${FORBIDDEN}]")
