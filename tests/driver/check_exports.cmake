# Lists the dynamic symbols the module defines and compares them with the entry points.
execute_process(COMMAND nm -D --defined-only --format=just-symbols ${MODULE}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
set(expected COM_Close COM_Deinit COM_IOControl COM_Init COM_Open COM_Read COM_Write)
if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "exported: ${symbols}\nexpected: ${expected}")
endif()
