# Screen capture and synthetic input backends (X11 with MIT-SHM and XTest, framebuffer, uinput),
# the digest and deflate stream of the screen channel, and run-time library loading.
find_package(X11 REQUIRED)
find_package(ZLIB REQUIRED)
find_library(NETTLE_LIBRARY nettle REQUIRED)

add_library(kelvane_platform_display STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/DisplayProblem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/Screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/ScreenPixelConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/ScreenX11Connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/ScreenX11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/ScreenFramebuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/Input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/InputXTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/InputUinput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/Digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/DeflateStream.cpp
)
target_link_libraries(kelvane_platform_display PRIVATE X11::X11 X11::Xext X11::Xtst X11::Xdamage ZLIB::ZLIB ${NETTLE_LIBRARY}
  PUBLIC Threads::Threads)
# Position-independent so that the remote session module (libkelvane-remote.so) can hold it: the
# server program itself links no display library.
set_target_properties(kelvane_platform_display PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Loading the program's modules and the optional compression library; separate, so that start-up
# needs no display libraries. The network announcement loads the Avahi client library the same
# way, when it is there.
find_path(KELVANE_AVAHI_INCLUDE_DIR avahi-client/publish.h REQUIRED)
add_library(kelvane_platform_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/LibraryLoader.cpp
                                           ${CMAKE_CURRENT_LIST_DIR}/linux/ServiceAnnouncementAvahi.cpp)
target_include_directories(kelvane_platform_loader PRIVATE ${KELVANE_AVAHI_INCLUDE_DIR})
target_link_libraries(kelvane_platform_loader PUBLIC kelvane_platform PRIVATE ${CMAKE_DL_LIBS})
