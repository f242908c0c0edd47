# tonesplit_query_python(PREFIX COMMAND): asks the interpreter that COMMAND
# runs (scripts/python_config.py) what a build for it needs, and sets in the
# caller's scope PREFIX_<NAME> for each answer: VERSION (2.7), MAJOR (2),
# EXECUTABLE (its absolute path), INCLUDE_DIR, LIBRARY (the shared libpython,
# empty for a static interpreter), LIBRARY_DIR, EXTENSION_SUFFIX (.so on 2.7,
# .cpython-311-x86_64-linux-gnu.so on 3.11); and PREFIX_ERROR, empty when the
# command ran as an interpreter that has its headers installed.
#
# A command may carry arguments or a leading environment assignment, as
# "env PYENV_VERSION=2.7.18 python2.7" does.
include_guard(GLOBAL)
set(TONESPLIT_PYTHON_CONFIG_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/python_config.py)

function(tonesplit_query_python prefix command)
  foreach(name VERSION MAJOR EXECUTABLE INCLUDE_DIR LIBRARY LIBRARY_DIR EXTENSION_SUFFIX)
    set(${prefix}_${name} "" PARENT_SCOPE)
  endforeach()
  separate_arguments(argv UNIX_COMMAND "${command}")
  execute_process(COMMAND ${argv} ${TONESPLIT_PYTHON_CONFIG_SCRIPT}
                  OUTPUT_VARIABLE answers ERROR_VARIABLE why RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(STRIP "${why}" why)
    if(why)
      set(status "${status}: ${why}")
    endif()
    set(${prefix}_ERROR "${command} does not run as a Python interpreter (${status})" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\n" ";" answers "${answers}")
  foreach(answer IN LISTS answers)
    if(answer MATCHES "^([A-Z_]+)=(.*)$")
      set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
      set(${prefix}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endforeach()
  if(NOT EXISTS "${INCLUDE_DIR}/Python.h")
    set(${prefix}_ERROR "${EXECUTABLE} has no headers in ${INCLUDE_DIR} (install its development package)"
        PARENT_SCOPE)
  else()
    set(${prefix}_ERROR "" PARENT_SCOPE)
  endif()
endfunction()
