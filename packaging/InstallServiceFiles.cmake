# Installs the service units and /etc/default/kelvane at install time, when the prefix is known:
# the units name the installed program, and a /usr prefix (the Debian package) puts the system unit
# in /lib/systemd/system and the defaults in /etc/default, as Debian keeps them.
# Expects KELVANE_PACKAGING_SOURCE_DIR to be set.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(KELVANE_INSTALLED_SERVER "${prefix}/bin/kelvane-server")
if(prefix STREQUAL "/usr")
  set(system_units /lib/systemd/system)
  set(defaults /etc/default)
else()
  set(system_units "${prefix}/lib/systemd/system")
  set(defaults "${prefix}/etc/default")
endif()
set(staging "${CMAKE_CURRENT_BINARY_DIR}/service-files")
configure_file("${KELVANE_PACKAGING_SOURCE_DIR}/systemd/kelvane.service.in" "${staging}/system/kelvane.service" @ONLY)
configure_file("${KELVANE_PACKAGING_SOURCE_DIR}/systemd/kelvane-user.service.in" "${staging}/user/kelvane.service"
               @ONLY)
file(INSTALL "${staging}/system/kelvane.service" DESTINATION "${system_units}" PERMISSIONS OWNER_READ OWNER_WRITE
     GROUP_READ WORLD_READ)
file(INSTALL "${staging}/user/kelvane.service" DESTINATION "${prefix}/lib/systemd/user" PERMISSIONS OWNER_READ
     OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${KELVANE_PACKAGING_SOURCE_DIR}/systemd/kelvane.default" DESTINATION "${defaults}" RENAME kelvane
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
