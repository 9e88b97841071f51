# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, besides the programs (their rules stand
# with their targets): the manual pages, the copyright file and the example
# files; and the programs, once installed, rid of the compiler's notes.

# Every page in docs/, compressed as Debian wants it: gzip -9, without the
# name and time of the source, so that the same page gives the same bytes.
find_program(TLMMON_GZIP gzip REQUIRED)
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
set(man_gz)
foreach(page IN LISTS man_pages)
  get_filename_component(name ${page} NAME)
  set(gz ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${gz}
                     COMMAND ${CMAKE_COMMAND} -E copy ${page} ${PROJECT_BINARY_DIR}/man/${name}
                     COMMAND ${TLMMON_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${name}
                     DEPENDS ${page} VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION share/man/man1)

# The copyright file in Debian's machine-readable form, made from LICENSE:
# its copyright line, and the licence text after it as the Expat licence
# (Debian's name for this MIT licence), every line indented by one blank
# and empty lines written as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) ...\" followed by an empty line and the licence text")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" text)
string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
string(REGEX REPLACE "\n" "\n " text "${text}")
file(WRITE ${PROJECT_BINARY_DIR}/doc/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: ${PROJECT_NAME}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${holder}\n"
     "License: Expat\n"
     " ${text}\n")
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION share/doc/tlmmon)

install(FILES
  ${PROJECT_SOURCE_DIR}/examples/tlmpac
  ${PROJECT_SOURCE_DIR}/examples/tlmlus
  ${PROJECT_SOURCE_DIR}/examples/tlmweb
  ${PROJECT_SOURCE_DIR}/examples/tlmdov
  ${PROJECT_SOURCE_DIR}/examples/pass.tlm
  DESTINATION share/doc/tlmmon/examples)

# The .comment section (the compiler's name and version) is of no use to a
# running program.  This rule comes after every program's own, so it sees
# them all among the files installed so far.
set(strip_comment [[
  foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(f MATCHES "/bin/[^/]+$")
      execute_process(COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment "$ENV{DESTDIR}${f}" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objcopy --remove-section=.comment ${f}: ${rc}")
      endif()
    endif()
  endforeach()
]])
if(CMAKE_OBJCOPY)
  string(CONFIGURE "${strip_comment}" strip_comment @ONLY)
  install(CODE "${strip_comment}")
else()
  message(STATUS "objcopy not found: installed programs keep their .comment section")
endif()
