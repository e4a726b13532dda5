# The documents and the packages: the man pages and the changelog, compressed
# as Debian wants them, the copyright file, README, LICENSE and the example
# log; then cpack -G TGZ and cpack -G DEB.
find_program(MIRSTAT_GZIP gzip REQUIRED)
set(MIRSTAT_MAINTAINER "The mirstat authors <mirstat@users.noreply.invalid>")

# Each page of MIRSTAT_MAN_PAGES (doc/NAME.1.in) is configured into the
# build tree as NAME.1, where the tests read it, and installed as NAME.1.gz.
# gzip -n leaves the name and time out of the file, so builds are equal.
set(documents "")
foreach(page_source IN LISTS MIRSTAT_MAN_PAGES)
  get_filename_component(page ${page_source} NAME_WLE)
  configure_file(${page_source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${MIRSTAT_GZIP} -9 -n -k -f ${page}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND documents ${page}.gz)
endforeach()

# The Debian changelog, made from NEWS, whose newest entry must be this
# release.
add_custom_command(OUTPUT changelog.gz
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS -DOUTPUT=changelog -DPACKAGE=${PROJECT_NAME}
          -DVERSION=${MIRSTAT_RELEASE_VERSION} -DDATE=${MIRSTAT_RELEASE_DATE} -DMAINTAINER=${MIRSTAT_MAINTAINER}
          -P ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  COMMAND ${MIRSTAT_GZIP} -9 -n -f changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/cmake/changelog.cmake
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
list(APPEND documents changelog.gz)
add_custom_target(documents ALL DEPENDS ${documents})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz doc/copyright README.md LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# mirstat-export's bash completion, where bash-completion looks for it.
install(FILES completion/mirstat-export DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# lintian's verdicts that do not hold for these programs, with the reasons.
install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})
install(FILES examples/sample.log DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${MIRSTAT_RELEASE_VERSION})
set(CPACK_PACKAGE_VENDOR "The mirstat authors")
set(CPACK_PACKAGE_CONTACT ${MIRSTAT_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Echo mail and node traffic report from a Mirel Tosser log")
# Debian wants the lines of the long description at most 80 columns wide.
set(CPACK_PACKAGE_DESCRIPTION "mirstat reads the log file of a Mirel Tosser, a FidoNet mail tosser, once
and prints the echo mail tossed per area and the bytes sent to and received
from each node.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIRSTAT_MAINTAINER})
find_program(MIRSTAT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MIRSTAT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, zlib1g (>= 1:1.2.0), libsqlite3-0")
endif()
include(CPack)
