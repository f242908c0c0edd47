# Included by the top-level CMakeLists.txt when TONESPLIT_PYTHON names a real
# interpreter. Asks it for its version, headers, library and extension suffix
# (TONESPLIT_PYTHON_<NAME>, as scripts/python_query.cmake lists them), and
# defines how modules and test programs are built for it.

include(${CMAKE_CURRENT_LIST_DIR}/python_query.cmake)
tonesplit_query_python(TONESPLIT_PYTHON "${TONESPLIT_PYTHON}")
if(TONESPLIT_PYTHON_ERROR)
  message(FATAL_ERROR "TONESPLIT_PYTHON: ${TONESPLIT_PYTHON_ERROR}")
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
