# Each folder of src/ builds its own unit tests beside its library, so
# that moving a folder moves its tests:
#
#   mirstat_unit_tests(NAME SOURCES file... LINK library... [LABELS label...])
#
# makes the GoogleTest program NAME of the folder's test sources, linked
# with the libraries, and registers its tests with CTest, labelled.
function(mirstat_unit_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 unit "" "" "SOURCES;LINK;LABELS")
  if(NOT MIRSTAT_TESTS)
    return()
  endif()
  add_executable(${name} ${unit_SOURCES})
  target_link_libraries(${name} PRIVATE ${unit_LINK} GTest::gtest GTest::gtest_main)
  if(unit_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${unit_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
