# Checks that no source under the given folders includes a forbidden header:
# the build's link dependencies keep a library from linking what it must
# not use, but every folder shares one include root, so an include of
# another part's internals would still compile.
# Run as: cmake "-DFOLDERS=<folder;folder...>" "-DFORBIDDEN=<header;header...>"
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
            if(header IN_LIST FORBIDDEN)
                string(APPEND offences "\n  ${source} includes ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no source found in [${FOLDERS}]: nothing was checked")
endif()
if(offences)
    message(FATAL_ERROR "forbidden includes:${offences}")
endif()
message(STATUS "${checked} sources include none of [${FORBIDDEN}]")
