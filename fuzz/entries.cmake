# mirelo_fuzz_entries: the parser entries shared by the libFuzzer targets and tst_regression,
# with the client descriptions the answer decoders work against.
if(NOT TARGET mirelo_fuzz_entries)
    add_library(mirelo_fuzz_entries STATIC
        ${PROJECT_SOURCE_DIR}/fuzz/FuzzEntries.h ${PROJECT_SOURCE_DIR}/fuzz/FuzzEntries.cpp
        ${PROJECT_SOURCE_DIR}/server/SoapMessage.h ${PROJECT_SOURCE_DIR}/server/SoapMessage.cpp
        ${PROJECT_SOURCE_DIR}/server/ServiceCatalogue.h ${PROJECT_SOURCE_DIR}/server/ServiceCatalogue.cpp)
    target_include_directories(mirelo_fuzz_entries PUBLIC ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/server)
    target_link_libraries(mirelo_fuzz_entries PUBLIC mirelo_ui mirelo_core Qt6::Core)
    target_compile_definitions(mirelo_fuzz_entries PRIVATE QT_NO_CAST_FROM_ASCII)
    qt_add_resources(mirelo_fuzz_entries mirelo_fuzz_descriptions
        PREFIX /fuzz
        BASE ${PROJECT_SOURCE_DIR}/tests/core/fixtures
        FILES
            ${PROJECT_SOURCE_DIR}/tests/core/fixtures/wsdl/connexion-single.wsdl
            ${PROJECT_SOURCE_DIR}/tests/core/fixtures/wsdl/medecin-single.wsdl
            ${PROJECT_SOURCE_DIR}/tests/core/fixtures/answers/connexion-patient-ok.xml)
endif()
