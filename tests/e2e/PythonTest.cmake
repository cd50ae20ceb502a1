# Out-of-process tests are Python unittest scripts that run the built binaries. Every case
# is a CTest test of its own; a script exits with 77 (skipped) when a binary it drives is
# not built.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(forkline_add_python_test script)
    cmake_parse_arguments(ARG "" "CLASS;TIMEOUT" "CASES;LABELS" ${ARGN})
    get_filename_component(stem ${script} NAME_WE)
    foreach(case IN LISTS ARG_CASES)
        set(name "${stem}.${case}")
        add_test(NAME ${name}
            COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/${script} -v ${ARG_CLASS}.${case})
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT "FORKLINE_BIN_DIR=${CMAKE_BINARY_DIR}/bin;FORKLINE_CMAKE=${CMAKE_COMMAND};PYTHONDONTWRITEBYTECODE=1"
            SKIP_RETURN_CODE 77
            TIMEOUT ${ARG_TIMEOUT}
            LABELS "${ARG_LABELS}")
    endforeach()
endfunction()
