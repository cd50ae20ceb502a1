# Build helpers shared by every folder.

# A stream-interface driver: a shared library the device manager loads by its "Dll" value.
# Only the names listed in EXPORTS (a version script) are visible. The startup object hands
# the library's DllMain (if it has one) to the loader when LoadLibraryW loads it.
# NO_INSTALL: a library that only tests load. It lands in FORKLINE_TEST_DRIVER_OUTPUT_DIRECTORY,
# not in the drivers folder, so the boot never copies it into a device root.
set(FORKLINE_TEST_DRIVER_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-drivers)
function(forkline_add_driver name)
    cmake_parse_arguments(ARG "NO_INSTALL" "EXPORTS" "SOURCES;LIBS" ${ARGN})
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
    if(ARG_NO_INSTALL) # test libraries stay in the build tree
        set_target_properties(${name} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY ${FORKLINE_TEST_DRIVER_OUTPUT_DIRECTORY})
    else()
        install(TARGETS ${name} LIBRARY DESTINATION lib/forkline/drivers)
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
