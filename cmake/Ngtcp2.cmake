# The QUIC library as the target quorvane_ngtcp2: ngtcp2 >= 1.0 with its
# GnuTLS crypto library, and GnuTLS.
#
# The system's, when pkg-config finds one: a packaged library gets the
# system's security updates. Otherwise the static copy that
# scripts/build-ngtcp2 builds from Debian's source package (scripts/setup
# runs it), in QUORVANE_NGTCP2_ROOT. An older ngtcp2 of the system (0.x)
# is never used: its headers stay behind the copy's, and its libraries are
# not linked.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUORVANE_GNUTLS REQUIRED IMPORTED_TARGET gnutls>=3.7.2)
pkg_check_modules(QUORVANE_SYSTEM_NGTCP2 QUIET IMPORTED_TARGET libngtcp2>=1.0 libngtcp2_crypto_gnutls>=1.0)
set(QUORVANE_NGTCP2_ROOT ${PROJECT_SOURCE_DIR}/.cache/ngtcp2/install CACHE PATH
  "Where scripts/build-ngtcp2 put ngtcp2, used when the system has no ngtcp2 >= 1.0")

add_library(quorvane_ngtcp2 INTERFACE)
if(QUORVANE_SYSTEM_NGTCP2_FOUND)
  message(STATUS "QUIC: the system's ngtcp2 ${QUORVANE_SYSTEM_NGTCP2_libngtcp2_VERSION}")
  target_link_libraries(quorvane_ngtcp2 INTERFACE PkgConfig::QUORVANE_SYSTEM_NGTCP2 PkgConfig::QUORVANE_GNUTLS)
else()
  set(ngtcp2_libraries ${QUORVANE_NGTCP2_ROOT}/lib/libngtcp2_crypto_gnutls.a ${QUORVANE_NGTCP2_ROOT}/lib/libngtcp2.a)
  foreach(library IN LISTS ngtcp2_libraries)
    if(NOT EXISTS ${library})
      message(FATAL_ERROR "No ngtcp2 >= 1.0: the system has none and ${library} is missing "
        "(scripts/setup builds it with scripts/build-ngtcp2)")
    endif()
  endforeach()
  file(READ ${QUORVANE_NGTCP2_ROOT}/built-from ngtcp2_source)
  string(STRIP "${ngtcp2_source}" ngtcp2_source)
  message(STATUS "QUIC: ${ngtcp2_source}, built from Debian's source package into ${QUORVANE_NGTCP2_ROOT}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVANE_NGTCP2_ROOT}/built-from)
  target_include_directories(quorvane_ngtcp2 SYSTEM INTERFACE ${QUORVANE_NGTCP2_ROOT}/include)
  target_compile_definitions(quorvane_ngtcp2 INTERFACE NGTCP2_STATICLIB)
  target_link_libraries(quorvane_ngtcp2 INTERFACE ${ngtcp2_libraries} PkgConfig::QUORVANE_GNUTLS)
endif()
