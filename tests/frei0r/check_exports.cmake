# Checks that the frei0r filter defines exactly the frei0r 1.2 entry points
# of a filter as dynamic symbols: the filter carries our host library and the
# C++ runtime's templates, none of which may leak into the host process.
# Run as: cmake -DNM=<nm> -DMODULE=<file> -P check_exports.cmake
execute_process(
    COMMAND ${NM} -D --defined-only ${MODULE}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE problems
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${MODULE}: ${problems}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
        list(APPEND names "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(SORT names)

set(expected "f0r_construct;f0r_deinit;f0r_destruct;f0r_get_param_info;f0r_get_param_value;f0r_get_plugin_info;f0r_init;f0r_set_param_value;f0r_update")
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "${MODULE} defines [${names}], expected exactly [${expected}]")
endif()
message(STATUS "exports: ${names}")
