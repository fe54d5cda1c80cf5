# Shared compile settings for every target of the project.
add_library(quorvane_settings INTERFACE)
target_compile_features(quorvane_settings INTERFACE cxx_std_20)
# Headers are included by their path from the repository root, e.g.
# "models/alert_type.hpp" or "agents/common/src/app_error.hpp".
target_include_directories(quorvane_settings INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
target_compile_options(quorvane_settings INTERFACE -Wall -Wextra)
# g++ 12 pairs an Asio coroutine frame's allocation with its sized delete
# and reports a mismatch that is not there (GCC PR 109224).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quorvane_settings INTERFACE -Wno-mismatched-new-delete)
endif()
# Asio and Beast: no deprecated interfaces, no separate compilation. Only
# the standard executor model: a strand over a polymorphic executor then
# counts as one executor, not two kinds, to Beast's work guards.
target_compile_definitions(quorvane_settings INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_NO_TS_EXECUTORS)
if(QUORVANE_WERROR)
  target_compile_options(quorvane_settings INTERFACE -Werror)
endif()
# Under the sanitizers g++ 12 takes the results of awaited steps (tuples
# moved out of coroutine frames) for uninitialised; the warning points into
# library headers, so it is switched off for those builds as a whole.
if(QUORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(quorvane_settings INTERFACE -Wno-maybe-uninitialized)
endif()
# A sanitizer build is made to run the tests once: less optimisation and
# debug information (line tables are enough for the reports) build faster.
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_settings INTERFACE -O1 -g1)
endif()
if(QUORVANE_SANITIZE STREQUAL "thread")
  # g++ warns that ThreadSanitizer does not model the fences in Asio's
  # handler invocation; the handoffs they guard also go through the
  # scheduler's mutex, which it does model.
  target_compile_options(quorvane_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(quorvane_settings INTERFACE -fsanitize=thread)
elseif(QUORVANE_SANITIZE)
  target_compile_options(quorvane_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvane_settings INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVANE_FUZZ)
  # clang 14 cannot emit its function-type check for coroutines.
  target_compile_options(quorvane_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-omit-frame-pointer)
  target_link_options(quorvane_settings INTERFACE -fsanitize=address,undefined)
endif()

# quorvane_library(<name> DEPS ...): a static library of every .cpp under the
# calling folder (the executable's main.cpp excluded).
function(quorvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC quorvane_settings ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE quorvane_settings ${ARG_DEPS})
  endif()
endfunction()
