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
# The bash completions, where bash-completion looks for them.
install(FILES completion/mirstat-export completion/mirstat-check
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# lintian's verdicts that do not hold for these programs, with the reasons.
install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})
install(FILES examples/sample.log DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The nightly run: its job, units, configuration, cron file, user and
# folders, in the component "system", which only the .deb installs, so
# that `cmake --install --prefix DIR` and the .tar.gz stay inside their
# prefix and no build writes into the machine's /etc.
set(system COMPONENT system EXCLUDE_FROM_ALL)
install(PROGRAMS dist/nightly DESTINATION lib/mirstat ${system})
install(FILES dist/mirstat.service dist/mirstat-mail.service dist/mirstat.timer DESTINATION lib/systemd/system ${system})
install(FILES dist/sysusers.conf DESTINATION lib/sysusers.d RENAME mirstat.conf ${system})
install(FILES dist/tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME mirstat.conf ${system})
install(FILES dist/mirstat.conf DESTINATION /etc/mirstat ${system})
install(FILES dist/cron.d DESTINATION /etc/cron.d RENAME mirstat ${system})
install(FILES dist/README.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR} ${system})
install(FILES dist/apache.conf dist/nginx.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples ${system})
configure_file(doc/mirstat-nightly.8.in mirstat-nightly.8 @ONLY)
add_custom_command(OUTPUT mirstat-nightly.8.gz
  COMMAND ${MIRSTAT_GZIP} -9 -n -k -f mirstat-nightly.8
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/mirstat-nightly.8
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_custom_target(system_documents ALL DEPENDS mirstat-nightly.8.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mirstat-nightly.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 ${system})
# cpack -G DEB installs the component as well (cmake/cpack_project.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)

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
# Maintainer scripts as debhelper writes them: the user and the folders,
# the timer enabled and started, stopped, masked and purged.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/conffiles ${PROJECT_SOURCE_DIR}/dist/postinst
                                       ${PROJECT_SOURCE_DIR}/dist/prerm ${PROJECT_SOURCE_DIR}/dist/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-mta | mail-transport-agent")
set(mirstat_system_depends "systemd | systemd-standalone-sysusers | systemd-sysusers")
# Loaded with dlopen when a zipped nodelist is read, so dpkg-shlibdeps does
# not see it.
set(mirstat_archive_depends "libarchive13 (>= 3.6)")
find_program(MIRSTAT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MIRSTAT_DPKG_SHLIBDEPS)
  # dpkg-shlibdeps's libraries are added to these.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${mirstat_archive_depends}, ${mirstat_system_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, zlib1g (>= 1:1.2.0), libsqlite3-0, ${mirstat_archive_depends}, ${mirstat_system_depends}")
endif()
include(CPack)
