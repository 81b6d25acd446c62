# The root-folder file system and the registry kept in a .reg file.
target_sources(kelvane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/linux/ConfinedPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/CopyTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/FileSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/PartialUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/Sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/Registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/RegistryFileFormat.cpp
)
# SHA-256 of partial file names and of whole files (nettle, Debian's nettle-dev).
find_library(KELVANE_NETTLE_LIBRARY nettle REQUIRED)
target_link_libraries(kelvane_platform PUBLIC ${KELVANE_NETTLE_LIBRARY})
