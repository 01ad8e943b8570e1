# The Debian package "orvane", made by CPack from an installation below /usr:
#
#   cmake --preset package && cmake --build --preset package
#   cd build/package && cpack -G DEB        (scripts/package does all of it)
#
# The dependencies on shared libraries come from dpkg-shlibdeps; what the
# programs load at run time without linking it is listed here.

# The documentation every Debian package carries: the copyright file and a
# compressed changelog.
set(ORVANE_PACKAGE_DATE "Sun, 13 Dec 2026 09:00:00 +0000")
set(ORVANE_PACKAGE_MAINTAINER "Orvane developers <packaging@orvane.org>")
configure_file(debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${ORVANE_GZIP} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog > ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(orvane-package-docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orvane.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "caller ID and dialling for telephone systems and desk phones")
set(CPACK_PACKAGE_DESCRIPTION
"Orvane links the computer to the user's telephone line. Through a telephony
plug-in it talks to a PBX (the STLI protocol over TCP) or to a Tiptel desk
phone on a USB serial line, and follows the calls of the user's extension.

For every call it finds the caller in vCard folders, the desktop's address
books (Evolution Data Server), an LDAP directory or among colleagues running
Orvane on the local network, and shows a caller-ID window. It dials from
tel: and callto: links, the tray menu and D-Bus, and runs call scripts.

A demo with a simulated telephone system (orvane --demo) shows all of this
without any setup.")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries, relative to the package's root (where dpkg-shlibdeps runs).
file(RELATIVE_PATH orvane_private_library_dir / ${CMAKE_INSTALL_PREFIX}/${ORVANE_INSTALL_LIBRARY_DIR})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${orvane_private_library_dir})
# Loaded at run time: the Qt platform plug-ins (xcb for windows, offscreen
# for --headless), the Secret Service client library of the keychain, the
# interpreter of the built-in call scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0, python3")
# What users of a desktop expect to work: colleagues on the local network,
# notifications and links of the call scripts, Wayland without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, libnotify-bin, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager, evolution-data-server")

include(CPack)
