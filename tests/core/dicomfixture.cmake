# mirelo_dicom_fixture: writes the DICOM objects of the tests and the fuzz seeds with DCMTK and
# its encoders.
if(NOT TARGET mirelo_dicom_fixture)
    add_library(mirelo_dicom_fixture STATIC
        ${PROJECT_SOURCE_DIR}/tests/core/DicomFixture.h ${PROJECT_SOURCE_DIR}/tests/core/DicomFixture.cpp)
    target_include_directories(mirelo_dicom_fixture PUBLIC ${PROJECT_SOURCE_DIR}/tests/core)
    target_link_libraries(mirelo_dicom_fixture PUBLIC Qt6::Core PRIVATE DCMTK::dcmdata DCMTK::dcmjpeg DCMTK::dcmjpls)
endif()
