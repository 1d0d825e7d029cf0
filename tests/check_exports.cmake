# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
# Fails unless the shared library's dynamic symbol table defines exactly the
# given exports (EXPORTS, a ;-list, by default the player's one). Run as:
# cmake -DNM=... -DLIBRARY=... [-DEXPORTS=...] -P check_exports.cmake
if(NOT DEFINED EXPORTS)
  set(EXPORTS winampDSPGetHeader2)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* +[TDBRVW] +(.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
list(SORT EXPORTS)
if(NOT exported STREQUAL EXPORTS)
  message(FATAL_ERROR "expected only ${EXPORTS}, found: ${exported}")
endif()
message(STATUS "exports: ${exported}")
