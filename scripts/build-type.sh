# The configuration of build/, sourced by run.sh and test.sh so that each
# reuses what the other built: optimised as RelWithDebInfo is (-O2), but
# without debugging information, which takes a quarter of the compile time.
# A build to debug in is configured by hand; the packages keep their own.
# shellcheck disable=SC2034
build_type=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
