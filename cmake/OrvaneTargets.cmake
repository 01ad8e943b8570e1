# Helpers shared by every folder of the tree.

# Adds each named folder (relative to the current source folder) that holds a
# CMakeLists.txt, so that the tree builds whatever parts are present.
function(orvane_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every direct child folder that holds a CMakeLists.txt, in name order.
function(orvane_add_child_directories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orvane_add_gtest(NAME <name> SOURCES <files...> LIBRARIES <targets...> [GUI] [TIMEOUT <s>] [LABELS <l...>])
# One test program, one CTest entry. The test main creates a QCoreApplication
# (a QApplication with GUI) so tests can run the event loop.
function(orvane_add_gtest)
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE OrvaneTestMainGui)
  else()
    target_link_libraries(${T_NAME} PRIVATE OrvaneTestMain)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ORVANE_BUILD_DIR=${CMAKE_BINARY_DIR};ORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
    LABELS "${T_LABELS}")
endfunction()

include(OrvaneTelephonyPlugin)
