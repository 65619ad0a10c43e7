# Debian's hardening, as it builds its own packages: the flags dpkg-buildflags gives for
# hardening=+all where dpkg-dev is installed (so that DEB_BUILD_OPTIONS and the other
# variables it reads are honoured), the same flags written out where it is not. Set
# QUORVANE_DPKG_BUILDFLAGS to OFF to build with the written ones.
find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(QUORVANE_DPKG_BUILDFLAGS)
  # The build type chooses the optimisation and the debug information; the source's path is
  # mapped below, for both ways alike.
  foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath $ENV{DEB_BUILD_MAINT_OPTIONS}"
              "DEB_CXXFLAGS_MAINT_STRIP=-g -O2"
              ${QUORVANE_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(hardening_${kind} UNIX_COMMAND "${flags}")
  endforeach()
else()
  set(hardening_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
  set(hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

# glibc's checked functions need the optimiser's knowledge of object sizes, and it warns
# without it; dpkg-buildflags leaves them out for noopt as well.
list(TRANSFORM hardening_CPPFLAGS REPLACE "^(-D_FORTIFY_SOURCE.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")

# Control-flow protection (IBT landing pads and shadow-stack compatibility) on x86: newer
# dpkg-buildflags give it with hardening=+all, Debian 12's does not yet.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection QUORVANE_HAVE_CF_PROTECTION)
if(QUORVANE_HAVE_CF_PROTECTION)
  list(APPEND hardening_CXXFLAGS -fcf-protection)
endif()

# The source's path stays out of the program and its debug information (and so its build
# id), so that it is the same wherever it was built; the presets' build folders are inside
# the source. A debug build keeps the paths, for the debugger to find the sources by.
list(APPEND hardening_CXXFLAGS $<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)

# PIE is the compiler's default on Debian, as dpkg-buildflags takes it to be; the package's
# test checks that the program is one.
add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
add_link_options(${hardening_LDFLAGS})
