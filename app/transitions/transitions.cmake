# The transitions and the platform pieces they draw with, as one small library for the tool, tests and benchmark.
if(NOT TARGET albrava_transitions)
  rok_glob(TRANSITION_SOURCES ${PROJECT_SOURCE_DIR}/app/transitions)
  add_library(albrava_transitions STATIC ${TRANSITION_SOURCES}
    ${PROJECT_SOURCE_DIR}/platform/region.cpp
    ${PROJECT_SOURCE_DIR}/platform/stretch.cpp
    ${PROJECT_SOURCE_DIR}/platform/random.cpp)
endif()
