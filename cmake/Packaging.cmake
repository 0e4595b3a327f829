# Installation and the Debian package.
#
# Layout under the prefix (/usr in the package):
#   lib/dalora/tuvami, lib/dalora/yedekle   the two programs, side by side
#   lib/dalora/dalora-tasi, dalora-ret      the commands beside them (tools/): moving to a server, reading refusals
#   lib/dalora/dalora-installed             marks an installed program: data go to each user's data folder
#   share/dalora/asd.wav                    the ring sound, copied into the data folder on first start
#   bin/tuvami                              symbolic link to the directory program
#   bin/dalora-yedekle                      starts the backup program with the user's launch token
#   share/applications/*.desktop, share/icons/hicolor/scalable/apps/dalora.svg

set(DALORA_PROGRAM_DESTINATION lib/dalora)
set(DALORA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS tuvami yedekle RUNTIME DESTINATION ${DALORA_PROGRAM_DESTINATION})
install(FILES ${DALORA_PACKAGING_DIR}/dalora-installed DESTINATION ${DALORA_PROGRAM_DESTINATION})
install(FILES ${PROJECT_SOURCE_DIR}/src/callerid/asd.wav DESTINATION share/dalora)

# A relative link, so the package works under any prefix.
set(DALORA_LINK_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${DALORA_LINK_DIR})
file(CREATE_LINK ../${DALORA_PROGRAM_DESTINATION}/tuvami ${DALORA_LINK_DIR}/tuvami SYMBOLIC)
install(FILES ${DALORA_LINK_DIR}/tuvami DESTINATION bin)

set(DALORA_WRAPPER_TO_PROGRAM ../${DALORA_PROGRAM_DESTINATION})
configure_file(${DALORA_PACKAGING_DIR}/dalora-yedekle.in ${DALORA_LINK_DIR}/dalora-yedekle @ONLY)
install(PROGRAMS ${DALORA_LINK_DIR}/dalora-yedekle DESTINATION bin)

install(FILES ${DALORA_PACKAGING_DIR}/dalora.desktop ${DALORA_PACKAGING_DIR}/dalora-yedekle.desktop
        DESTINATION share/applications)
install(FILES ${DALORA_PACKAGING_DIR}/dalora.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${DALORA_PACKAGING_DIR}/dalora.metainfo.xml DESTINATION share/metainfo)

# Debian keeps the copyright file as it is and the changelog and manual pages compressed.
find_program(GZIP gzip REQUIRED)
set(DALORA_DOC_FILES)
foreach(doc changelog tuvami.1 yedekle.1)
  add_custom_command(
    OUTPUT ${DALORA_LINK_DIR}/${doc}.gz
    COMMAND ${GZIP} -9nc ${DALORA_PACKAGING_DIR}/${doc} > ${DALORA_LINK_DIR}/${doc}.gz
    DEPENDS ${DALORA_PACKAGING_DIR}/${doc}
    VERBATIM)
  list(APPEND DALORA_DOC_FILES ${DALORA_LINK_DIR}/${doc}.gz)
endforeach()
add_custom_target(dalora_package_docs ALL DEPENDS ${DALORA_DOC_FILES})
install(FILES ${DALORA_PACKAGING_DIR}/copyright ${DALORA_LINK_DIR}/changelog.gz DESTINATION share/doc/dalora)
install(FILES ${DALORA_LINK_DIR}/tuvami.1.gz ${DALORA_LINK_DIR}/yedekle.1.gz DESTINATION share/man/man1)
# dalora-yedekle is the same program as yedekle for its reader.
file(CREATE_LINK yedekle.1.gz ${DALORA_LINK_DIR}/dalora-yedekle.1.gz SYMBOLIC)
install(FILES ${DALORA_LINK_DIR}/dalora-yedekle.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dalora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DALORA")
set(CPACK_PACKAGE_CONTACT "DALORA <dalora@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Telefon rehberi: firma ve kişi rehberi, arayan numara tanıma, e-posta, yedekleme")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "DALORA is a Turkish desktop telephone directory for a small office: company and person "
    "directories with categories, search and spreadsheet export, caller ID with a popup and a "
    "call log, HTML e-mail through an SMTP server, and a backup program (yedekle) that keeps "
    "password-protected archives of the data.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps (the X11 platform, image format and
# Qt Multimedia plugins ship in those same packages). Loaded at run time besides: Qt's Turkish
# dialog texts, the SVG icon engine of the editor toolbars, and a font with Turkish letters.
# Recommended: a sound server for the ring, Wayland and GTK integration, X cursor themes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, libqt6svg6, fonts-dejavu-core | fonts-liberation2 | fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, qt6-wayland, qt6-qpa-plugins, libxcursor1")
include(CPack)
