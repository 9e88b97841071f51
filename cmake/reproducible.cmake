# SPDX-License-Identifier: MIT
# Two builds of one commit, in any build folder, give the same programs:
# the debugging information (from which the build id is made) names the
# build folder "build" and the source folders by their names alone.  The
# source folders are named one by one, so that no two names overlap when
# the build folder lies inside the sources, whichever order a compiler
# tries them in.  At the link too: an optimised build compiles there.
set(maps "")
foreach(dir src tests tools bench fuzz)
  list(APPEND maps -fdebug-prefix-map=${PROJECT_SOURCE_DIR}/${dir}=${dir})
endforeach()
list(APPEND maps -fdebug-prefix-map=${PROJECT_BINARY_DIR}=build)
add_compile_options(${maps})
add_link_options(${maps})
