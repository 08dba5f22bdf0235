# install.cmake - what `cmake --install` puts where, the CMake package (find_package(AVIO)) and
# the pkg-config file (avio.pc) by which programs find the installed library, and the Debian
# packages that cpack makes of the same files.
#
# Two components, two packages: Runtime ("zolt": the programs, their manual pages, the window
# module, the documents) and Development ("libavio-dev": the headers, the static libraries, the
# CMake and pkg-config files), which depends on the first, because a program built on AVIO needs
# TOVIK for its text resources and the installed window module at run time.  A user of ZOLT so
# gets no headers or static libraries.
include(CMakePackageConfigHelpers)

set(AVIO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/AVIO)
set(AVIO_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/avio)
if(TARGET avio_sdl)
  set(AVIO_HAVE_WINDOW TRUE)
else()
  set(AVIO_HAVE_WINDOW FALSE)
endif()

# The programs; TOVIK is exported too, for the builds that turn their texts into resources.
install(TARGETS zolt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(TARGETS tovik EXPORT AVIOTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT Runtime)
install(FILES README.md NOTICE LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zolt
  COMPONENT Runtime)
# (The window module, where it is built, is installed by display/CMakeLists.txt.)

# The library: avio.h and the headers it includes, nothing of the machine's or the displays'
# inside; the four static libraries, which need one another (avio -> pc <-> display -> tables).
install(FILES avio/avio.h avio/avio_screen.h avio/avio_tables.h pc/pc.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/avio COMPONENT Development)
install(TARGETS avio pc display avio_tables EXPORT AVIOTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(EXPORT AVIOTargets NAMESPACE AVIO:: DESTINATION ${AVIO_CMAKE_DIR}
  COMPONENT Development)
configure_package_config_file(cmake/AVIOConfig.cmake.in
  ${PROJECT_BINARY_DIR}/AVIOConfig.cmake
  INSTALL_DESTINATION ${AVIO_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR AVIO_MODULE_DIR)
# Static libraries are built for one architecture: the version file keeps its pointer-size check.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/AVIOConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/AVIOConfig.cmake ${PROJECT_BINARY_DIR}/AVIOConfigVersion.cmake
  DESTINATION ${AVIO_CMAKE_DIR} COMPONENT Development)

# avio.pc finds its prefix from its own folder (${pcfiledir}), so the installed tree can move.
file(RELATIVE_PATH AVIO_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" AVIO_PC_TO_PREFIX "${AVIO_PC_TO_PREFIX}")
configure_file(cmake/avio.pc.in ${PROJECT_BINARY_DIR}/avio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/avio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# The developer's guide and its example, beside the library.
install(FILES docs/your-own-program.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libavio-dev
  COMPONENT Development)
install(FILES docs/example/CMakeLists.txt docs/example/hello.cpp docs/example/HELLO.JIS
  docs/example/hello.keys
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libavio-dev/example COMPONENT Development)

# The Debian packages: `cpack --config build/release/CPackConfig.cmake` (the presets configure
# the prefix /usr, so the packages hold the paths compiled into the programs).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zolt)
set(CPACK_PACKAGE_VENDOR "The AVIO toolset's developers")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "AVIO toolset developers <maintainers@avio-toolset.invalid>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zolt)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION editors)
# What the programs and the module link, as dpkg-shlibdeps reads them on Debian 12 (SDL2 left out:
# the module loads it, and only when the window is chosen).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
  "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libpng16-16 (>= 1.6.2-1), libstdc++6 (>= 11), \
libtinfo6 (>= 6)")
# SKK's large dictionary, which the command WORD reads where skkdic installs it (GPL: read, never
# shipped); without it WORD says NODICT and the rest works as before.
if(AVIO_HAVE_WINDOW)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libsdl2-2.0-0 (>= 2.0.12), skkdic")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "skkdic")
endif()
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Japanese-text editor ZOLT and resource converter TOVIK
ZOLT is a full-screen editor for Japanese text files (JIS, UTF-8, EUC-JP
and Shift_JIS; ASCII and every character of JIS X 0208); TOVIK turns such a
file into a text-resource array for programs built on the AVIO display library.  Both run on an
emulated DOS PC with a VGA, shown in a window (with SDL2), in any terminal,
or headless.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libavio-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# libpng-dev, libncurses-dev: the CMake package looks libpng and libtinfo up (find_dependency,
# pkg-config), and static libraries link them.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "zolt (= ${PROJECT_VERSION}), libpng-dev, libncurses-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "AVIO display library for Japanese-text DOS-style programs (development)
AVIO draws ASCII, kana and the joyo kanji on a 640 x 409, 16-colour VGA
screen of an emulated DOS PC, converts romaji to kana and JIS strings, and
reads text resources made by TOVIK.  This package holds the headers, the
static libraries, a CMake package (find_package(AVIO)), avio.pc for
pkg-config, and an example program.")
include(CPack)
