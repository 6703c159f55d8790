# Install rules for what a user runs, and the Debian packages built from them with CPack.
#
# Two install components, one package each:
#   application  -> vorlane      vorlane-gui, vorlanectl, vorlane-board-sim, the example calibration
#                                tables, the desktop entry and icon, the man pages
#   development  -> vorlane-dev  the library, its headers and its CMake package config. Those
#                                files come from the library's own install rules, which must name
#                                COMPONENT development; this file adds none of them.
# The package dependencies of vorlane are computed by dpkg-shlibdeps from the installed programs.
include(GNUInstallDirs)

set(VL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VL_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)

# --- programs ---
set(VL_INSTALLED_PROGRAMS vorlanectl vorlane-board-sim)
if(TARGET vorlane-gui)
  list(PREPEND VL_INSTALLED_PROGRAMS vorlane-gui)
endif()
install(TARGETS ${VL_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT application)

# --- data ---
file(GLOB VL_EXAMPLE_TABLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/calibration/*.csv)
install(FILES ${VL_EXAMPLE_TABLES} DESTINATION ${CMAKE_INSTALL_DATADIR}/vorlane/calibration COMPONENT application)
install(FILES ${PROJECT_SOURCE_DIR}/docs/cli.md ${VL_PACKAGING_DIR}/README.Debian
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorlane COMPONENT application)

# --- Python module: Debian's interpreter finds it in dist-packages (import vorlanelasers) ---
if(TARGET vorlanelasers_python)
  install(TARGETS vorlanelasers_python LIBRARY DESTINATION lib/python3/dist-packages COMPONENT application)
  install(FILES ${PROJECT_SOURCE_DIR}/python/vorlanelasers.pyi DESTINATION lib/python3/dist-packages
          COMPONENT application)
endif()

# --- desktop entry and icon (freedesktop hicolor theme, drawn at build time) ---
set(VL_ICON_SIZES 16 24 32 48 64 128 256)
set(VL_ICON_DIR ${VL_PACKAGING_BINARY_DIR}/icons)
set(VL_ICON_FILES)
foreach(size IN LISTS VL_ICON_SIZES)
  list(APPEND VL_ICON_FILES ${VL_ICON_DIR}/${size}x${size}/apps/vorlane-gui.png)
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${VL_ICON_FILES}
                   COMMAND Python3::Interpreter ${VL_PACKAGING_DIR}/icon_pngs.py ${VL_ICON_DIR} ${VL_ICON_SIZES}
                   DEPENDS ${VL_PACKAGING_DIR}/icon_pngs.py ${PROJECT_SOURCE_DIR}/scripts/gen_resources.py
                   COMMENT "Drawing the menu icon")
if(TARGET vorlane-gui)
  install(FILES ${VL_PACKAGING_DIR}/vorlane-gui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT application)
  install(DIRECTORY ${VL_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT application)
endif()

# --- man pages (roff sources in packaging/man, gzipped as Debian ships them) ---
set(VL_MAN_PAGES)
foreach(page vorlanectl.1 vorlane-board-sim.1)
  add_custom_command(OUTPUT ${VL_PACKAGING_BINARY_DIR}/man/${page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${VL_PACKAGING_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${VL_PACKAGING_DIR}/man/${page} > ${VL_PACKAGING_BINARY_DIR}/man/${page}.gz
                     DEPENDS ${VL_PACKAGING_DIR}/man/${page}
                     COMMENT "Compressing man page ${page}")
  list(APPEND VL_MAN_PAGES ${VL_PACKAGING_BINARY_DIR}/man/${page}.gz)
endforeach()
install(FILES ${VL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT application)

add_custom_target(vorlane_package_files ALL DEPENDS ${VL_ICON_FILES} ${VL_MAN_PAGES})

# --- Debian packages ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlane)
set(CPACK_PACKAGE_VENDOR "Vorlane Lumetra")
set(CPACK_PACKAGE_CONTACT "Vorlane Lumetra <support@vorlane.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.vorlane.example")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<project version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_APPLICATION_PACKAGE_NAME vorlane)
set(CPACK_DEBIAN_APPLICATION_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dpkg-shlibdeps on the programs; the static library has none
set(CPACK_DEBIAN_APPLICATION_PACKAGE_CONTROL_EXTRA ${VL_PACKAGING_DIR}/postinst)
set(CPACK_COMPONENT_APPLICATION_DESCRIPTION "controller for Vorlane wavelength-tunable lasers
The desktop application vorlane-gui, the scripting command line vorlanectl and the
virtual driver board vorlane-board-sim, with example calibration tables.
Serial ports need membership of the group dialout (see README.Debian).")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME vorlane-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The library is static: nothing for dpkg-shlibdeps to read. A program built against it needs
# the headers and CMake configs of what the library's CMake package config finds.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev, qt6-serialport-dev, libspdlog-dev, libfmt-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "driver library for Vorlane wavelength-tunable lasers (development files)
The static library vorlanelasers, its headers and its CMake package config
(find_package(vorlanelasers), target vorlanelasers::vorlanelasers).")

# A package for each component that has install rules: before the library's rules name
# COMPONENT development, only vorlane is built (and scripts/check_package.sh says so).
get_cmake_property(VL_INSTALL_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL application)
if(development IN_LIST VL_INSTALL_COMPONENTS)
  list(APPEND CPACK_COMPONENTS_ALL development)
endif()
if(Unspecified IN_LIST VL_INSTALL_COMPONENTS)
  message(WARNING "Some install rules name no COMPONENT; their files are in no package "
                  "(the library's rules belong in COMPONENT development).")
endif()
include(CPack)
