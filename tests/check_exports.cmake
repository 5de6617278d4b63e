# Checks that a plug-in file defines exactly the expected dynamic symbols: a
# host finds a plug-in by its entry points' names, and anything else exported
# (our host library, the C++ runtime's templates) would leak internals into
# the host process.
# Run as: cmake -DNM=<nm> -DMODULE=<file> "-DEXPECTED=<name;name...>" -P check_exports.cmake
execute_process(
    COMMAND ${NM} -D --defined-only ${MODULE}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE problems
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${MODULE}: ${problems}")
endif()

# Lines read "<address> <type> <name>"; the name is the last field.
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT names)

set(expected "${EXPECTED}")
list(SORT expected)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${MODULE} defines [${names}], expected exactly [${expected}]")
endif()
message(STATUS "exports: ${names}")
