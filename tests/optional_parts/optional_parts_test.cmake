# Configures the fixture project of optional parts and runs its tests, then
# checks what a user and CI see: one configure line per missing or declined
# part, placeholders that CTest reports as skipped, the closing lines by
# package, and INNERGLOW_REQUIRE_ALL failing the configure and the test run.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -P optional_parts_test.cmake
set(build ${WORK_DIR}/optional_parts_fixture)
file(REMOVE_RECURSE ${build})
set(failures 0)

function(expect what text pattern)
    if(NOT text MATCHES "${pattern}")
        message(SEND_ERROR "${what}: no match for \"${pattern}\" in:\n${text}")
    endif()
endfunction()
function(expect_not what text pattern)
    if(text MATCHES "${pattern}")
        message(SEND_ERROR "${what}: unexpected \"${pattern}\" in:\n${text}")
    endif()
endfunction()

set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/optional_parts/fixture -B ${build}
    -DINNERGLOW_SOURCE_DIR=${SOURCE_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=INNERGLOW_REQUIRE_ALL ${configure}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "configure failed:\n${out}${err}")
endif()
expect("configure" "${out}" "-- gone-dev not found: the gone part is left out; apt install gone-dev \\(as root\\) for the gone part\n")
expect("configure" "${out}" "-- chosen left out \\(WITH_CHOSEN=OFF\\): the chosen part is left out\n")
expect_not("configure" "${out}" "here-dev")

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=INNERGLOW_REQUIRE_ALL
                        ${CMAKE_CTEST_COMMAND} -j3
    WORKING_DIRECTORY ${build} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(SEND_ERROR "ctest failed with ${code}:\n${out}${err}")
endif()
foreach(test gone.first gone.second late.skips late.exits)
    expect("ctest" "${out}" "${test} \\.+\\*\\*\\*Skipped")
endforeach()
foreach(test here.runs late.passes)
    expect("ctest" "${out}" "${test} \\.+ +Passed")
endforeach()
expect_not("ctest" "${out}" "placeholder|gone\\.built|chosen\\.built")
# The closing lines, sorted by package, after everything ctest prints.
expect("ctest" "${out}" "\nexit-pkg missing: 1 test skipped \\(late.exits\\); apt install exit-pkg \\(as root\\) to run them\ngone-dev missing: 2 tests skipped \\((gone.first, gone.second|gone.second, gone.first)\\); apt install gone-dev \\(as root\\) for the gone part\nlate-pkg missing: 1 test skipped \\(late.skips\\); apt install late-pkg \\(as root\\) to run them\nunused-dev missing: the unused part is left out; apt install unused-dev \\(as root\\) for the unused part\n$")
expect_not("ctest" "${out}" "chosen-dev missing")

# A run repeating each test logs it once per run; the lines are the same.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=INNERGLOW_REQUIRE_ALL
                        ${CMAKE_CTEST_COMMAND} -j3 --repeat until-fail:2
    WORKING_DIRECTORY ${build} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
    message(SEND_ERROR "ctest --repeat failed with ${code}:\n${out}${err}")
endif()
expect("ctest --repeat" "${out}" "\nexit-pkg missing: 1 test skipped \\(late.exits\\); apt install exit-pkg \\(as root\\) to run them\ngone-dev missing: 2 tests skipped \\((gone.first, gone.second|gone.second, gone.first)\\); apt install gone-dev \\(as root\\) for the gone part\n")

execute_process(COMMAND ${CMAKE_COMMAND} -E env INNERGLOW_REQUIRE_ALL=1
                        ${CMAKE_CTEST_COMMAND} -R late
    WORKING_DIRECTORY ${build} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0)
    message(SEND_ERROR "INNERGLOW_REQUIRE_ALL: the test run passed with skips:\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env INNERGLOW_REQUIRE_ALL=1 ${configure}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(code EQUAL 0)
    message(SEND_ERROR "INNERGLOW_REQUIRE_ALL: configure passed with parts missing")
endif()
expect("configure under INNERGLOW_REQUIRE_ALL" "${err}" "INNERGLOW_REQUIRE_ALL is set and gone-dev is missing")
expect("configure under INNERGLOW_REQUIRE_ALL" "${err}" "INNERGLOW_REQUIRE_ALL is set and unused-dev is missing")
expect_not("configure under INNERGLOW_REQUIRE_ALL" "${err}" "chosen-dev is missing")
file(REMOVE_RECURSE ${build})
