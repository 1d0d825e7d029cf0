# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
#
# The notices of the third-party code the binaries embed. Each component has
# one file in packaging/notices/, a paragraph of a machine-readable Debian
# copyright file with its licence text inline; a package lists the
# components its binaries hold, so dropping one is deleting its file and its
# name from those lists.

# Writes OUTPUT only when its content changes, so an unchanged notice does
# not rebuild what depends on it.
function(luminaural_write_if_changed output content)
  if(EXISTS ${output})
    file(READ ${output} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${output} "${content}")
endfunction()

function(luminaural_notice_files out_var)
  set(files)
  foreach(name ${ARGN})
    set(fragment ${PROJECT_SOURCE_DIR}/packaging/notices/${name}.dep5)
    if(NOT EXISTS ${fragment})
      message(FATAL_ERROR "no notice for ${name}: ${fragment}")
    endif()
    list(APPEND files ${fragment})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# The Debian copyright file: HEADER (the header and the project's own
# paragraph) followed by the paragraphs of the named components.
function(luminaural_debian_copyright output header)
  luminaural_notice_files(fragments ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(READ ${header} content)
  foreach(fragment ${fragments})
    file(READ ${fragment} text)
    string(APPEND content "\n${text}")
  endforeach()
  luminaural_write_if_changed(${output} "${content}")
endfunction()

# The same notices as plain text for people: each component's description,
# copyright and licence, the paragraph markup taken off. The Files field
# names where the build took the code from and is left out. Lines end in
# CR LF, for Windows.
function(luminaural_plain_notices output intro)
  luminaural_notice_files(fragments ${ARGN})
  set(rule "------------------------------------------------------------------------------")
  set(content "${intro}")
  # Semicolons would split the lines CMake iterates over.
  string(ASCII 1 semicolon)
  foreach(fragment ${fragments})
    file(READ ${fragment} text)
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(comment "")
    set(copyright "")
    set(licence "")
    set(field "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([A-Za-z-]+): *(.*)$")
        set(field ${CMAKE_MATCH_1})
        set(value "${CMAKE_MATCH_2}")
        if(field STREQUAL "Comment")
          set(comment "${value}")
        elseif(field STREQUAL "Copyright")
          set(copyright "Copyright (C) ${value}\n")
        elseif(field STREQUAL "License")
          set(licence "Licence: ${value}\n\n")
        endif()
      elseif(line MATCHES "^ (.*)$")
        set(value "${CMAKE_MATCH_1}")
        if(value STREQUAL ".")
          set(value "")
        endif()
        if(field STREQUAL "Comment")
          string(APPEND comment "\n${value}")
        elseif(field STREQUAL "Copyright")
          string(APPEND copyright "              ${value}\n")
        elseif(field STREQUAL "License")
          string(APPEND licence "${value}\n")
        endif()
      else()
        message(FATAL_ERROR "${fragment}: not a copyright paragraph line: ${line}")
      endif()
    endforeach()
    string(APPEND content "\n${rule}\n${comment}\n\n${copyright}${licence}")
  endforeach()
  string(REPLACE "${semicolon}" ";" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  luminaural_write_if_changed(${output} "${content}")
endfunction()
