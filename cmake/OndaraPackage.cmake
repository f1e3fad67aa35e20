# The Debian packages (scripts/package.sh runs `cpack -G DEB` on a build
# configured for it): three binary packages from one source, split as Debian's
# packagers split such projects, so that a server takes the daemon without Qt:
#   ondara       the command-line tools and the tables every program reads
#   ondarad      the daemon, its systemd unit and maintainer scripts that
#                enable and start it as debhelper's would
#   ondara-lite  the tray and the settings program, their desktop entries and icon
# Every install() names the package it goes to as its COMPONENT.
set(ONDARA_PACKAGE_MAINTAINER "Ondara developers <developers@ondara.net>"
    CACHE STRING "The maintainer named by the Debian packages")
option(ONDARA_DEBIAN_PACKAGE "Install the files of the Debian packages (copyright, changelog)" OFF)
set(ONDARA_PACKAGES ondara ondarad ondara-lite)

if(ONDARA_DEBIAN_PACKAGE)
    # Dated by SOURCE_DATE_EPOCH when it is set, so that a package rebuilt
    # from the same commit is the same.
    string(TIMESTAMP ONDARA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    # The packages are native (their version has no Debian revision): the
    # changelog is changelog.gz.
    configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog
        ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/packaging/changelog
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
        VERBATIM)
    add_custom_target(ondara_package_changelog ALL
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
    foreach(package IN LISTS ONDARA_PACKAGES)
        install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
                      ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
    endforeach()
    if(ONDARA_STATIC_CLI)
        install(FILES ${CMAKE_SOURCE_DIR}/packaging/ondara.lintian-overrides
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ondara
                COMPONENT ondara)
    endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ondara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ONDARA_PACKAGE_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ONDARA_PACKAGES})
foreach(package IN LISTS ONDARA_PACKAGES)
    string(TOUPPER ${package} component)
    set(CPACK_DEBIAN_${component}_PACKAGE_NAME ${package})
endforeach()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ondara)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)

# What each package's programs link gives its dependencies (dpkg-shlibdeps);
# the daemon and the tray need the tables of `ondara` of the same version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_ONDARAD_DEPENDS ondara)
set(CPACK_COMPONENT_ONDARA-LITE_DEPENDS ondara)
# libplist is opened at run time (platform/PropertyListLibrary.cpp), unseen by
# dpkg-shlibdeps, by every program but the two of ondara-lite, which link it.
set(ONDARA_OPENED_LIBRARIES "libplist3 (>= ${PLIST_VERSION})")
set(CPACK_DEBIAN_ONDARA_PACKAGE_DEPENDS "${ONDARA_OPENED_LIBRARIES}")
# The maintainer scripts call deb-systemd-helper.
set(CPACK_DEBIAN_ONDARAD_PACKAGE_DEPENDS "${ONDARA_OPENED_LIBRARIES}, init-system-helpers (>= 1.52)")
# Without avahi-daemon the daemon is not advertised and the tray finds no
# computers by itself; both still work with addresses given.
set(CPACK_DEBIAN_ONDARAD_PACKAGE_RECOMMENDS avahi-daemon)
set(CPACK_DEBIAN_ONDARA-LITE_PACKAGE_RECOMMENDS avahi-daemon)

set(CPACK_DEBIAN_ONDARA_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ONDARAD_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_ONDARA-LITE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ONDARAD_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/ondarad/postinst
    ${CMAKE_SOURCE_DIR}/packaging/ondarad/prerm
    ${CMAKE_SOURCE_DIR}/packaging/ondarad/postrm)

# Descriptions: a summary line, the paragraph the three share, and what the
# package itself holds.
set(ONDARA_PACKAGE_SUMMARY "hardware sensor monitor for Apple Macintosh computers")
set(ONDARA_PACKAGE_ABOUT "Ondara reads the hardware sensors of Apple Macintosh computers (Intel and
PowerPC) running Linux: the temperature sensors of the System Management
Controller, of the processors, of ATA and SATA disks (S.M.A.R.T.) and of older
PowerPC machines, and the processor clock.
.")
set(CPACK_DEBIAN_ONDARA_DESCRIPTION "${ONDARA_PACKAGE_SUMMARY} - command-line tools
${ONDARA_PACKAGE_ABOUT}
This package holds the command-line tool ondara, which prints the readings
once, as a list or as comma-separated lines for logs, and ondara-probe, which
shows what the sensor library sees and prints every reading as JSON or in the
OpenMetrics text format for scripts and monitoring systems; and the tables
that all Ondara programs read (known disks, S.M.A.R.T. attribute names).")
set(CPACK_DEBIAN_ONDARAD_DESCRIPTION "${ONDARA_PACKAGE_SUMMARY} - network service
${ONDARA_PACKAGE_ABOUT}
This package holds the service ondarad, started by systemd, which serves the
readings of this computer to the Ondara tray application on other computers
(TCP port 37037, advertised by DNS-SD through avahi-daemon), keeps a week of
readings per sensor and, when asked to, serves them to monitoring systems such
as Prometheus over HTTP. It needs no graphical libraries.")
set(CPACK_DEBIAN_ONDARA-LITE_DESCRIPTION "${ONDARA_PACKAGE_SUMMARY} - system tray
${ONDARA_PACKAGE_ABOUT}
This package holds the tray application OndaraLite, which shows chosen
readings of this computer, and of other computers that run ondarad, in the
system tray and the others in its menu, and warns when a reading leaves its
limits; and ondara-settings, the window and command line that choose what the
tray shows.")
include(CPack)
