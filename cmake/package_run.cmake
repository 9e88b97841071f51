# SPDX-License-Identifier: MIT
# Read by cpack as it starts: what the package takes from cpack's own
# environment.
#
# The maintainer: DEBFULLNAME and DEBEMAIL, when the configure named none
# (they were set after it).  Without one cpack stops here, with what is
# missing, before it stages a file (later, CPack would add errors of its
# own about compressing that say nothing of the cause).
#
# The time every file of the package bears: SOURCE_DATE_EPOCH, or when it
# is not set, noon (UTC) of the newest entry's day in CHANGELOG.md, the
# time its changelog entry is signed with.  So two builds of one commit
# give the same package, byte for byte.
if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "" AND NOT "$ENV{DEBFULLNAME}" STREQUAL ""
   AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
endif()
if(CPACK_DEBIAN_PACKAGE_MAINTAINER STREQUAL "")
  # Both set would have named one, above.
  if(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(missing "DEBFULLNAME is set, but DEBEMAIL is not: set it too")
  elseif(NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(missing "DEBEMAIL is set, but DEBFULLNAME is not: set it too")
  else()
    set(missing "set DEBFULLNAME and DEBEMAIL (before cpack is enough)")
  endif()
  message(FATAL_ERROR
    "The Debian package needs a maintainer, the one who builds it: ${missing}, or configure with "
    "-DTLMMON_MAINTAINER=\"Your Name <you@your.domain>\", or give cpack "
    "-D CPACK_DEBIAN_PACKAGE_MAINTAINER=\"...\".")
endif()

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  file(READ "${CPACK_TLMMON_CHANGELOG}" text)
  if(NOT text MATCHES "\n## [^ \n]+ \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)\n")
    message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: no entry (\"## <version> (<yyyy-mm-dd>)\")")
  endif()
  set(day "${CMAKE_MATCH_1}")
  execute_process(COMMAND date -u -d "${day} 12:00" +%s OUTPUT_VARIABLE epoch RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: the newest entry: no such day ${day}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
