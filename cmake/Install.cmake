# What `cmake --install` puts where (any prefix; DESTDIR is honoured), and
# the Debian package CPack makes of it:
#   bin/mksetup                   the tool
#   bin/quarvel-sign-setup        scripts/sign-setup.sh
#   share/quarvel/stub.exe        the padded stub, and zlib2.dll, which mksetup
#   share/quarvel/zlib2.dll       finds relative to itself (../share/quarvel)
#   share/man/man1/mksetup.1      the manual page
#   share/doc/quarvel/            README, the licence and the notices of what
#                                 the stub and the tool carry
# The stub and zlib2.dll are Windows programs that the win32 preset builds
# with MinGW; this (host) build takes them from QVA_STUB_DIR, by default
# dist/, where that build puts them.
# The documents go under share/doc/quarvel whatever the project is called.
set(CMAKE_INSTALL_DOCDIR share/doc/quarvel CACHE PATH "Documentation directory")
include(GNUInstallDirs)
set(QVA_STUB_DIR ${QVA_DIST_DIR} CACHE PATH "Where the installed stub.exe and zlib2.dll are taken from (the win32 preset's output)")

install(TARGETS mksetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/sign-setup.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME quarvel-sign-setup)
install(CODE "
  foreach(f stub.exe zlib2.dll)
    if(NOT EXISTS \"${QVA_STUB_DIR}/\${f}\")
      message(FATAL_ERROR \"${QVA_STUB_DIR}/\${f} is missing: build the stub first (cmake --preset win32 && cmake --build --preset win32), or point QVA_STUB_DIR at a directory holding stub.exe and zlib2.dll.\")
    endif()
  endforeach()")
install(FILES ${QVA_STUB_DIR}/stub.exe ${QVA_STUB_DIR}/zlib2.dll DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel)
install(FILES ${CMAKE_SOURCE_DIR}/docs/mksetup.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/docs/THIRD-PARTY-NOTICES.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/mksetup/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME mksetup.md)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/licenses/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses)

# The Debian package. Its run-time dependencies are what mksetup loads
# (dpkg-shlibdeps reads them off the binary); the stub and zlib2.dll are
# data for Windows and need nothing here. sign-setup.sh uses osslsigncode
# and openssl, which only signing needs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarvel-mksetup)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Quarvel maintainers <quarvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "assembles compact self-extracting setups for 32-bit Windows")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "mksetup packs files into a setup program for 32-bit Windows:
 a small installer stub with a zlib archive behind it. It also lists,
 verifies and extracts finished setups.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "osslsigncode, openssl")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
