# Settings every target of ours shares: warnings are errors.
function(cos_project_target target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # GCC 12 at -O3 reports -Wrestrict inside std::string's operator+ on
    # correct code (GCC bug 105329, fixed in 13).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()

# A program of ours on ELF systems: it finds the simulated libveldran.so in
# the private library folder through its RUNPATH (rather than RPATH, so that
# LD_LIBRARY_PATH can put another libveldran.so in its place), and binds
# every driver function at start, so that a library lacking one is refused
# before the program does anything. The build tree has the install layout,
# so the one RUNPATH serves both and is never rewritten, or padded, at
# install.
function(cos_private_runpath target)
  target_link_options(${target} PRIVATE LINKER:--enable-new-dtags LINKER:-z,now)
  file(RELATIVE_PATH private_lib_from_bin /${CMAKE_INSTALL_BINDIR} /${COS_PRIVATE_LIBDIR})
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "$ORIGIN/${private_lib_from_bin}"
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()
