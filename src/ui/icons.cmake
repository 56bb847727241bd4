# mirelo_icons: the pictures of the exam and settings screens (scalable sources embedded as
# resources) and the Icons table that serves them. Qt Gui and Svg only, no widgets.
add_library(mirelo_icons STATIC
    utils/Icons.h utils/Icons.cpp
    resources/icons.qrc
)
target_include_directories(mirelo_icons PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mirelo_icons PUBLIC mirelo_core Qt6::Gui Qt6::Svg)
target_compile_definitions(mirelo_icons PRIVATE QT_NO_CAST_FROM_ASCII)
