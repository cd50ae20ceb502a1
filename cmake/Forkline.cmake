# Build helpers shared by every folder.

# A stream-interface driver: a shared library the device manager loads by its "Dll" value.
# Only the names listed in EXPORTS (a version script) are visible. The startup object hands
# the library's DllMain (if it has one) to the loader when LoadLibraryW loads it.
# A library that only tests load (NO_INSTALL, or an OUTPUT_DIRECTORY of its own) lands outside
# the drivers folder and is not installed, so the boot never copies it into a real device root.
function(forkline_add_driver name)
    cmake_parse_arguments(ARG "NO_INSTALL" "EXPORTS;OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
    if(ARG_NO_INSTALL AND NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-drivers)
    endif()
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE coredll coredll_dll_startup ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${FORKLINE_DRIVER_OUTPUT_DIRECTORY}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_EXPORTS)
        target_link_options(${name} PRIVATE
            "-Wl,--version-script=${ARG_EXPORTS}" "-Wl,--no-undefined")
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
    endif()
    if(ARG_OUTPUT_DIRECTORY)
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
    else()
        install(TARGETS ${name} LIBRARY DESTINATION lib/forkline/drivers)
        # The program loads it at run time: building the program builds it too.
        set_property(GLOBAL APPEND PROPERTY FORKLINE_PROGRAM_DRIVERS ${name})
    endif()
endfunction()

# A GoogleTest program; every test case becomes one CTest test, run in its own process
# with its own device root and runtime folder (see tests/support).
function(forkline_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE forkline_test_support ${ARG_LIBS})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
