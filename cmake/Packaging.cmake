# Install rules and the Debian package. Everything here hangs on the program target, so a
# build without the windows (or before they exist) still configures.
if(NOT TARGET quorvane-calculator)
  return()
endif()

set(QUORVANE_APP_ID example.quorvane.Calculator)
# Sizes the hicolor theme gets; each must exist under assets/icons/hicolor.
set(QUORVANE_ICON_SIZES 32 48 64 128 256)

install(TARGETS quorvane-calculator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install strips as Debian's dh_strip does: the compilers' version strings in
# .comment go too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:quorvane-calculator>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${PROJECT_SOURCE_DIR}/assets/${QUORVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/assets/${QUORVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS QUORVANE_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/hicolor/${size}x${size}/apps/${QUORVANE_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane-calculator)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane-Calculator developers <calculator@quorvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small German desk calculator")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvane.example/calculator")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The synopsis line comes from the summary above; this is the long text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desk calculator in one small fixed window with German
captions: the digits, the decimal point, the four basic operations, equals,
percent, clear and clear entry. Chains of operations are worked out from left
to right, as on a pocket calculator.")
# Runtime dependencies come from dpkg-shlibdeps on the installed binary, never by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland plugin: on a Wayland desktop without XWayland the program runs as a Wayland
# client. Only recommended, since XWayland or an X11 desktop needs none of it. Liberation Sans
# is the face the windows are drawn in; without it they fall back to DejaVu Sans, which works
# but looks different.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What dpkg-deb builds with.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The manual page and the changelog carry the release's date, taken from the metainfo's entry
# for this version, so they change only with a release and every build of it is the same.
set(metainfo ${PROJECT_SOURCE_DIR}/assets/${QUORVANE_APP_ID}.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${metainfo})
file(READ ${metainfo} metainfo_text)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT metainfo_text MATCHES "<release version=\"${version_pattern}\" date=\"([0-9]+-[0-9]+-[0-9]+)\"")
  message(FATAL_ERROR "${metainfo} has no dated release ${PROJECT_VERSION}")
endif()
set(QUORVANE_RELEASE_DATE ${CMAKE_MATCH_1})
execute_process(COMMAND date --utc --rfc-email --date ${QUORVANE_RELEASE_DATE}
                OUTPUT_VARIABLE QUORVANE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# The package is built by its upstream from its own source, so it is native: its changelog is
# changelog.gz, not changelog.Debian.gz. gzip -n leaves out the name and the time stamp.
set(docs_dir ${CMAKE_CURRENT_BINARY_DIR}/docs)
configure_file(${PROJECT_SOURCE_DIR}/assets/quorvane-calculator.1.in ${docs_dir}/quorvane-calculator.1
               @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${docs_dir}/changelog @ONLY)
set(compressed_docs)
foreach(doc IN ITEMS quorvane-calculator.1 changelog)
  add_custom_command(OUTPUT ${docs_dir}/${doc}.gz
                     COMMAND gzip -9 -n -c ${docs_dir}/${doc} > ${docs_dir}/${doc}.gz
                     DEPENDS ${docs_dir}/${doc} VERBATIM)
  list(APPEND compressed_docs ${docs_dir}/${doc}.gz)
endforeach()
add_custom_target(quorvane_docs ALL DEPENDS ${compressed_docs})
install(FILES ${docs_dir}/quorvane-calculator.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The package's times and modes, whoever builds it: set once its files are in place, and
# once it is made.
find_package(Git QUIET)
execute_process(COMMAND date --utc --date ${QUORVANE_RELEASE_DATE} +%s
                OUTPUT_VARIABLE QUORVANE_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/PackageStaging.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/PackageStaging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageArchive.cmake)

include(CPack)
