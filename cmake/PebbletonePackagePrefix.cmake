# Run by CPack before it packages: Debian packages install into /usr, so the build must have been
# configured for it (the multiarch library folder, no search path of the programs' own).
if(NOT CPACK_PT_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "This build installs into ${CPACK_PT_INSTALL_PREFIX}; configure it with "
                      "-DCMAKE_INSTALL_PREFIX=/usr to make Debian packages (scripts/package.sh does)")
endif()
