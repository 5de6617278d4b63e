# Checks that no source file in a folder includes a header from the folders
# it must not depend on: the build links such a library privately, but the
# project's root is on every include path, so a header-only reach across
# would still compile. Lists every offending line and fails.
# Run as: cmake -DFOLDER=<folder> "-DFORBIDDEN=<folder;folder...>" -P check_includes.cmake
file(GLOB_RECURSE sources "${FOLDER}/*.cpp" "${FOLDER}/*.h" "${FOLDER}/*.inc" "${FOLDER}/*.c")
if(NOT sources)
    message(FATAL_ERROR "no sources in ${FOLDER}")
endif()

set(offences "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        foreach(forbidden IN LISTS FORBIDDEN)
            if(line MATCHES "#[ \t]*include[ \t]*[\"<](\\.\\./)*${forbidden}/")
                file(RELATIVE_PATH name "${FOLDER}" "${source}")
                list(APPEND offences "  ${name} includes ${forbidden}/: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()

if(offences)
    string(REPLACE ";" "\n" listing "${offences}")
    message(FATAL_ERROR "${FOLDER} must not include from [${FORBIDDEN}]:\n${listing}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files in ${FOLDER} include nothing from [${FORBIDDEN}]")
