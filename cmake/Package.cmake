# The Debian package (cpack -G DEB, see scripts/package): the installed files below /usr, the
# binary stripped, the dependencies on shared libraries computed by dpkg-shlibdeps.

set(GLIMORA_PACKAGE_MAINTAINER "Glimora maintainers <maintainers@users.noreply.c-seed-4a06ec86.example>"
  CACHE STRING "Maintainer field of the Debian package")

# Debian wants the changelog compressed at the highest level and without a timestamp, so that
# the same sources give the same package.
set(changelog "${CMAKE_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
file(STRINGS "${changelog}" changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^glimora \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${changelogTop}', not with version ${PROJECT_VERSION}")
endif()
set(GLIMORA_CHANGELOG_GZ "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
execute_process(COMMAND gzip -9 -n -c "${changelog}" OUTPUT_FILE "${GLIMORA_CHANGELOG_GZ}" RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
  message(FATAL_ERROR "gzip of ${changelog} failed: ${gzipResult}")
endif()
set(GLIMORA_MANPAGE_GZ "${CMAKE_BINARY_DIR}/packaging/glimora.1.gz")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/data/glimora.1")
execute_process(COMMAND gzip -9 -n -c "${CMAKE_SOURCE_DIR}/data/glimora.1" OUTPUT_FILE "${GLIMORA_MANPAGE_GZ}"
  RESULT_VARIABLE gzipResult)
if(NOT gzipResult EQUAL 0)
  message(FATAL_ERROR "gzip of data/glimora.1 failed: ${gzipResult}")
endif()

# The machine's settings file, whose start folder is each user's pictures folder: for an install
# into /usr (the package) only, as /etc/xdg is where programs of /usr look; it is a conffile, so
# an administrator's change survives an upgrade.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    file(INSTALL \"${CMAKE_SOURCE_DIR}/data/SysSet.ext\" DESTINATION /etc/xdg/glimora)
  endif()")
file(WRITE "${CMAKE_BINARY_DIR}/packaging/conffiles" "/etc/xdg/glimora/SysSet.ext\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/packaging/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" "${GLIMORA_CHANGELOG_GZ}"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/glimora)
install(FILES "${GLIMORA_MANPAGE_GZ}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glimora)
set(CPACK_PACKAGE_VENDOR Glimora)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install runs with DESTDIR set to the package's folder, so /etc lands inside it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast picture previewer")
# CPack puts the summary above the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Glimora browses mount points and folders and shows the picture picked in
its file list at once (JPEG, BMP, PNG, GIF, WebP, TIFF, HEIC, AVIF, JPEG XL
and camera RAW files), fitted to the window and upright as the camera took
it. Every format but JPEG and BMP is decoded in a confined process. Clicks
zoom in and out, and a print dialog with a page preview prints the picture
on one page at a chosen scale through CUPS.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLIMORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The print client library is loaded at the first print (dlopen), so dpkg-shlibdeps does not
# see it; printing is one of the program's main tasks, hence a dependency of its own (the
# version of the newest function it looks up).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcups2 (>= 1.7.0)")
# Without Qt's Wayland plugin a Wayland session still runs the program through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# A print server to print to a printer of this machine (the program talks to the server only).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")
include(CPack)
