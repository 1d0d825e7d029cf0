# SPDX-License-Identifier: ISC
# Copyright (C) 2026 Luminaural developers
#
# What a build tree was made from: the version, the source checkout's commit
# and, when the checkout has changes of its own, a hash of them. The 64-bit
# Windows build writes it once its DAW formats are built; the 32-bit build's
# ZIP and installer carry those formats, so its packaging checks that they
# come from the sources it is itself built from, and refuses them otherwise.
# A source folder that is no git checkout (an unpacked release) records no
# commit, and only the version is compared.
#
#   cmake -DSOURCE=DIR -DVERSION=V [-DGIT=git] -DSTAMP=FILE -P build_stamp.cmake
#       writes FILE (only when its text changes)
#   cmake -DSOURCE=DIR -DVERSION=V [-DGIT=git] -DEXPECT=FILE [-DTREE=what] -P build_stamp.cmake
#       fails, naming both, unless FILE records what DIR and V are now
# (or include() it with those variables set, as the install step does).

set(commit none)
set(changes none)
if(GIT)
  # The checkout must be SOURCE's own, not one that merely holds the folder.
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel OUTPUT_VARIABLE top RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  get_filename_component(source_real ${SOURCE} REALPATH)
  if(status EQUAL 0)
    get_filename_component(top ${top} REALPATH)
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --verify --quiet HEAD OUTPUT_VARIABLE head
                    RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(status EQUAL 0 AND top STREQUAL source_real AND head MATCHES "^[0-9a-f]+$")
    set(commit ${head})
    # Tracked files only; the build folders are ignored by git and so left
    # out. --binary keeps a changed binary file's bytes in the text.
    execute_process(COMMAND ${GIT} -C ${SOURCE} diff HEAD --binary --no-ext-diff --no-textconv OUTPUT_VARIABLE diff
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "git diff in ${SOURCE} failed (${status})")
    endif()
    if(NOT diff STREQUAL "")
      string(SHA256 changes "${diff}")
    endif()
  endif()
endif()
set(text "version ${VERSION}\ncommit ${commit}\nchanges ${changes}\n")

if(DEFINED STAMP)
  if(EXISTS ${STAMP})
    file(READ ${STAMP} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  # A new file renamed over the old one, so a reader never sees half a stamp.
  file(WRITE ${STAMP}.partial "${text}")
  file(RENAME ${STAMP}.partial ${STAMP})
elseif(DEFINED EXPECT)
  if(NOT DEFINED TREE)
    get_filename_component(TREE ${EXPECT} DIRECTORY)
  endif()
  if(NOT EXISTS ${EXPECT})
    message(FATAL_ERROR "${TREE} has no build stamp (${EXPECT}): build it first")
  endif()
  file(READ ${EXPECT} recorded)
  if(NOT recorded STREQUAL text)
    string(STRIP "${recorded}" recorded_line)
    string(STRIP "${text}" text_line)
    string(REPLACE "\n" "; " recorded_line "${recorded_line}")
    string(REPLACE "\n" "; " text_line "${text_line}")
    message(FATAL_ERROR "${TREE} was built from other sources than this build: it records\n  ${recorded_line}\n"
                        "while these sources are\n  ${text_line}\nBuild it again from these sources first.")
  endif()
else()
  message(FATAL_ERROR "build_stamp.cmake: set STAMP (to write) or EXPECT (to check)")
endif()
