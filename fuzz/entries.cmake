# mirelo_fuzz_entries: the parser entries shared by the libFuzzer targets and tst_regression,
# with the client descriptions the answer decoders work against.
if(NOT TARGET mirelo_fuzz_entries)
    add_library(mirelo_fuzz_entries STATIC
        ${PROJECT_SOURCE_DIR}/fuzz/FuzzEntries.h ${PROJECT_SOURCE_DIR}/fuzz/FuzzEntries.cpp)
    target_include_directories(mirelo_fuzz_entries PUBLIC ${PROJECT_SOURCE_DIR}/fuzz
        PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(mirelo_fuzz_entries PUBLIC mirelo_ui mirelo_core mirelo_server_core Qt6::Core)
    target_compile_definitions(mirelo_fuzz_entries PRIVATE QT_NO_CAST_FROM_ASCII)
    # Copies, so that the resource names set here never touch the same files' names in the
    # fixture resources of other tests (qt_add_resources keeps them as source file properties).
    set(mirelo_fuzz_resource_files)
    foreach(f wsdl/connexion-single.wsdl wsdl/medecin-single.wsdl answers/connexion-patient-ok.xml)
        configure_file(${PROJECT_SOURCE_DIR}/tests/core/fixtures/${f}
                       ${CMAKE_CURRENT_BINARY_DIR}/fuzz_resources/${f} COPYONLY)
        list(APPEND mirelo_fuzz_resource_files ${CMAKE_CURRENT_BINARY_DIR}/fuzz_resources/${f})
    endforeach()
    qt_add_resources(mirelo_fuzz_entries mirelo_fuzz_descriptions
        PREFIX /fuzz
        BASE ${CMAKE_CURRENT_BINARY_DIR}/fuzz_resources
        FILES ${mirelo_fuzz_resource_files})
endif()
