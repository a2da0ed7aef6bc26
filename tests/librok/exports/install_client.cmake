# install_client.cmake - CMakeLists.txt of a client project that finds the installed librok through find_package(rok).
cmake_minimum_required(VERSION 3.25)
project(rok_install_client C)
find_package(rok 4.2 REQUIRED)
add_executable(client install_client.c)
set_property(TARGET client PROPERTY C_STANDARD 99)
target_link_libraries(client PRIVATE rok::rok)
