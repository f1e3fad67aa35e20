# The Debian package (scripts/package.sh runs `cpack -G DEB` on a build
# configured for it): what `cmake --install` installs, with the copyright and
# changelog that Debian asks for, and maintainer scripts that enable and start
# ondarad.service as debhelper's would.
set(ONDARA_PACKAGE_MAINTAINER "Ondara developers <developers@ondara.net>"
    CACHE STRING "The maintainer named by the Debian package")
option(ONDARA_DEBIAN_PACKAGE "Install the files of the Debian package (copyright, changelog)" OFF)

if(ONDARA_DEBIAN_PACKAGE)
    # Dated by SOURCE_DATE_EPOCH when it is set, so that a package rebuilt
    # from the same commit is the same.
    string(TIMESTAMP ONDARA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    # The package is native (its version has no Debian revision): its
    # changelog is changelog.gz.
    configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog
        ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/packaging/changelog
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
        VERBATIM)
    add_custom_target(ondara_package_changelog ALL
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
                  ${CMAKE_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ondara)
    if(ONDARA_STATIC_CLI)
        install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ondara)
    endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ONDARA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hardware sensor monitor for Apple Macintosh computers")
# The summary is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Ondara reads the temperatures, voltages, currents, fan speeds and clocks of
Apple Macintosh computers (Intel and PowerPC) running Linux: the System
Management Controller, the processors' thermal sensors, the S.M.A.R.T. data
of ATA and SATA disks, the sensors of older PowerPC machines and the SMBIOS
tables.
.
This package holds the command-line tool ondara, the diagnostic tool
ondara-probe and the service ondarad, which serves the readings to Ondara
monitors on other computers and, on request, to monitoring systems in the
OpenMetrics text format.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link give the dependencies; libplist is
# opened at run time and the maintainer scripts need deb-systemd-helper.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libplist3, init-system-helpers (>= 1.52)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
include(CPack)
