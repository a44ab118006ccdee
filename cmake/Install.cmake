# What `cmake --install` puts where (any prefix; DESTDIR is honoured), and
# the Debian package CPack makes of it:
#   bin/mksetup                   the tool
#   bin/quarvel-sign-setup        scripts/sign-setup.sh
#   share/quarvel/stub.exe        the padded stub, and zlib2.dll, which mksetup
#   share/quarvel/zlib2.dll       finds relative to itself (../share/quarvel),
#   share/quarvel/qvuninst.*      and the uninstall components beside them
#   share/man/man1/*.1.gz         the manual pages of both, compressed as
#                                 Debian keeps them
#   share/doc/quarvel-mksetup/    README, the licence, the notices of what the
#                                 stub and the tool carry, and the package's
#                                 copyright (Debian's machine-readable form)
#                                 and changelog
# The stub and zlib2.dll are Windows programs that the win32 preset builds
# with MinGW; this (host) build takes them from QVA_STUB_DIR, by default
# dist/, where that build puts them.
# Every file and directory gets its mode from these rules, never from the
# umask of whoever builds: directories rwxr-xr-x, programs rwxr-xr-x, other
# files rw-r--r--. Compressed files are made with gzip -9n, which records no
# name and no time, so that two builds give the same bytes.
include(GNUInstallDirs)
set(QVA_STUB_DIR ${QVA_DIST_DIR} CACHE PATH "Where the installed stub.exe and zlib2.dll are taken from (the win32 preset's output)")
set(QVA_PACKAGE_NAME quarvel-mksetup)
set(QVA_PACKAGE_VERSION 1.0.0)
set(QVA_PACKAGE_CONTACT "Quarvel maintainers <quarvel@example.org>")
# The documents go under the package's name whatever the project is called.
set(QVA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QVA_PACKAGE_NAME})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The changelog's entry carries the date of the commit built
# (SOURCE_DATE_EPOCH), as a Debian changelog writes dates.
set(ENV{SOURCE_DATE_EPOCH} ${QVA_SOURCE_DATE_EPOCH})
string(TIMESTAMP QVA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/docs/debian/changelog.in ${CMAKE_BINARY_DIR}/package-docs/changelog @ONLY)

find_program(QVA_GZIP gzip REQUIRED)
set(QVA_GZIPPED)
foreach(source ${CMAKE_SOURCE_DIR}/docs/mksetup.1 ${CMAKE_SOURCE_DIR}/docs/quarvel-sign-setup.1
               ${CMAKE_BINARY_DIR}/package-docs/changelog)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/package-docs/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${QVA_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND QVA_GZIPPED ${copy}.gz)
endforeach()
add_custom_target(package_docs ALL DEPENDS ${QVA_GZIPPED})

install(TARGETS mksetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/sign-setup.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME quarvel-sign-setup)
install(CODE "
  foreach(f stub.exe zlib2.dll qvuninst.dll qvuninst.exe)
    if(NOT EXISTS \"${QVA_STUB_DIR}/\${f}\")
      message(FATAL_ERROR \"${QVA_STUB_DIR}/\${f} is missing: build the stub first (cmake --preset win32 && cmake --build --preset win32), or point QVA_STUB_DIR at a directory holding stub.exe and zlib2.dll.\")
    endif()
  endforeach()")
install(FILES ${QVA_STUB_DIR}/stub.exe ${QVA_STUB_DIR}/zlib2.dll ${QVA_STUB_DIR}/qvuninst.dll
              ${QVA_STUB_DIR}/qvuninst.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/quarvel)
install(FILES ${CMAKE_BINARY_DIR}/package-docs/gz/mksetup.1.gz ${CMAKE_BINARY_DIR}/package-docs/gz/quarvel-sign-setup.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
              ${CMAKE_SOURCE_DIR}/docs/THIRD-PARTY-NOTICES.md ${CMAKE_SOURCE_DIR}/docs/debian/copyright
              ${CMAKE_BINARY_DIR}/package-docs/gz/changelog.gz
        DESTINATION ${QVA_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/tools/mksetup/README.md DESTINATION ${QVA_DOC_DIR} RENAME mksetup.md)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/licenses/ DESTINATION ${QVA_DOC_DIR}/licenses
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The Debian package. Its run-time dependencies are what mksetup loads
# (dpkg-shlibdeps reads them off the binary); the stub and zlib2.dll are
# data for Windows and need nothing here. sign-setup.sh uses osslsigncode
# and openssl, which only signing needs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QVA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${QVA_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT ${QVA_PACKAGE_CONTACT})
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
