# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# What `cmake --install` puts on a Linux system, and the Debian package
# CPack makes of it (`cpack -G DEB` in the build tree). Only what users run:
# no test hosts, benchmarks, fuzzers or the player's library.
include(GNUInstallDirs)

# Plug-in hosts look for bundles in <prefix>/lib/<format>, without the
# multiarch part of the library folder (lilv: /usr/lib/lv2, /usr/local/lib/lv2).
set(LUMINAURAL_INSTALL_PLUGINDIR lib CACHE STRING "Folder under the prefix that holds lv2/ (and other plug-in formats)")
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/luminaural)

# Debian wants compressed manuals and changelogs, without a name or time
# stamp in the gzip header so the package is reproducible; man and gzip
# users elsewhere read them just as well.
find_program(GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(man_page ${CMAKE_BINARY_DIR}/packaging/luminaural.1.gz)
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
# The page names the version it documents, from project(VERSION).
configure_file(packaging/luminaural.1 ${CMAKE_BINARY_DIR}/packaging/luminaural.1 @ONLY)
add_custom_command(OUTPUT ${man_page} COMMAND ${GZIP} -9nc ${CMAKE_BINARY_DIR}/packaging/luminaural.1 > ${man_page}
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/luminaural.1 VERBATIM)
add_custom_command(OUTPUT ${changelog}
                   COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog > ${changelog}
                   DEPENDS packaging/debian/changelog VERBATIM)
add_custom_target(luminaural_compressed_docs ALL DEPENDS ${man_page} ${changelog})

# The changelog names the version the package carries.
file(STRINGS packaging/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^luminaural \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog must start with an entry for ${PROJECT_VERSION}")
endif()

# The DAW formats are in every build but the fuzzers'.
set(daw_formats)
if(TARGET luminaural_vst3)
  set(daw_formats luminaural_vst3 luminaural_clap luminaural_vst2)
endif()

# The shipped binaries get Debian's usual hardening: a read-only GOT, and
# the checked libc calls of optimised builds (replacing any level the
# compiler predefines).
foreach(shipped luminaural luminaural_cli_core luminaural_lv2 ${daw_formats})
  target_compile_options(${shipped} PRIVATE "$<$<CONFIG:Release>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endforeach()
foreach(shipped luminaural luminaural_lv2 ${daw_formats})
  target_link_options(${shipped} PRIVATE -Wl,-z,relro,-z,now)
endforeach()

# The copyright file: the project's licence, and the notice of each
# component the installed binaries embed.
set(copyright ${CMAKE_BINARY_DIR}/packaging/copyright)
set(embedded lv2 cli11)
if(daw_formats)
  list(APPEND embedded dpf travesty clap vst2)
endif()
luminaural_debian_copyright(${copyright} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/copyright ${embedded})

install(TARGETS luminaural RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/luminaural-filter-chain.conf ${copyright} ${changelog}
        DESTINATION ${docdir})

# Plug-in formats, one bundle each, in the folders their hosts search.
set(plugindir ${LUMINAURAL_INSTALL_PLUGINDIR})
set(plugin_mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS luminaural_lv2 LIBRARY DESTINATION ${plugindir}/lv2/luminaural.lv2 ${plugin_mode})
# The description as the build filled it in (lv2/CMakeLists.txt).
install(FILES lv2/manifest.ttl ${CMAKE_BINARY_DIR}/lv2-bundles/luminaural.lv2/luminaural.ttl
        DESTINATION ${plugindir}/lv2/luminaural.lv2)
if(daw_formats)
  install(TARGETS luminaural_vst3 LIBRARY DESTINATION ${plugindir}/vst3/${LUMINAURAL_VST3_DIR} ${plugin_mode})
  # CLAP and VST2 hosts search their folders recursively. A folder of our
  # own keeps the plug-ins out of lib/*/ itself, where the packager would
  # take them for system libraries and have the package run ldconfig.
  install(TARGETS luminaural_clap LIBRARY DESTINATION ${plugindir}/clap/Luminaural ${plugin_mode})
  install(TARGETS luminaural_vst2 LIBRARY DESTINATION ${plugindir}/vst/Luminaural ${plugin_mode})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME luminaural)
set(CPACK_PACKAGE_VENDOR "Luminaural developers")
set(CPACK_PACKAGE_CONTACT "Luminaural developers <dev@luminaural.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire, lilv-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bandwidth extender and harmonic booster for music")
# CPack indents it, and turns the empty line into Debian's paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Luminaural brightens music: it takes the high-frequency part of each
channel, replays it a fifth higher and mixes it back in, following the
level of the music. All arithmetic on samples is integer arithmetic, so
the output is the same to the bit on every machine.

This package holds the command-line renderer luminaural, which runs any
audio file libsndfile reads (or a raw 16-bit stream) through the effect;
the effect as an LV2 plug-in for hosts such as Ardour, Carla or a
PipeWire filter chain, with an example configuration that adds a
Luminaural output for everything PipeWire plays; and the effect as VST3,
CLAP and VST2 plug-ins for DAWs.")
include(CPack)
