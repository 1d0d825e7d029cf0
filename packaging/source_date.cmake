# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
#
# The packages carry one time for every file in them, the date of the
# changelog's newest entry, so two builds of the same sources give the same
# bytes whenever and wherever they run. LUMINAURAL_SOURCE_DATE_EPOCH is that
# time in seconds since 1970; CPack reads it from SOURCE_DATE_EPOCH, which
# the packaging step sets to it unless the environment already names one
# (as Debian's package builders do, from the same changelog).

# Seconds since 1970 for an RFC 5322 date as the changelog writes it:
# "Thu, 24 Dec 2026 12:00:00 +0000".
function(luminaural_rfc5322_epoch date out_var)
  if(NOT date MATCHES "^[A-Za-z]+, +([0-9]+) ([A-Za-z]+) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "not a changelog date: '${date}'")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  set(seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  set(offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months "${CMAKE_MATCH_2}" month)
  if(month LESS 0)
    message(FATAL_ERROR "not a month in the changelog's date: '${CMAKE_MATCH_2}'")
  endif()
  math(EXPR month "${month} + 1")
  # Days from 1970-01-01 to the date in the proleptic Gregorian calendar,
  # counting years from March so the leap day comes last.
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era_year "${year} % 400")
  math(EXPR era "${year} / 400")
  if(month GREATER 2)
    math(EXPR shifted "${month} - 3")
  else()
    math(EXPR shifted "${month} + 9")
  endif()
  math(EXPR day_of_year "(153 * ${shifted} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${era_year} * 365 + ${era_year} / 4 - ${era_year} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")
  set(${out_var} ${epoch} PARENT_SCOPE)
endfunction()

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT trailer MATCHES "  ([^ ].*)$")
  message(FATAL_ERROR "packaging/debian/changelog: no date in the first entry's trailer line")
endif()
luminaural_rfc5322_epoch("${CMAKE_MATCH_1}" LUMINAURAL_SOURCE_DATE_EPOCH)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)

# CPack includes this file when it starts, before it packs anything.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack_source_date.cmake)
luminaural_write_if_changed(${CPACK_PROJECT_CONFIG_FILE} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${LUMINAURAL_SOURCE_DATE_EPOCH})
endif()
")
