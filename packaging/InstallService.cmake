# Installs the service unit and its options file of mirelo-server (see CMakeLists.txt beside).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(unit_dir /lib/systemd/system)
    set(etc_dir /etc)
else()
    set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
    set(etc_dir ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(BINDIR ${CMAKE_INSTALL_PREFIX}/bin)
set(ETCDIR ${etc_dir})
configure_file(${MIRELO_SERVICE_TEMPLATE} ${MIRELO_SERVICE_OUT}/mirelo-server.service @ONLY)
file(INSTALL DESTINATION ${unit_dir} TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES ${MIRELO_SERVICE_OUT}/mirelo-server.service)
file(INSTALL DESTINATION ${etc_dir}/default TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     RENAME mirelo-server FILES ${MIRELO_SERVICE_DEFAULTS})
