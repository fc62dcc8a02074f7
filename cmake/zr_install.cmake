# What `cmake --install` puts where, the files made only for an installed tree (manual pages,
# menu entry icon, copyright and changelog), and the Debian package built from the same rules.
include(GNUInstallDirs)

# The programs look for their data at ../share/tarnwheel from their own folder, so an installed
# tree can be moved as a whole; the two folders must keep that relation.
set(ZR_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnwheel)
file(RELATIVE_PATH ZR_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/tarnwheel)
if(NOT ZR_DATA_FROM_BIN STREQUAL "../share/tarnwheel")
  message(FATAL_ERROR "The programs find their data at ../share/tarnwheel beside their bin "
    "folder, but CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DATADIR put it at ${ZR_DATA_FROM_BIN}: "
    "keep the default folders (bin and share)")
endif()
set(ZR_DOC_DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnwheel)

# Manual pages: made from the reference's own sections (docs/*.md), so they cannot drift from it.
file(GLOB ZR_REFERENCE_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
file(GLOB ZR_REFERENCE_PICTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.png)
set(ZR_SOURCE_DATE "")
if(GIT_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE ZR_SOURCE_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZR_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(ZR_MAN_PAGES tarnwheel.1 tarnwheel-bench.1)
set(ZR_MAN_OUTPUTS "")
set(ZR_MAN_ARCHIVES "")
foreach(page ${ZR_MAN_PAGES})
  list(APPEND ZR_MAN_OUTPUTS ${ZR_MAN_DIR}/${page})
  list(APPEND ZR_MAN_ARCHIVES ${ZR_MAN_DIR}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${ZR_MAN_OUTPUTS}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_manpages.py
    ${CMAKE_SOURCE_DIR}/docs ${ZR_MAN_DIR} ${PROJECT_VERSION} "${ZR_SOURCE_DATE}"
  DEPENDS ${ZR_REFERENCE_PAGES} ${CMAKE_SOURCE_DIR}/tools/make_manpages.py
  COMMENT "Writing the manual pages from the reference in docs/" VERBATIM)
# Compressed as Debian's policy asks, without a name or a time stamp, so every build gives the
# same bytes.
foreach(page ${ZR_MAN_PAGES})
  add_custom_command(OUTPUT ${ZR_MAN_DIR}/${page}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${ZR_MAN_DIR}/${page} ${ZR_MAN_DIR}/${page}.gz
    DEPENDS ${ZR_MAN_DIR}/${page} VERBATIM)
endforeach()
add_custom_target(manpages ALL DEPENDS ${ZR_MAN_OUTPUTS} ${ZR_MAN_ARCHIVES})

# The menu entry's icon: the maker's logo picture at the usual icon sizes.
add_executable(zr_make_icon tools/make_icon.cpp)
target_link_libraries(zr_make_icon PRIVATE zrrunner)
set(ZR_ICON_SIZES 256 128 64 48 32 16)
set(ZR_ICON_ARGUMENTS "")
set(ZR_ICON_FILES "")
foreach(size ${ZR_ICON_SIZES})
  set(icon ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/tarnwheel.png)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND ZR_ICON_ARGUMENTS ${size} ${icon})
  list(APPEND ZR_ICON_FILES ${icon})
endforeach()
add_custom_command(OUTPUT ${ZR_ICON_FILES}
  COMMAND zr_make_icon ${CMAKE_BINARY_DIR}/ostrel.raw ${ZR_ICON_ARGUMENTS}
  DEPENDS zr_make_icon ${CMAKE_BINARY_DIR}/ostrel.raw
  COMMENT "Writing the icon from the logo picture" VERBATIM)
add_custom_target(icons ALL DEPENDS ${ZR_ICON_FILES})

# The copyright file in Debian's machine-readable format, its licence text taken from LICENSE
# (without the copyright line above it), and the changelog, compressed.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE ZR_LICENSE)
string(FIND "${ZR_LICENSE}" "\n\n" licenceStart)
math(EXPR licenceStart "${licenceStart} + 2")
string(SUBSTRING "${ZR_LICENSE}" ${licenceStart} -1 ZR_LICENSE)
string(STRIP "${ZR_LICENSE}" ZR_LICENSE)
string(REPLACE "\n\n" "\n.\n" ZR_LICENSE "${ZR_LICENSE}")
string(REPLACE "\n" "\n " ZR_LICENSE_PARAGRAPH " ${ZR_LICENSE}")
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/changelog
    ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tarnwheel tarnwheel-bench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(texture ${ZR_TEXTURES})
  install(FILES ${CMAKE_BINARY_DIR}/${texture} DESTINATION ${ZR_DATA_DESTINATION})
endforeach()
install(FILES ${ZR_TRACK_FILES} DESTINATION ${ZR_DATA_DESTINATION}/tracks)
install(FILES ${ZR_MAN_ARCHIVES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/tarnwheel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${ZR_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/tarnwheel.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES README.md ${CMAKE_BINARY_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${ZR_DOC_DESTINATION})
# The reference beside the README, with the pictures its pages show, so that their links lead
# somewhere in the installed tree too.
install(FILES ${ZR_REFERENCE_PAGES} ${ZR_REFERENCE_PICTURES} DESTINATION ${ZR_DOC_DESTINATION}/docs)
install(DIRECTORY docs/picture-check DESTINATION ${ZR_DOC_DESTINATION}/docs FILES_MATCHING PATTERN "*.png")

# The Debian package: `cmake --build build --target package`. Not from a sanitizer build, whose
# programs need the sanitizer runtime and run several times slower.
if(NOT ZR_SANITIZE)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME tarnwheel)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_CONTACT "Tarnwheel developers <tarnwheel@example.org>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL 1.1 demo and benchmark: a race on a spline track")
  # The summary is the first line of the Description field; this is the text below it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tarnwheel draws a race on a closed spline track with OpenGL 1.1: display
lists, culling, four levels of detail, cars, terrain, sky and fog, switched
with keys. It measures while you watch: frame rate, triangle and pixel
statistics, accumulation anti-aliasing, and saving the picture.

The benchmark runner tarnwheel-bench turns the same scene into numbers and
pictures that can be compared between drivers, machines and versions: fixed
steps per frame, warm-up, statistics with their rules, JSON, CSV, PNG and SVG
files, a suite of scenarios, and side-by-side comparison of two runs. It also
runs headless, without a display server.")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The libraries the programs link come from dpkg-shlibdeps. SDL loads two more at run time,
  # where dpkg-shlibdeps cannot see them: libGL.so.1 for a window on X11 and libEGL.so.1 for
  # --headless; their packages bring Mesa's drivers.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
