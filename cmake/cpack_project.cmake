# Read by cpack for each generator: the .deb holds the component "system"
# (the nightly run's files under /etc and /usr/lib) beside everything else;
# the .tar.gz does not.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_INSTALL_CMAKE_PROJECTS MATCHES ";system;")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build} ${CPACK_PACKAGE_NAME} system /)
endif()
