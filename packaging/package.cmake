# The Debian package, made by `cpack -G DEB` from this build's install rules
# (scripts/package): everything `cmake --install` installs, under /usr, with
# the binaries stripped and the dependencies found by dpkg-shlibdeps.
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlo RENAME copyright)
# The Debian changelog (packaging/changelog, newest first; its first entry is
# this version), compressed as Debian wants it.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${changelog}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenlo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})  # all four parts
set(CPACK_PACKAGE_VENDOR "The Quenlo developers")
set(CPACK_PACKAGE_CONTACT "The Quenlo developers <quenlo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for .vid movies, with a command-line companion")
set(CPACK_PACKAGE_DESCRIPTION
  "Quenlo plays .vid movies: 256-colour run-length and delta-coded video with
8-bit 11025 Hz sound. It steps frame by frame forward and back, loops,
shows the picture at double size or as a negative, copies it to the
clipboard and exports the whole movie to an AVI file. quenlo-tool also
exports to WebM, MP4 and GIF.
quenlo-tool prints a movie's details, takes snapshots, writes its sound as
WAVE, exports it and encodes new movies from pictures, for scripts and
machines without a display. A GStreamer plugin lets every GStreamer player
open .vid files, and file managers show thumbnails of them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The WebM and MP4 exports run elements of GStreamer's plugin sets, which no
# library dependency brings in; only MP4 needs the ugly set (x264enc).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gstreamer1.0-plugins-ugly")
include(CPack)
