# Installation and the Debian package.
#
# An installed program keeps the rules of a portable one: data files are read
# from the current folder and the settings file lies beside the program file.
# The program itself goes to libexec/; the command in bin/ is a launcher that
# gives each user a folder where both can be written
# (packaging/kalmira-launcher.sh.in).
include(GNUInstallDirs)

set(KALMIRA_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/kalmira)
set(KALMIRA_SHIPPED_DATA_DIR ${CMAKE_INSTALL_DATADIR}/kalmira)

install(TARGETS kalmira RUNTIME DESTINATION ${KALMIRA_PROGRAM_DIR})
install(FILES ${KALMIRA_DATA_FILES} ${CMAKE_BINARY_DIR}/sounds.dat DESTINATION ${KALMIRA_SHIPPED_DATA_DIR})

# The launcher finds the program and the data files from where it lies, so
# that a tree installed under another prefix (cmake --install --prefix) works.
file(RELATIVE_PATH KALMIRA_PROGRAM_FROM_LAUNCHER
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kalmira/kalmira)
file(RELATIVE_PATH KALMIRA_DATA_FROM_LAUNCHER
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kalmira)
configure_file(${CMAKE_SOURCE_DIR}/packaging/kalmira-launcher.sh.in
  ${CMAKE_BINARY_DIR}/packaging/kalmira @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/kalmira DESTINATION ${CMAKE_INSTALL_BINDIR})

# The example programs lie with the data files, not with the documentation:
# the Open dialog starts in them, and a system may leave the documentation
# out. The launcher links them into each user's folder.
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

# Loaded at run time, so no library dependency names them: the platform
# plug-ins that show the window, and the voices of the speech engine.
set(KALMIRA_RUNTIME_DEPENDS "qt6-qpa-plugins, espeak-ng-data")
# The library dependencies are read from the program when the tools for that
# (dpkg-dev, file) are there, else they are the ones of Debian 12.
find_program(KALMIRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KALMIRA_FILE_TOOL file)
if(KALMIRA_DPKG_SHLIBDEPS AND KALMIRA_FILE_TOOL)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KALMIRA_RUNTIME_DEPENDS}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6texttospeech6 (>= 6.4), libsdl2-2.0-0 (>= 2.0.18), libespeak-ng1 (>= 1.51), ${KALMIRA_RUNTIME_DEPENDS}")
endif()
# The system voice speaks through speech-dispatcher when its plug-in is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-speech-speechd-plugin")

include(CPack)

if(KALMIRA_TESTS)
  # The installed tree and its launcher, started as a user would start them.
  add_test(NAME launcher_test
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/launcher_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR})
  set_tests_properties(launcher_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8"
    TIMEOUT 180)
  # The Debian package, unpacked into a scratch root and started from a
  # user's folder with a file named relative to it.
  add_test(NAME package_test
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_test PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8"
    TIMEOUT 300)
endif()
