# Optional parts: what the build uses where it is installed and leaves out
# where it is not. A fresh machine of the kind the README's two commands are
# for has CMake, the compilers, libpng, zlib, GoogleTest, Google Benchmark,
# pkg-config, clang and valgrind; every other package is optional here, and
# neither configure nor a preset ever installs one.
#
# innerglow_optional_part(<part> PACKAGE <debian package> FOUND <variable>
#                         WITHOUT "<what the build does without it>"
#                         INSTALL_FOR "<what installing it adds>"
#                         [OFF_BY <option>])
#   Declares a part, present when <variable> (a find_* result) is true, and
#   sets INNERGLOW_HAVE_<PART> (upper case) to TRUE or FALSE in the caller's
#   scope (folders elsewhere ask innerglow_requires). A missing part is one
#   configure line, "<package> not found: <without>; apt install <package>
#   (as root) for <install for>". With <option> OFF the part is left out by
#   choice: one line says so, and it counts as missing nowhere.
#   Example: find_program(MELT_PROGRAM melt)
#            innerglow_optional_part(melt PACKAGE melt FOUND MELT_PROGRAM
#                WITHOUT "the tests through melt are left out"
#                INSTALL_FOR "the tests through melt")
#
# innerglow_requires(<result variable> PARTS <part>... [LEFT_OUT <test>...])
#   For tests that cannot be built or run without the parts: sets the result
#   TRUE when every part is present, and the caller adds the tests. Otherwise
#   sets it FALSE and, unless a part is merely off by choice, registers each
#   <test> as a test that CTest reports as skipped, its output naming the
#   missing packages.
#   Example: innerglow_requires(have_melt PARTS frei0r melt LEFT_OUT frei0r.real.melt)
#            if(have_melt) ... add the tests ... endif()
#
# A test that finds a package missing only as it runs (a program, a Python
# module) skips with the line "needs Debian package <package>" in its output,
# and prints it only then: GTEST_SKIP() << NeedsPackage("ffmpeg")
# (tests/needs_package.h, from the target innerglow_needs_package); a plain
# add_test prints the line and exits with its SKIP_RETURN_CODE, or sets
# SKIP_REGULAR_EXPRESSION to ${INNERGLOW_NEEDS_PACKAGE}.
#
# After the tests, ctest (through CTestCustom.cmake in the build folder) runs
# cmake/skip_report.cmake: one line for each missing package with the tests
# skipped for it. With INNERGLOW_REQUIRE_ALL set, as a CMake or environment
# variable, a missing part fails the configure and a test skipped for a
# package fails the test run: CI installs everything, so a broken install
# step cannot hide behind a skip.

set(INNERGLOW_NEEDS_PACKAGE "needs Debian package")
set(INNERGLOW_SKIP_REPORT ${CMAKE_CURRENT_LIST_DIR}/skip_report.cmake)

function(innerglow_require_all result)
    if(INNERGLOW_REQUIRE_ALL OR "$ENV{INNERGLOW_REQUIRE_ALL}")
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(innerglow_optional_part part)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;FOUND;WITHOUT;INSTALL_FOR;OFF_BY" "")
    string(TOUPPER "${part}" upper)
    set(state present)
    if(arg_OFF_BY AND NOT ${arg_OFF_BY})
        set(state declined)
        message(STATUS "${part} left out (${arg_OFF_BY}=OFF): ${arg_WITHOUT}")
    elseif(NOT ${arg_FOUND})
        set(state missing)
        message(STATUS "${arg_PACKAGE} not found: ${arg_WITHOUT}; "
                       "apt install ${arg_PACKAGE} (as root) for ${arg_INSTALL_FOR}")
        innerglow_require_all(require_all)
        if(require_all)
            message(SEND_ERROR "INNERGLOW_REQUIRE_ALL is set and ${arg_PACKAGE} is missing")
        endif()
        set_property(GLOBAL APPEND PROPERTY INNERGLOW_MISSING_PACKAGES "${arg_PACKAGE}")
        set_property(GLOBAL PROPERTY INNERGLOW_PACKAGE_${arg_PACKAGE}_WITHOUT "${arg_WITHOUT}")
        set_property(GLOBAL PROPERTY INNERGLOW_PACKAGE_${arg_PACKAGE}_FOR "${arg_INSTALL_FOR}")
    endif()
    set_property(GLOBAL PROPERTY INNERGLOW_PART_${part}_STATE ${state})
    set_property(GLOBAL PROPERTY INNERGLOW_PART_${part}_PACKAGE "${arg_PACKAGE}")
    if(state STREQUAL "present")
        set(INNERGLOW_HAVE_${upper} TRUE PARENT_SCOPE)
    else()
        set(INNERGLOW_HAVE_${upper} FALSE PARENT_SCOPE)
    endif()
