# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
#
# Run by CPack after it has made the ZIP: packs the same staged files again,
# so that two builds give the same bytes. CPack stores the members in the
# order the file system lists them, which differs between machines, and the
# owner of each file; this stores them sorted by name, each with the time
# SOURCE_DATE_EPOCH names and no owner (zip -X).

find_program(ZIP_PROGRAM zip REQUIRED)
find_program(TOUCH_PROGRAM touch REQUIRED)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set for the ZIP's member times")
endif()

foreach(package ${CPACK_PACKAGE_FILES})
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  # The staged files are in a folder named as the ZIP, its top folder.
  get_filename_component(top ${package} NAME_WLE)
  get_filename_component(staging ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
  if(NOT IS_DIRECTORY ${staging}/${top})
    message(FATAL_ERROR "no staged folder ${top} in ${staging}")
  endif()
  file(GLOB_RECURSE members RELATIVE ${staging} LIST_DIRECTORIES false ${staging}/${top}/*)
  list(SORT members)
  string(REPLACE ";" "\n" listing "${members}")
  file(WRITE ${staging}/sorted-members.txt "${listing}\n")
  execute_process(COMMAND ${TOUCH_PROGRAM} -d @$ENV{SOURCE_DATE_EPOCH} ${members} WORKING_DIRECTORY ${staging}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not set the staged files' times: ${status}")
  endif()
  # A new file beside the package, renamed over it only once complete. zip
  # stores local times: UTC makes them SOURCE_DATE_EPOCH's wherever it runs.
  set(partial ${package}.partial.zip)
  file(REMOVE ${partial})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP_PROGRAM} -X -D -9 -q ${partial} -@
                  INPUT_FILE ${staging}/sorted-members.txt WORKING_DIRECTORY ${staging} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${partial})
    message(FATAL_ERROR "zip failed (${status}) packing ${package}")
  endif()
  file(RENAME ${partial} ${package})
endforeach()
