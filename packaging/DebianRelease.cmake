# The Debian package: the programs in /usr/bin, the simulated libveldran.so in
# the program's private library folder (found through the RUNPATH, never in
# the system's library folder), the GPIO driver's libveldran.so in its gpio/
# folder (picked with LD_LIBRARY_PATH; no udev rule: /dev/gpiochip* keeps the
# system's permissions), man pages, desktop entry, icon and scenarios,
# as the install rules of app/ and watch/ lay them out; the dependencies come
# from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "cos-tester developers <cos-tester@users.noreply.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${COS_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# What Debian's policy asks of every package: its copyright file and a
# changelog, compressed, in /usr/share/doc/cos-tester.
set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc})
configure_file(copyright ${doc}/copyright COPYONLY)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(changelog.in ${doc}/changelog @ONLY)
add_custom_command(OUTPUT ${doc}/changelog.gz
  COMMAND gzip -9 -n -f -k ${doc}/changelog
  DEPENDS ${doc}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${doc}/changelog.gz)
install(FILES ${doc}/copyright ${doc}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
