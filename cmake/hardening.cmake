# SPDX-License-Identifier: MIT
# The hardening Debian builds its packages with: stack protector, stack
# clash protection, position-independent executables, read-only relocations
# bound at start, and the checked string and memory functions where the
# build optimises (they need it).  Sanitizer builds go without: they check
# more, and are never installed.
#
# TLMMON_HARDENED is ON when this build has them all.
option(TLMMON_HARDEN "Build with Debian's hardening flags" ON)

set(TLMMON_HARDENED OFF)
if(TLMMON_HARDEN AND NOT TLMMON_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    # -U first: a compiler that already defines it gets no redefinition.
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
    set(TLMMON_HARDENED ON)
  endif()
endif()