endfunction()

function(innerglow_requires result)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PARTS;LEFT_OUT")
    set(missing "")
    set(declined FALSE)  # not "off": if() reads that word as false
    foreach(part IN LISTS arg_PARTS)
        get_property(state GLOBAL PROPERTY INNERGLOW_PART_${part}_STATE)
        if(state STREQUAL "")
            message(FATAL_ERROR "innerglow_requires: no optional part named ${part}")
        elseif(state STREQUAL "declined")
            set(declined TRUE)
        elseif(state STREQUAL "missing")
            get_property(package GLOBAL PROPERTY INNERGLOW_PART_${part}_PACKAGE)
            list(APPEND missing "${INNERGLOW_NEEDS_PACKAGE} ${package}")
        endif()
    endforeach()
    if(NOT missing AND NOT declined)
        set(${result} TRUE PARENT_SCOPE)
        return()
    endif()
    set(${result} FALSE PARENT_SCOPE)
    if(declined)
        return()
    endif()
    list(JOIN missing ", " reason)
    foreach(test IN LISTS arg_LEFT_OUT)
        add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E echo "left out: ${reason}")
        set_tests_properties(${test} PROPERTIES
            SKIP_REGULAR_EXPRESSION "${INNERGLOW_NEEDS_PACKAGE}")
    endforeach()
endfunction()

# The line a test prints when it skips for want of a package, for C++ tests.
add_library(innerglow_needs_package INTERFACE)
target_include_directories(innerglow_needs_package INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_definitions(innerglow_needs_package INTERFACE
    INNERGLOW_NEEDS_PACKAGE="${INNERGLOW_NEEDS_PACKAGE}")

# Once the whole tree is configured: the missing parts for the report, and
# the report hooked into ctest.
function(innerglow_write_skip_report)
    get_property(packages GLOBAL PROPERTY INNERGLOW_MISSING_PACKAGES)
    set(parts "")
    foreach(package IN LISTS packages)
        foreach(field WITHOUT FOR)
            get_property(text GLOBAL PROPERTY INNERGLOW_PACKAGE_${package}_${field})
            string(APPEND parts "set(\"${field}_${package}\" [==[${text}]==])\n")
        endforeach()
    endforeach()
    string(APPEND parts "set(missing_packages [==[${packages}]==])\n")
    string(APPEND parts "set(needs_package [==[${INNERGLOW_NEEDS_PACKAGE}]==])\n")
    innerglow_require_all(require_all)
    string(APPEND parts "set(require_all ${require_all})\n")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/innerglow_missing_parts.cmake
         CONTENT "${parts}" @ONLY)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CTestCustom.cmake CONTENT
         "set(CTEST_CUSTOM_POST_TEST \"\\\"${CMAKE_COMMAND}\\\" -DBUILD_DIR=${PROJECT_BINARY_DIR} -P \\\"${INNERGLOW_SKIP_REPORT}\\\"\")\n"
         @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL innerglow_write_skip_report)
