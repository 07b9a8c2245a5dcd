# Installation and the Debian package:
#   cmake --install build/release --prefix /usr     the files below
#   cd build/release && cpack -G DEB                 strandline-rudu_<version>-1_<arch>.deb
# Manual pages are written from each program's --help by help2man when it is installed.
include(GNUInstallDirs)

set(RUDU_DATA_DIR "${CMAKE_INSTALL_DATADIR}/strandline-rudu")
set(RUDU_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/strandline-rudu")
set(RUDU_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(RUDU_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")
set(RUDU_DEB_RELEASE 1)
set(RUDU_DEB_VERSION "${PROJECT_VERSION}-${RUDU_DEB_RELEASE}")
set(RUDU_DEB_MAINTAINER "Strandline RUDU developers <rudu-dev@strandline.example>")

# The program looks for its resource relative to its own folder, so any prefix works.
file(RELATIVE_PATH RUDU_INSTALLED_RESOURCE_DIR "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${RUDU_DATA_DIR}")
set_property(SOURCE platform/UiResource.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             RUDU_INSTALLED_RESOURCE_DIR="${RUDU_INSTALLED_RESOURCE_DIR}")

# The user's guide likewise. Help > Help needs it, so it lies with the program's data, not only
# in /usr/share/doc, which some installations leave out.
file(RELATIVE_PATH RUDU_INSTALLED_GUIDE_DIR "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${RUDU_DATA_DIR}/guide")
set_property(SOURCE platform/UserGuide.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             RUDU_INSTALLED_GUIDE_DIR="${RUDU_INSTALLED_GUIDE_DIR}")

install(TARGETS strandline-rudu morvane-sim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES resources/Strandline.uir DESTINATION "${RUDU_DATA_DIR}")
install(FILES docs/user-guide.md DESTINATION "${RUDU_DATA_DIR}/guide")
install(DIRECTORY docs/screenshots DESTINATION "${RUDU_DATA_DIR}/guide" FILES_MATCHING PATTERN "*.png")
install(FILES "${RUDU_PACKAGING_DIR}/strandline-rudu.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${RUDU_PACKAGING_DIR}/strandline-rudu.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${RUDU_PACKAGING_DIR}/strandline-rudu.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps")

# Documentation: the README with the docs folder beside it, so its links still work.
install(FILES README.md "${RUDU_PACKAGING_DIR}/copyright" DESTINATION "${RUDU_DOC_DIR}")
install(DIRECTORY docs/ DESTINATION "${RUDU_DOC_DIR}/docs")

# Compressed without names or time stamps, as Debian wants them.
find_program(RUDU_GZIP gzip)
configure_file("${RUDU_PACKAGING_DIR}/changelog.Debian.in" "${RUDU_PACKAGING_OUT}/changelog.Debian" @ONLY)
set(RUDU_PACKAGING_FILES "${RUDU_PACKAGING_OUT}/changelog.Debian.gz")
add_custom_command(
  OUTPUT "${RUDU_PACKAGING_OUT}/changelog.Debian.gz"
  COMMAND "${RUDU_GZIP}" -9nkf "${RUDU_PACKAGING_OUT}/changelog.Debian"
  DEPENDS "${RUDU_PACKAGING_OUT}/changelog.Debian"
  COMMENT "Compressing the Debian changelog")
install(FILES "${RUDU_PACKAGING_OUT}/changelog.Debian.gz" DESTINATION "${RUDU_DOC_DIR}" OPTIONAL)

find_program(RUDU_HELP2MAN help2man)
set(RUDU_MAN_NAME_strandline-rudu "drive a Morvane signal-conditioning unit over RS-232")
set(RUDU_MAN_NAME_morvane-sim "simulate Morvane signal-conditioning units behind a pseudo-terminal")
if(RUDU_HELP2MAN)
  foreach(program strandline-rudu morvane-sim)
    set(page "${RUDU_PACKAGING_OUT}/${program}.1")
    add_custom_command(
      OUTPUT "${page}.gz"
      COMMAND "${RUDU_HELP2MAN}" --no-info --version-string=${PROJECT_VERSION}
              "--name=${RUDU_MAN_NAME_${program}}"
              --include=${RUDU_PACKAGING_DIR}/${program}.h2m --output=${page} $<TARGET_FILE:${program}>
      COMMAND "${RUDU_GZIP}" -9nf "${page}"
      DEPENDS ${program} "${RUDU_PACKAGING_DIR}/${program}.h2m"
      COMMENT "Writing the manual page of ${program} from its --help")
    list(APPEND RUDU_PACKAGING_FILES "${page}.gz")
    install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" OPTIONAL)
  endforeach()
else()
  message(STATUS "help2man not found: no manual pages (apt-get install help2man)")
endif()
add_custom_target(rudu_packaging_files ALL DEPENDS ${RUDU_PACKAGING_FILES})

# --- the Debian package ---------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strandline-rudu)
set(CPACK_PACKAGE_VENDOR "Strandline RUDU developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${RUDU_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for Morvane signal-conditioning units")
# The synopsis line is the summary above; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Strandline RUDU drives a Morvane signal-conditioning unit (strain-gauge or
LVDT sensors) over RS-232 on a materials-testing bench: it reads the unit's
and sensors' setup, streams readings, records and exports tests, switches
two relays on limit rules, calibrates sensors and the unit, and keeps setups
in files. A scripted mode runs it without a window.
.
The package also holds morvane-sim, a simulator of the unit behind a
pseudo-terminal, for training and for trying the program without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RUDU_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUDU_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from dpkg-shlibdeps; the Qt platform plugins are loaded at run time, so named here,
# and the Test Plot's chart library with them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The test archive's SQLite is named too: the archive is the program's memory of every test;
# and libpq, which sends it to the lab's PostgreSQL server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0, libpq5")
if(RUDU_WITH_QT)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, qt6-qpa-plugins, libqt6charts6")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
