# Installation and the Debian package.
#
# The installed program runs where it is installed and keeps the user's files
# where the desktop keeps them (files/FileLocations.h): it knows it is
# installed by the marker the install step lays into the shipped data folder,
# which it finds from its own folder through the path configured here. A
# build tree has no marker and keeps the portable layout.
include(GNUInstallDirs)

set(KALMIRA_SHIPPED_DATA_DIR ${CMAKE_INSTALL_DATADIR}/kalmira)

install(TARGETS kalmira RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KALMIRA_DATA_FILES} ${CMAKE_BINARY_DIR}/sounds.dat DESTINATION ${KALMIRA_SHIPPED_DATA_DIR})

# Relative, so that a tree installed under another prefix (cmake --install
# --prefix, a package unpacked into a scratch root) finds its own files.
file(RELATIVE_PATH KALMIRA_SHIPPED_DATA_FROM_PROGRAM
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kalmira)
target_compile_definitions(kalmira PRIVATE
  KALMIRA_SHIPPED_DATA_FROM_PROGRAM="${KALMIRA_SHIPPED_DATA_FROM_PROGRAM}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/installed-layout
  "The kalmira program beside this folder's bin/ is installed: it keeps the user's\n"
  "files in the XDG folders and reads the shipped data files from here.\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/installed-layout DESTINATION ${KALMIRA_SHIPPED_DATA_DIR})

# The example programs lie with the data files, not with the documentation:
# the Open dialog starts in them, and a system may leave the documentation
# out.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${KALMIRA_SHIPPED_DATA_DIR}/examples
  FILES_MATCHING PATTERN "*.bas")

# The desktop entry opens BASIC files, whose type the MIME database learns
# from our description of it (a file manager's "Open with").
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kalmira.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kalmira-mime.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kalmira.xml)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kalmira.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME org.kalmira.Kalmira.metainfo.xml)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kalmira.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/basic.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages are installed compressed.
set(KALMIRA_MANPAGE ${CMAKE_BINARY_DIR}/packaging/kalmira.1.gz)
add_custom_command(OUTPUT ${KALMIRA_MANPAGE}
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${CMAKE_SOURCE_DIR}/packaging/kalmira.1 ${KALMIRA_MANPAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/kalmira.1
  VERBATIM)
add_custom_target(kalmira_manpage ALL DEPENDS ${KALMIRA_MANPAGE})
install(FILES ${KALMIRA_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: `cpack -G DEB` in the build folder.
set(CPACK_PACKAGE_NAME kalmira)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kalmira maintainers <maintainers@kalmira.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talking BASIC runtime for blind users")
set(CPACK_PACKAGE_DESCRIPTION
  "Emulates the text screen of a braille notetaker and speaks everything printed
on it through espeak-ng. Keys come from the ordinary keyboard, typed or as
six-key braille chords; the notetaker's sounds play through SDL. Comes with a
built-in audio game. Menus, messages and speech in Czech, English and Slovak.")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# The library dependencies are read from the program by dpkg-shlibdeps
# (./dev installs dpkg-dev and file, which cpack needs for it); without them
# cpack makes no package, rather than one with a list that goes stale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The system voice (Settings, Use SAPI5 voice) speaks through
# speech-dispatcher with Qt's plug-in for it; a braille display is read
# through BRLTTY.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "speech-dispatcher, qt6-speech-speechd-plugin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "brltty")

# The licence and the changelog as Debian keeps them.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(KALMIRA_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${KALMIRA_CHANGELOG}
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${CMAKE_SOURCE_DIR}/packaging/changelog ${KALMIRA_CHANGELOG}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(kalmira_changelog ALL DEPENDS ${KALMIRA_CHANGELOG})
install(FILES ${KALMIRA_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)

if(KALMIRA_TESTS)
  # The installed tree, started as users start it, and the move from the
  # folder of the older launcher.
  add_test(NAME install_test
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/install_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
  set_tests_properties(install_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8"
    TIMEOUT 180)
  # The Debian package: lintian, then unpacked into a scratch root and
  # started from a user's folder.
  add_test(NAME package_test
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR})
  # lintian judges the build that is packaged: an optimized one with the
  # hardening flags, not a sanitizer's or a debug build.
  set_tests_properties(package_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8;KALMIRA_HARDENED=${KALMIRA_HARDENED}"
    TIMEOUT 300)
endif()
