# mirelo_add_test(NAME SOURCES... LIBS ...): one QtTest executable registered with CTest,
# run headless, with the test-support library (tests/support).
function(mirelo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test mirelo_test_support ${ARG_LIBS})
    add_dependencies(${name} mirelo_samples)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=mirelo.*.debug=false"
        TIMEOUT 300)
endfunction()
