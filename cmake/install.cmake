# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, besides the programs (their rules stand
# with their targets): the manual pages and the example files.
install(FILES
  ${PROJECT_SOURCE_DIR}/docs/tlmmon.1
  ${PROJECT_SOURCE_DIR}/docs/tlmdef.1
  DESTINATION share/man/man1)

install(FILES
  ${PROJECT_SOURCE_DIR}/examples/tlmpac
  ${PROJECT_SOURCE_DIR}/examples/tlmlus
  ${PROJECT_SOURCE_DIR}/examples/tlmweb
  ${PROJECT_SOURCE_DIR}/examples/tlmdov
  ${PROJECT_SOURCE_DIR}/examples/pass.tlm
  DESTINATION share/doc/tlmmon/examples)
