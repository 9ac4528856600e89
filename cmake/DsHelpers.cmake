# Adds every direct subfolder of the current folder that has a CMakeLists.txt. A subfolder with
# sources but without one is an error: a module must not silently drop out of the build.
function(ds_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY ${child})
      continue()
    endif()
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      file(GLOB sources ${child}/*.cpp ${child}/*.h)
      if(sources)
        message(FATAL_ERROR "${child} holds sources but no CMakeLists.txt")
      endif()
    endif()
  endforeach()
endfunction()

# Every test program of the modules without the window: the sanitizer run in CI builds only these
# (cmake --build … --target ds_core_tests) and runs them with ctest -L core.
add_custom_target(ds_core_tests)

# ds_add_test(<name> [PROGRAM] SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#             [TIMEOUT <s>])
# One test program per module; runs offscreen, without a display. PROGRAM: the test starts the
# program itself, named by DS_PROGRAM. Tests of the window (linking ds_app or ds_script, or
# starting the program) carry the label "window", all others "core".
function(ds_add_test name)
  cmake_parse_arguments(T "PROGRAM" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ds_testharness ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    DS_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DS_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  if(T_PROGRAM)
    target_compile_definitions(${name} PRIVATE DS_PROGRAM="$<TARGET_FILE:datensicherung>")
    add_dependencies(${name} datensicherung)
  endif()
  if(T_PROGRAM OR "ds_app" IN_LIST T_LIBS OR "ds_script" IN_LIST T_LIBS)
    list(APPEND T_LABELS window)
  else()
    list(APPEND T_LABELS core)
    add_dependencies(ds_core_tests ${name})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" LABELS "${T_LABELS}")
endfunction()

# Sets var to a python3 that can import module (Debian's one first), or to "" with a warning.
function(ds_find_python_with module var)
  set(found "")
  foreach(candidate /usr/bin/python3 python3)
    execute_process(COMMAND ${candidate} -c "import ${module}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
      set(found ${candidate})
      break()
    endif()
  endforeach()
  if(NOT found)
    message(WARNING "python3 with ${module} not found: tests that need it will skip")
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()
