# The Debian package: `cpack -G DEB` in a build folder (scripts/package.sh does the
# whole run). Installs under /usr; the run-time dependencies come from dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME qvzip)
set(CPACK_PACKAGE_VENDOR "Quorvane Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "archive assistant that leads through zip files step by step")
set(CPACK_PACKAGE_DESCRIPTION
"Quorvane Free Fardelkit (qvzip) is a desktop archive assistant for people who
are not at home with archive tools. Its window leads step by step through
creating zip files or adding to them, turning them into self-extracting
programs, sending them by e-mail or FTP, showing and extracting their
contents, \"installing\" an archive by starting its setup program, and finding
zip files on disk.
.
The package adds \"Compress with qvzip\" and \"Extract with qvzip\" to
Dolphin's context menu; \"Re-associate .zip files\" in the About box adds them
to Nautilus and Thunar for the current user.")
set(CPACK_PACKAGE_CONTACT "Quorvane Software <packages@quorvane.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorvane.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The compression libraries are qvzip's own and loaded by path; the stub links none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3")

set(CPACK_GENERATOR DEB)
include(CPack)
