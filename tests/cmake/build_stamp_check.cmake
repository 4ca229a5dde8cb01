# cmake/build_stamp.cmake against scratch repositories: the commit it stamps is the source
# tree's own checkout's, in full hex, and "unknown" wherever the tree is no checkout of its own.
#   cmake -DGIT=... -DSTAMP=.../build_stamp.cmake -DTEMPLATE=.../build_stamp.cpp.in -DSCRATCH=... -P build_stamp_check.cmake
# SCRATCH is made anew and removed at the end; no repository above it is looked at.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(REAL_PATH ${SCRATCH} SCRATCH)
# Git looks for a repository no higher than SCRATCH, whatever holds the build folder.
set(ENV{GIT_CEILING_DIRECTORIES} ${SCRATCH})

function(git directory)
  execute_process(COMMAND ${GIT} -C ${directory} -c user.name=tessary -c user.email=tessary@example.invalid
                          -c commit.gpgsign=false ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} in ${directory} failed:\n${output}")
  endif()
endfunction()

# A repository at `directory` with one commit; its short commit in `commit`.
function(repository directory commit)
  file(MAKE_DIRECTORY ${directory})
  git(${directory} init -q)
  file(WRITE ${directory}/CMakeLists.txt "project(any)\n")
  git(${directory} add CMakeLists.txt)
  git(${directory} commit -q -m "one commit")
  execute_process(COMMAND ${GIT} -C ${directory} rev-parse --short HEAD
    OUTPUT_VARIABLE short OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${commit} ${short} PARENT_SCOPE)
endfunction()

repository(${SCRATCH}/own own_commit)
repository(${SCRATCH}/outer outer_commit)
file(MAKE_DIRECTORY ${SCRATCH}/outer/tessary-0.1.0 ${SCRATCH}/plain)
file(CREATE_LINK ${SCRATCH}/own ${SCRATCH}/linked SYMBOLIC)
if(NOT own_commit MATCHES "^[0-9a-f]+$" OR NOT outer_commit MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "the scratch repositories have no commit: '${own_commit}' '${outer_commit}'")
endif()

# source directory | the commit stamped
set(cases
  "own|${own_commit}"
  "linked|${own_commit}"
  "outer/tessary-0.1.0|unknown"
  "plain|unknown"
)
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 source)
  list(GET parts 1 expected)
  set(output ${SCRATCH}/stamp.cpp)
  file(REMOVE ${output})
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SCRATCH}/${source} -DTEMPLATE=${TEMPLATE} -DOUTPUT=${output}
                          -DVERSION=0.1.0 -DIDENTIFIER=com.example.check -DGIT=${GIT} -P ${STAMP}
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR NOT EXISTS ${output})
    string(APPEND failures "${source}: the stamp failed (status ${status}): ${said}\n")
    continue()
  endif()
  file(READ ${output} stamped)
  if(NOT stamped MATCHES "commit\\(\\) { return \"([^\"]*)\"; }")
    string(APPEND failures "${source}: no commit in the stamp:\n${stamped}\n")
  elseif(NOT CMAKE_MATCH_1 STREQUAL expected)
    string(APPEND failures "${source}: stamped '${CMAKE_MATCH_1}', expected '${expected}'\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
