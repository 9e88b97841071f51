# SPDX-License-Identifier: MIT
# tlm_version: the header "version.h", made from the project's version, for
# every program that says which release it is.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${PROJECT_BINARY_DIR}/generated/version.h @ONLY)
add_library(tlm_version INTERFACE)
target_include_directories(tlm_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
