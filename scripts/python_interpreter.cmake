# Included by the top-level CMakeLists.txt when TONESPLIT_PYTHON names a real
# interpreter. Asks it (scripts/python_config.py) for its version, headers,
# library and extension suffix, and sets TONESPLIT_PYTHON_<NAME> for each:
# VERSION (2.7), MAJOR (2), EXECUTABLE (its absolute path), INCLUDE_DIR,
# LIBRARY (the shared libpython, empty for a static interpreter), LIBRARY_DIR,
# EXTENSION_SUFFIX (.so on 2.7, .cpython-311-x86_64-linux-gnu.so on 3.11).

# A command may carry arguments or a leading environment assignment, as
# "env PYENV_VERSION=2.7.18 python2.7" does.
separate_arguments(tonesplit_python_command UNIX_COMMAND "${TONESPLIT_PYTHON}")
execute_process(COMMAND ${tonesplit_python_command} ${CMAKE_CURRENT_LIST_DIR}/python_config.py
                OUTPUT_VARIABLE tonesplit_python_answers
                ERROR_VARIABLE tonesplit_python_error
                RESULT_VARIABLE tonesplit_python_status)
if(NOT tonesplit_python_status EQUAL 0)
  message(FATAL_ERROR "TONESPLIT_PYTHON=${TONESPLIT_PYTHON} does not run as a Python interpreter "
                      "(${tonesplit_python_status}): ${tonesplit_python_error}")
endif()
string(REPLACE "\n" ";" tonesplit_python_answers "${tonesplit_python_answers}")
foreach(answer IN LISTS tonesplit_python_answers)
  if(answer MATCHES "^([A-Z_]+)=(.*)$")
    set(TONESPLIT_PYTHON_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endif()
endforeach()
if(NOT EXISTS "${TONESPLIT_PYTHON_INCLUDE_DIR}/Python.h")
  message(FATAL_ERROR "${TONESPLIT_PYTHON_EXECUTABLE} has no headers in ${TONESPLIT_PYTHON_INCLUDE_DIR} "
                      "(install its development package)")
endif()
message(STATUS "Building for Python ${TONESPLIT_PYTHON_VERSION}: ${TONESPLIT_PYTHON_EXECUTABLE}")

# tonesplit_link_interpreter(TARGET): names an extension module as the
# interpreter's import looks for it, and links it against the interpreter's
# shared library when there is one.
function(tonesplit_link_interpreter target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "${TONESPLIT_PYTHON_EXTENSION_SUFFIX}")
  # Not a 3.x's: an extension module there takes the interpreter's symbols
  # from the process, and the distribution's python3 is a static executable
  # although it reports a shared library (a second runtime would load).
  if(TONESPLIT_PYTHON_LIBRARY AND TONESPLIT_PYTHON_MAJOR EQUAL 2)
    target_link_libraries(${target} PRIVATE ${TONESPLIT_PYTHON_LIBRARY})
    set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH ${TONESPLIT_PYTHON_LIBRARY_DIR})
  endif()
endfunction()

# tonesplit_add_extension(NAME [OUTPUT_DIR dir] SOURCES...): an extension module
# NAME with its initNAME, built against the interpreter's headers (as system
# headers: 2.7's do not compile warning-free as C++17).
function(tonesplit_add_extension name)
  cmake_parse_arguments(EXT "" "OUTPUT_DIR" "" ${ARGN})
  add_library(${name} MODULE ${EXT_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${name})
  if(EXT_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${EXT_OUTPUT_DIR})
  endif()
  target_include_directories(${name} SYSTEM PRIVATE ${TONESPLIT_PYTHON_INCLUDE_DIR})
  tonesplit_link_interpreter(${name})
endfunction()

# tonesplit_add_embedding(NAME SOURCES...): a program that embeds the
# interpreter (Py_Initialize and the rest), for the tests.
function(tonesplit_add_embedding name)
  if(NOT TONESPLIT_PYTHON_LIBRARY)
    message(FATAL_ERROR "${TONESPLIT_PYTHON_EXECUTABLE} has no shared library to embed")
  endif()
  add_executable(${name} ${ARGN})
  target_include_directories(${name} SYSTEM PRIVATE ${TONESPLIT_PYTHON_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE ${TONESPLIT_PYTHON_LIBRARY})
  set_target_properties(${name} PROPERTIES BUILD_RPATH ${TONESPLIT_PYTHON_LIBRARY_DIR})
endfunction()
