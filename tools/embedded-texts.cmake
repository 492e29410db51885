# The builtin descriptions and the reference template travel inside the
# runtime: the language server shows their texts on hover.
foreach(embedded "builtins.txt builtinDescriptionsText" "reference.md.in referenceTemplateText")
    separate_arguments(embedded)
    list(GET embedded 0 file)
    list(GET embedded 1 name)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp
        COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/docs/src/${file} -DOUT=${CMAKE_BINARY_DIR}/${name}.cpp
            -DNAME=${name} -P ${CMAKE_SOURCE_DIR}/tools/embed-text.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/docs/src/${file} ${CMAKE_SOURCE_DIR}/tools/embed-text.cmake)
    list(APPEND KORVO_SOURCES ${CMAKE_BINARY_DIR}/${name}.cpp)
endforeach()
