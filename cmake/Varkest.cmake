# One static library per source folder: every *.cpp found there belongs to it.
function(varkest_library name)
  cmake_parse_arguments(ARG "NO_QT" "" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${name}_stub.cpp)
    file(WRITE ${stub} "// Folder without sources yet.\n")
    list(APPEND sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  if(ARG_NO_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${name} PUBLIC
    VARKEST_VERSION="${PROJECT_VERSION}"
    VARKEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VARKEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# Every <dir>/*_test.cpp is a test program of its own (or only those named by ONLY, without the
# .cpp); <dir>/support/*.cpp is linked into each.
function(varkest_tests dir)
  cmake_parse_arguments(ARG "NO_QT" "" "LIBS;ONLY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(ARG_ONLY)
    set(tests "")
    foreach(name IN LISTS ARG_ONLY)
      list(APPEND tests ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${name}.cpp)
    endforeach()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/support/*.cpp)
  foreach(test IN LISTS tests)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${test})
    string(REGEX REPLACE "\\.cpp$" "" target ${rel})
    string(REPLACE "/" "_" target ${target})
    add_executable(${target} ${test} ${support})
    if(ARG_NO_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    file(READ ${test} content)
    if(content MATCHES "common/GuiTestMain.h")
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
    endif()
    # The users' password keys of the tests go into the build folder, never into the keyring or
    # the config folder of whoever runs them: no session bus, and a config folder of their own.
    # (Set through env as the launcher: a test property takes only one variable here.)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
      "/usr/bin/env;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config;DBUS_SESSION_BUS_ADDRESS=disabled:")
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # A program that talks to the test server runs a second time against the 4.0 server
    # (tests/common/TestServer.h picks it by VARKEST_FB_SERVER).
    if(content MATCHES "common/TestServer")
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_SUFFIX " [Firebird 4.0]"
        PROPERTIES TIMEOUT 600 LABELS firebird4.0 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        ENVIRONMENT_MODIFICATION "VARKEST_FB_SERVER=set:4.0")
    endif()
  endforeach()
endfunction()
