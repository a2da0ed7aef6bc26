# Small helpers shared by the folder CMakeLists files.

# rok_glob(VAR dir...): the C and C++ sources directly inside the given folders.
function(rok_glob var)
  set(out)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND out ${found})
  endforeach()
  if(NOT out)
    message(FATAL_ERROR "no sources in ${ARGN} (${CMAKE_CURRENT_SOURCE_DIR})")
  endif()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# rok_test(NAME SOURCES f... LIBS l... [LABEL unit|media|disc|gui|audio] [ENV k=v...] [TIMEOUT s])
# One GoogleTest executable, registered as one CTest test with its label.
function(rok_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  # A test may name any project header from the root, also one whose library it does not link.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ROK_SOURCE_DIR=${PROJECT_SOURCE_DIR};ROK_BINARY_DIR=${PROJECT_BINARY_DIR};QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()
