# pointer_demo_commit_date(DIR OUT WHY WATCH): OUT is the time, in seconds
# since 1970, of the commit that the tree in DIR is at: the stamp that
# `git archive` wrote into packaging/commit-time, else git's own record. Where
# there is none, OUT is empty and WHY says why. WATCH lists git's files that
# change when the tree moves to another commit.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/missing_packages.cmake")

function(pointer_demo_commit_date dir out why watch)
  set(date "")
  set(reason "")
  set(files "")
  file(STRINGS "${dir}/packaging/commit-time" stamp LIMIT_COUNT 1)
  if(stamp MATCHES "^[0-9]+$")
    set(date ${stamp})
  else()
    find_package(Git QUIET)
    set(result "no git")
    # git's words in the C locale, whatever the caller's; put back below.
    set(had_lc_all OFF)
    if(DEFINED ENV{LC_ALL})
      set(had_lc_all ON)
      set(lc_all "$ENV{LC_ALL}")
    endif()
    set(ENV{LC_ALL} C)
    if(Git_FOUND)
      # Root building a clone that another user owns is what git's ownership
      # check refuses; trusting this one tree is no more than building it.
      set(git "${GIT_EXECUTABLE}" -c "safe.directory=${dir}")
      execute_process(COMMAND ${git} rev-parse --show-toplevel --symbolic-full-name HEAD
                      WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE lines ERROR_VARIABLE error
                      RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    # Taken apart by hand: as a CMake list, a "[" in the path would join the
    # lines.
    string(REGEX REPLACE "\n.*" "" top "${lines}")
    set(branch "")
    string(FIND "${lines}" "\n" newline)
    if(newline GREATER -1)
      math(EXPR newline "${newline} + 1")
      string(SUBSTRING "${lines}" ${newline} -1 branch)
    endif()
    file(REAL_PATH "${dir}" real_dir)
    # A number is git's exit status; anything else says it could not run.
    if(NOT result MATCHES "^[0-9]+$")
      pointer_demo_install_command(install git)
      set(reason "git is not installed (${install}), "
                 "and the tree is no `git archive` export")
    elseif(NOT top STREQUAL real_dir)
      # Only this tree's own history: a copy inside some other repository
      # must not take that one's date.
      set(reason "the tree has no git history of its own, and no stamp from `git archive`")
    else()
      execute_process(COMMAND ${git} log -1 --format=%ct WORKING_DIRECTORY "${dir}"
                      OUTPUT_VARIABLE date ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT date MATCHES "^[0-9]+$")
        set(date "")
        set(reason "git finds no commit: ${error}")
      endif()
      # HEAD names the branch, whose own file moves on a commit; the reflog
      # and packed-refs catch what else may move it.
      foreach(ref IN ITEMS HEAD logs/HEAD packed-refs ${branch})
        execute_process(COMMAND ${git} rev-parse --path-format=absolute --git-path "${ref}"
                        WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE path
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(EXISTS "${path}")
          list(APPEND files "${path}")
        endif()
      endforeach()
    endif()
  endif()
  if(DEFINED had_lc_all)
    if(had_lc_all)
      set(ENV{LC_ALL} "${lc_all}")
    else()
      unset(ENV{LC_ALL})
    endif()
  endif()
  string(JOIN "" reason ${reason})
  set(${out} "${date}" PARENT_SCOPE)
  set(${why} "${reason}" PARENT_SCOPE)
  set(${watch} "${files}" PARENT_SCOPE)
endfunction()
