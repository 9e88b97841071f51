# SPDX-License-Identifier: MIT
# Run by cpack once the files are staged: writes the package's changelog,
# usr/share/doc/tlmmon/changelog.gz, in Debian's form from CHANGELOG.md.
#
# Each "## <version> (<yyyy-mm-dd>)" of CHANGELOG.md is an entry; its "- "
# items become "  * " items, their continuation lines follow them, indented
# to match.  Every entry is signed by the package's maintainer, who makes
# this package of it, on the day of the release.
set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
if(maintainer STREQUAL "")
  # Both set would have named one (package_run.cmake).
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

file(READ "${CPACK_TLMMON_CHANGELOG}" text)
string(FIND "${text}" "\n## " at)
if(at LESS 0)
  message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: no entry (\"## <version> (<date>)\")")
endif()
string(SUBSTRING "${text}" ${at} -1 text)

set(out "")
set(first "")
while(NOT text STREQUAL "")
  string(SUBSTRING "${text}" 1 -1 rest)
  string(FIND "${rest}" "\n## " next)
  if(next LESS 0)
    set(entry "${text}")
    set(text "")
  else()
    math(EXPR next "${next} + 1")
    string(SUBSTRING "${text}" 0 ${next} entry)
    string(SUBSTRING "${text}" ${next} -1 text)
  endif()
  if(NOT entry MATCHES "^\n## ([^ \n]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)\n(.*)$")
    string(STRIP "${entry}" entry)
    message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: an entry does not begin \"## <version> (<yyyy-mm-dd>)\": ${entry}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(day "${CMAKE_MATCH_2}")
  string(STRIP "${CMAKE_MATCH_3}" body)
  if(body STREQUAL "")
    message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: the entry for ${version} says nothing")
  endif()
  string(REGEX REPLACE "\n\n+" "\n" body "\n${body}")
  string(REPLACE "\n  " "\n    " body "${body}")
  string(REPLACE "\n- " "\n  * " body "${body}")
  if(NOT body MATCHES "^\n  \\* ")
    message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: the entry for ${version} does not begin with an item (\"- \")")
  endif()
  string(SUBSTRING "${body}" 1 -1 body)
  execute_process(COMMAND date -u -R -d "${day} 12:00" OUTPUT_VARIABLE date RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: the entry for ${version}: no such day ${day}")
  endif()
  if(first STREQUAL "")
    set(first "${version}")
  else()
    string(APPEND out "\n")
  endif()
  string(APPEND out "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n${body}\n\n -- ${maintainer}  ${date}\n")
endwhile()
if(NOT first STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_TLMMON_CHANGELOG}: the newest entry is ${first}, the package is ${CPACK_PACKAGE_VERSION}")
endif()

set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(WRITE "${doc}/changelog" "${out}")
execute_process(COMMAND "${CPACK_TLMMON_GZIP}" -9nf "${doc}/changelog" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${doc}/changelog: ${rc}")
endif()
