# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# How every DAW format's module links. On Windows only system DLLs are
# imported: the GCC and C++ runtimes go inside. Elsewhere the version script
# MAP names its only exports, and plain builds insist that every symbol
# resolves (sanitizer runtimes come from the host program, so sanitized
# builds cannot). Further arguments are the module's extra flags, as its
# variant was built with them.
function(luminaural_daw_module_links target map)
  if(WIN32)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -s -Wl,--dynamicbase -Wl,--nxcompat)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    if(NOT "${ARGN} ${CMAKE_CXX_FLAGS}" MATCHES "sanitize")
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
endfunction()
