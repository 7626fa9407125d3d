# Debian packages made by `cpack -G DEB` (scripts/package.sh builds them in Release): one per install
# component, with versions from the project and dependencies computed from the binaries.
#   pebbletone         the program, pebbletone-render, the desktop files and their manual pages
#   libsonarithN       the shared library (soname number N), sonarith-play and sonarith-rec
#   libsonarith-dev    the headers, the pkg-config file and the CMake package
#   pebbletone-lv2     the LV2 instrument plugin (the bundle pebbletone.lv2)
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library lands in the multiarch folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pebbletone)
set(CPACK_PACKAGE_VENDOR "The Pebbletone developers")
set(CPACK_PACKAGE_CONTACT "${PT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PT_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PebbletonePackagePrefix.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE pebbletone)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A component's DEPENDS become "Depends: <its package> (= this version)".
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Library dependencies come from dpkg-shlibdeps; the library package gets a shlibs file (and the
# ldconfig trigger) so that the others depend on at least this version of it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps runs in each package's staging folder and finds libsonarith in the library
# package's, beside it; the dependency on that package comes from the component's DEPENDS.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../sonarith_runtime${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")

set(CPACK_COMPONENTS_ALL sonarith_runtime sonarith_dev)
if(PT_BUILD_APP)
  list(PREPEND CPACK_COMPONENTS_ALL pebbletone)
  list(APPEND CPACK_COMPONENTS_ALL pebbletone_lv2)
endif()

set(CPACK_DEBIAN_PEBBLETONE_PACKAGE_NAME ${PT_PACKAGE_pebbletone})
set(CPACK_DEBIAN_PEBBLETONE_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_PEBBLETONE_DEPENDS sonarith_runtime)
set(CPACK_COMPONENT_PEBBLETONE_DESCRIPTION "build sounds out of coloured blocks
Pebbletone is a desktop program that builds sounds out of coloured blocks
instead of numbers. Blocks dragged onto three canvases shape one period of
the wave, the loudness over the length of the sound and its pitch over time.
One press creates the sound, shows it and plays it; it can be saved as an
audio file (WAV, AIFF, FLAC, Ogg Vorbis and more), and projects are saved
and opened again.
.
This package also holds pebbletone-render, which creates the sound of
projects from the command line without a window.")

set(CPACK_DEBIAN_PEBBLETONE_LV2_PACKAGE_NAME ${PT_PACKAGE_pebbletone_lv2})
set(CPACK_DEBIAN_PEBBLETONE_LV2_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_PEBBLETONE_LV2_DEPENDS sonarith_runtime)
# Hosts that load LV2 plugins; the package is of no use without one.
set(CPACK_DEBIAN_PEBBLETONE_LV2_PACKAGE_ENHANCES "ardour, qtractor, carla, jalv")
set(CPACK_COMPONENT_PEBBLETONE_LV2_DESCRIPTION "Pebbletone projects as an LV2 instrument
An LV2 instrument plugin that plays the sound of a Pebbletone project at the
pitch of each MIDI note, with up to sixteen voices at once, in any host that
loads LV2 plugins (Ardour, Qtractor, Carla, jalv and others). The project is
chosen in the host's file dialog and kept in the host's session; gain,
tuning, fixed pitch, one-shot, release and polyphony are controls.")

set(CPACK_DEBIAN_SONARITH_RUNTIME_PACKAGE_NAME ${PT_PACKAGE_sonarith_runtime})
set(CPACK_DEBIAN_SONARITH_RUNTIME_PACKAGE_SECTION libs)
# CPack calls ldconfig from maintainer scripts; Debian runs it through dpkg's trigger instead, which
# the script below puts in their place once the package is built.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PebbletoneLdconfigTrigger.cmake)
set(CPACK_PT_RUNTIME_PACKAGE ${PT_PACKAGE_sonarith_runtime})
set(CPACK_COMPONENT_SONARITH_RUNTIME_DESCRIPTION "Sonarith audio library
Sonarith is a C++ audio library: audio units and processing graphs, the
system's sound output and input (PulseAudio or PipeWire, ALSA, JACK),
audio files with sample format and rate conversion (libsndfile, libsoxr)
and streaming playback of files.
.
This package holds the shared library, sonarith-play, a command-line
player of audio files, and sonarith-rec, a command-line recorder.")

set(CPACK_DEBIAN_SONARITH_DEV_PACKAGE_NAME ${PT_PACKAGE_sonarith_dev})
set(CPACK_DEBIAN_SONARITH_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_SONARITH_DEV_DEPENDS sonarith_runtime)
set(CPACK_COMPONENT_SONARITH_DEV_DESCRIPTION "Sonarith audio library - development files
Sonarith is a C++ audio library: audio units and processing graphs, the
system's sound output, audio files with format conversion and streaming
playback of files.
.
This package holds the C++20 headers, the pkg-config file (sonarith) and the
CMake package (find_package(Sonarith), target Sonarith::sonarith).")

# The development package needs the pkg-config modules that sonarith.pc requires: each module's
# Debian package is the one that owns its .pc file on this machine.
set(PT_DEV_DEPENDS)
set(PT_SONARITH_PC ${CMAKE_BINARY_DIR}/sonarith/sonarith.pc)
if(EXISTS ${PT_SONARITH_PC})
  find_package(PkgConfig REQUIRED)
  file(STRINGS ${PT_SONARITH_PC} requires REGEX "^Requires(\\.private)?:")
  list(TRANSFORM requires REPLACE "^Requires(\\.private)?:" "")
  string(REGEX REPLACE "[ \t]*[<>=]+[ \t]*[^ \t,]+" "" requires "${requires}")  # version limits
  string(REGEX REPLACE "[ \t,;]+" ";" requires "${requires}")
  foreach(module IN LISTS requires)
    if(NOT module)
      continue()
    endif()
    pkg_get_variable(pcdir ${module} pcfiledir)
    execute_process(COMMAND dpkg-query -S ${pcdir}/${module}.pc OUTPUT_VARIABLE owner
                    RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT pcdir)
      message(WARNING "No Debian package owns the pkg-config module ${module}; libsonarith-dev will not depend on it")
      continue()
    endif()
    string(REGEX REPLACE "[:,].*" "" owner "${owner}")
    list(APPEND PT_DEV_DEPENDS ${owner})
  endforeach()
  list(REMOVE_DUPLICATES PT_DEV_DEPENDS)
  list(JOIN PT_DEV_DEPENDS ", " CPACK_DEBIAN_SONARITH_DEV_PACKAGE_DEPENDS)
endif()

include(CPack)
