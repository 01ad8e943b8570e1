# Helpers shared by every folder of the tree.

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
  # Tests labelled "tsan" also run under ThreadSanitizer; the target
  # orvane_tsan_tests (tests/CMakeLists.txt) builds exactly those.
  if("tsan" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ORVANE_TSAN_TESTS ${T_NAME})
  endif()
endfunction()

include(OrvaneTelephonyPlugin)
