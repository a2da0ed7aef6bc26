# The transitions library is defined in app/CMakeLists.txt; folders that use it include this file to say so.
if(NOT TARGET albrava_transitions)
  message(FATAL_ERROR "albrava_transitions is defined in app/CMakeLists.txt, which must come first")
endif()
