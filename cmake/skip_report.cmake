# Run by ctest after the tests (CTestCustom.cmake, written by
# OptionalParts.cmake): one line for each missing package, with the tests
# that were skipped for it (found in the run's log by the line such a test
# prints, "needs Debian package <package>"), or with what the build left out
# when no test of this run needed it. Under INNERGLOW_REQUIRE_ALL any such
# line fails the run.
#   cmake -DBUILD_DIR=<build folder> -P skip_report.cmake
include(${BUILD_DIR}/innerglow_missing_parts.cmake)

# ctest still has the run's log open under its temporary name; after the run
# it is renamed LastTest.log.
set(log ${BUILD_DIR}/Testing/Temporary/LastTest.log.tmp)
if(NOT EXISTS ${log})
    set(log ${BUILD_DIR}/Testing/Temporary/LastTest.log)
endif()
set(content "")
if(EXISTS ${log})
    file(READ ${log} content)
endif()

# Every test's part of the log starts with "<k>/<n> Testing: <name>", and
# a run with --repeat logs a test once for each time it ran. The log is cut
# into a list at those lines, with its own semicolons and brackets (which
# would split a list, or keep it from splitting) put aside first.
string(REPLACE ";" "<semicolon>" text "${content}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REGEX REPLACE "\n([0-9]+/[0-9]+ Testing: )" "\n;\\1" text "${text}")
set(packages "")
foreach(block IN LISTS text)
    if(NOT block MATCHES "^[0-9]+/[0-9]+ Testing: ([^\n]*)\n")
        continue()
    endif()
    string(REPLACE "<semicolon>" ";" name "${CMAKE_MATCH_1}")
    string(REPLACE "<open>" "[" name "${name}")
    string(REPLACE "<close>" "]" name "${name}")
    # A skip by SKIP_RETURN_CODE is logged as "Test Passed.": a test prints
    # the line only when it skips, so any test that did not fail counts.
    if(NOT block MATCHES "Skip (regular expression|return code) found|\nTest Passed\\.")
        continue()
    endif()
    # Only what the test printed: the block's command line and skip pattern
    # may hold the words too.
    string(FIND "${block}" "\nOutput:\n" output_begin)
    string(FIND "${block}" "\n<end of output>\n" output_end)
    if(output_begin EQUAL -1 OR output_end LESS output_begin)
        continue()
    endif()
    math(EXPR output_length "${output_end} - ${output_begin}")
    string(SUBSTRING "${block}" ${output_begin} ${output_length} output)
    string(REGEX MATCHALL "${needs_package} [A-Za-z0-9.+-]+" needs "${output}")
    list(REMOVE_DUPLICATES needs)
    foreach(need IN LISTS needs)
        string(REPLACE "${needs_package} " "" package "${need}")
        list(APPEND packages ${package})
        list(APPEND "skipped_${package}" "${name}")
    endforeach()
endforeach()
list(APPEND packages ${missing_packages})
list(REMOVE_DUPLICATES packages)
list(SORT packages)

# Printed as they are made: a line may hold a semicolon, which a list of
# lines would split.
set(reported FALSE)
foreach(package IN LISTS packages)
    set(tests "${skipped_${package}}")
    list(REMOVE_DUPLICATES tests)
    list(LENGTH tests skipped)
    list(JOIN tests ", " names)
    if(skipped EQUAL 1)
        set(line "${package} missing: 1 test skipped (${names})")
    elseif(skipped GREATER 1)
        set(line "${package} missing: ${skipped} tests skipped (${names})")
    else()
        set(line "${package} missing: ${WITHOUT_${package}}")
    endif()
    if(DEFINED "FOR_${package}")
        string(APPEND line "; apt install ${package} (as root) for ${FOR_${package}}")
    else()
        string(APPEND line "; apt install ${package} (as root) to run them")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
    set(reported TRUE)
endforeach()
if(reported AND (require_all OR "$ENV{INNERGLOW_REQUIRE_ALL}"))
    message(FATAL_ERROR "INNERGLOW_REQUIRE_ALL is set, and packages are missing")
endif()
