# What `cmake --install` puts in place on Linux, and the Debian package that
# CPack makes of it: the two programs, the desktop entry, the icon at the
# desktop's sizes (scaled at build time from one source picture), the
# AppStream metainfo, the man pages (velarin-cli's from its own --help), and
# the licence, README and changelog.
include(GNUInstallDirs)

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(data_dir ${CMAKE_BINARY_DIR}/share)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/velarin)

# Man pages, compressed as Debian ships them.
add_custom_command(
  OUTPUT ${data_dir}/velarin-cli.1.gz
  COMMAND ${HELP2MAN} --no-info --section=1 --include=${PROJECT_SOURCE_DIR}/src/velarin-cli.h2m
          --output=${data_dir}/velarin-cli.1 $<TARGET_FILE:velarin-cli>
  COMMAND ${GZIP} -9nf ${data_dir}/velarin-cli.1
  DEPENDS velarin-cli ${PROJECT_SOURCE_DIR}/src/velarin-cli.h2m
  COMMENT "Writing the velarin-cli man page from its --help")
configure_file(${PROJECT_SOURCE_DIR}/resources/man/velarin.1.in ${data_dir}/velarin.1 @ONLY)
add_custom_command(
  OUTPUT ${data_dir}/velarin.1.gz
  COMMAND ${GZIP} -9nc ${data_dir}/velarin.1 > ${data_dir}/velarin.1.gz
  DEPENDS ${data_dir}/velarin.1)
# The changelog in Debian's form, dated as the release.
set(VELARIN_MAINTAINER "the Velarin authors <velarin@velarin.invalid>")
execute_process(COMMAND date -R -u -d "${VELARIN_RELEASE_DATE} 12:00" OUTPUT_VARIABLE VELARIN_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in ${data_dir}/changelog @ONLY)
add_custom_command(
  OUTPUT ${data_dir}/changelog.gz
  COMMAND ${GZIP} -9nc ${data_dir}/changelog > ${data_dir}/changelog.gz
  DEPENDS ${data_dir}/changelog)

set(icon_sizes 16 24 32 48 64 128 256)
set(icons)
foreach(size IN LISTS icon_sizes)
  set(icon ${data_dir}/icons/${size}x${size}/velarin.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${data_dir}/icons/${size}x${size}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/scale-icon.sh ${PROJECT_SOURCE_DIR}/resources/velarin-icon.png ${size} ${icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/velarin-icon.png ${PROJECT_SOURCE_DIR}/tools/scale-icon.sh)
  list(APPEND icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

add_custom_target(velarin_install_data ALL
  DEPENDS ${data_dir}/velarin-cli.1.gz ${data_dir}/velarin.1.gz ${data_dir}/changelog.gz ${icons})

configure_file(${PROJECT_SOURCE_DIR}/resources/velarin.metainfo.xml.in
               ${data_dir}/${VELARIN_APP_ID}.metainfo.xml @ONLY)

install(TARGETS velarin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${data_dir}/velarin-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(VELARIN_BUILD_GUI)
  install(TARGETS velarin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${data_dir}/velarin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/velarin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${data_dir}/${VELARIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
# The licence goes by Debian's name for it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${data_dir}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir} RENAME copyright)

# The Debian package, made by ./package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velarin)
set(CPACK_PACKAGE_VENDOR "the Velarin authors")
set(CPACK_PACKAGE_CONTACT "${VELARIN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prepare Xbox 360 NAND-flash images for a Halvorn chip")
# CPack puts the summary first and indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velarin takes a raw NAND dump of an Xbox 360 console and one of the flash\n"
    "chip of a Halvorn device, and writes a console image laid out around the\n"
    "Halvorn chip's bad blocks: the console's bad-block remapping is undone, the\n"
    "chip's bad blocks are marked bad, file data moves to free good blocks and\n"
    "the file system's tables are rewritten. Every image is checked against both\n"
    "dumps before it is written. A small window and the velarin-cli tool, which\n"
    "also verifies images and compares two reads of a chip.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELARIN_WEB_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
include(CPack)
