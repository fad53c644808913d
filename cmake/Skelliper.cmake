# Helpers shared by every folder's CMakeLists.txt.
#
#   skelliper_module(<dir> [DEPS targets...] [PKGS pkg-config modules...])
#     One static library per folder, named after its path with slashes as
#     underscores (platform/foundation -> platform_foundation), from the
#     folder's .cpp files.  Includes are written from the source root:
#     #include "platform/foundation/Value.h".
#
#   skelliper_test(<dir> [DEPS targets...] [LABELS extra...] [PROCESSORS n] [SERIAL]
#                  [SERIAL_TESTS Suite.Name...])
#     One GoogleTest binary per folder from tests/<dir>/*.cpp, registered in
#     CTest with the folder's path as its label (slashes as dashes).  Tests that
#     encode movies in real time claim several processors, so a parallel run
#     never starves their encoders into dropping what they assert on.  SERIAL
#     suites run each test with nothing else beside it; with SERIAL_TESTS only
#     the tests named there do (labelled "serial" as well), and the rest of the
#     suite runs side by side with other tests.

# Only the sources that name SKELLIPER_SOURCE_ROOT get it: an absolute path in every compile line
# would keep the compiler cache from serving one checkout's objects to another (a clean clone in CI).
function(skelliper_source_root_definition)
  foreach(src ${ARGN})
    file(STRINGS ${src} uses REGEX "SKELLIPER_SOURCE_ROOT" LIMIT_COUNT 1)
    if(uses)
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_DEFINITIONS SKELLIPER_SOURCE_ROOT="${SKELLIPER_SOURCE_ROOT}")
    endif()
  endforeach()
endfunction()

function(skelliper_module dir)
  cmake_parse_arguments(M "" "" "DEPS;PKGS" ${ARGN})
  string(REPLACE "/" "_" target ${dir})
  file(GLOB sources CONFIGURE_DEPENDS ${SKELLIPER_SOURCE_ROOT}/${dir}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${SKELLIPER_SOURCE_ROOT})
  target_link_libraries(${target} PUBLIC ${M_DEPS} Threads::Threads)
  foreach(pkg ${M_PKGS})
    string(MAKE_C_IDENTIFIER "pkg_${pkg}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(${target} PRIVATE PkgConfig::${var})
  endforeach()
  skelliper_source_root_definition(${sources})
  target_compile_definitions(${target} PRIVATE SKELLIPER_VERSION="${SKELLIPER_VERSION}")
endfunction()

# Whether `target` links `wanted`, directly or through the libraries it links.
function(skelliper_links_to target wanted out)
  set(todo ${target})
  set(seen "")
  set(${out} FALSE PARENT_SCOPE)
  while(todo)
    list(POP_FRONT todo current)
    if(current STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(NOT imported)
      get_target_property(libs ${current} LINK_LIBRARIES)
      if(libs)
        list(APPEND todo ${libs})
      endif()
    endif()
  endwhile()
endfunction()

function(skelliper_test dir)
  cmake_parse_arguments(T "SERIAL" "PROCESSORS" "DEPS;LABELS;SERIAL_TESTS" ${ARGN})
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  string(REPLACE "/" "-" label ${dir})
  set(target test-${label})
  file(GLOB sources CONFIGURE_DEPENDS ${SKELLIPER_SOURCE_ROOT}/tests/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${SKELLIPER_SOURCE_ROOT})
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(TARGET test_support)
    target_link_libraries(${target} PRIVATE test_support)
  endif()
  # Each layer the binary reaches restores its own state between tests (tests/support/layers).
  get_property(layers GLOBAL PROPERTY SKELLIPER_TEST_LAYERS)
  foreach(layer ${layers})
    get_target_property(module ${layer} SKELLIPER_LAYER_MODULE)
    skelliper_links_to(${target} ${module} reaches)
    if(reaches)
      target_link_libraries(${target} PRIVATE ${layer})
    endif()
  endforeach()
  skelliper_source_root_definition(${sources})
  if(T_SERIAL OR T_SERIAL_TESTS)
    # Tests found at ctest time do not honour RUN_SERIAL, so suites with serial tests are listed
    # from their sources at configure time (plain TEST and TEST_F only).
    gtest_add_tests(TARGET ${target} TEST_LIST found)
    set_tests_properties(${found} PROPERTIES
      LABELS "${label};${T_LABELS}" TIMEOUT 300 PROCESSORS ${T_PROCESSORS})
    if(T_SERIAL)
      set(serial ${found})
    else()
      set(serial ${T_SERIAL_TESTS})
    endif()
    foreach(name ${serial})
      if(NOT name IN_LIST found)
        message(FATAL_ERROR "${target}: no test ${name} to run alone")
      endif()
    endforeach()
    set_tests_properties(${serial} PROPERTIES
      LABELS "${label};${T_LABELS};serial" RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${label};${T_LABELS}" TIMEOUT 300 PROCESSORS ${T_PROCESSORS})
  endif()
endfunction()
