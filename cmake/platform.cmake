# What each target platform brings: its packages, its flags, and the pieces
# that stand behind the core's interfaces (QUORVEL_PLATFORM: linux or web).

if(QUORVEL_PLATFORM STREQUAL "linux")
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(GTest REQUIRED)
  find_package(tomlplusplus REQUIRED)
  find_package(CLI11 REQUIRED)
  # Asio and Beast are compiled once, in quorvel_beast (src/platform/linux/
  # beast), not again in every file that includes them: their headers then
  # only declare their non-template code. Set for every file, so that no
  # file defines inline what that library defines.
  add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
else()
  # Emscripten's C++ runtime catches nothing unless asked to; the cloud
  # client's workers are threads (a page then needs cross-origin isolation
  # for its SharedArrayBuffer).
  add_compile_options(-fexceptions -pthread)
  add_link_options(-fexceptions -pthread -sALLOW_MEMORY_GROWTH=1 -sPTHREAD_POOL_SIZE=8 -Wno-pthreads-mem-growth)
  find_package(Threads REQUIRED)
  # Debian's header-only libraries, seen through a folder of their own so
  # that no other header of the build machine's /usr/include is in reach.
  set(quorvel_web_include ${PROJECT_BINARY_DIR}/web-include)
  file(MAKE_DIRECTORY ${quorvel_web_include})
  file(CREATE_LINK /usr/include/nlohmann ${quorvel_web_include}/nlohmann SYMBOLIC)
  add_library(quorvel_nlohmann_json INTERFACE)
  target_include_directories(quorvel_nlohmann_json SYSTEM INTERFACE ${quorvel_web_include})
  add_library(nlohmann_json::nlohmann_json ALIAS quorvel_nlohmann_json)
  # Boost's header-only parts (the hall's address parsing), the same way.
  file(CREATE_LINK /usr/include/boost ${quorvel_web_include}/boost SYMBOLIC)
  add_library(quorvel_boost_headers INTERFACE)
  target_include_directories(quorvel_boost_headers SYSTEM INTERFACE ${quorvel_web_include})
  add_library(Boost::headers ALIAS quorvel_boost_headers)
  # GoogleTest from Debian's sources (googletest), built with the same
  # toolchain; it names its targets GTest::gtest and so on itself.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The platform's pieces behind the core's interfaces, linked wherever the
# core library is (static libraries may need each other both ways).
function(quorvel_link_platform_pieces)
  if(QUORVEL_PLATFORM STREQUAL "linux")
    target_link_libraries(quorvel_camera PUBLIC quorvel_camera_ffmpeg)
    target_link_libraries(quorvel_decoder PUBLIC quorvel_decoder_zxing)
    target_link_libraries(quorvel_player PUBLIC quorvel_player_ffmpeg)
    target_link_libraries(quorvel_cloud PUBLIC quorvel_cloud_linux)
    target_link_libraries(quorvel_cloud_hall PUBLIC quorvel_cloud_hall_linux)
    target_link_libraries(quorvel_cloud_hall_endpoint PUBLIC quorvel_beast)
  else()
    foreach(core quorvel_camera quorvel_decoder quorvel_player quorvel_cloud quorvel_cloud_hall)
      target_link_libraries(${core} PUBLIC quorvel_web)
    endforeach()
  endif()
endfunction()
