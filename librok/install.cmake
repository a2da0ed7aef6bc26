# install.cmake - installs librok (library, rok.h, fonts.conf) with its pkg-config and CMake package files,
# and puts fonts.conf where the library finds it in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_target_property(ROK_VERSION rok VERSION)
get_target_property(ROK_SOVERSION rok SOVERSION)
set(ROK_FONTS_CONF_DIR ${CMAKE_INSTALL_DATADIR}/librok)

# The library looks for fonts.conf beside itself (build tree), then under share/librok relative to the
# installed library, then at the build tree's copy (static test programs).
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/fonts.conf ${CMAKE_CURRENT_BINARY_DIR}/fonts.conf COPYONLY)
file(RELATIVE_PATH ROK_FONTS_CONF_REL ${CMAKE_INSTALL_FULL_LIBDIR}
     ${CMAKE_INSTALL_PREFIX}/${ROK_FONTS_CONF_DIR}/fonts.conf)
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/imaging/text_engine.cpp PROPERTIES COMPILE_DEFINITIONS
  "ROK_FONTS_CONF_REL=\"${ROK_FONTS_CONF_REL}\";ROK_BUILD_FONTS_CONF=\"${CMAKE_CURRENT_BINARY_DIR}/fonts.conf\"")

# The platform stand-ins may be a shared library of their own; it then travels with librok, which finds it
# beside itself.
install(TARGETS rok LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET rok_dialogs)
  install(TARGETS rok_dialogs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
set_target_properties(rok PROPERTIES INSTALL_RPATH "$ORIGIN")
get_target_property(ROK_PLATFORM_TYPE platform TYPE)
if(ROK_PLATFORM_TYPE STREQUAL "SHARED_LIBRARY")
  install(TARGETS platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/frame/rok.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/fonts.conf DESTINATION ${ROK_FONTS_CONF_DIR})

# Both package files locate the prefix from their own place, so `cmake --install --prefix` may move them.
file(RELATIVE_PATH ROK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH ROK_CONFIG_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/cmake/rok ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ROK_PC_TO_PREFIX "${ROK_PC_TO_PREFIX}")
string(REGEX REPLACE "/$" "" ROK_CONFIG_TO_PREFIX "${ROK_CONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/librok.pc.in ${CMAKE_CURRENT_BINARY_DIR}/librok.pc @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/rokConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/rokConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/rokConfigVersion.cmake VERSION ${ROK_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/librok.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rokConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/rokConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/rok)
