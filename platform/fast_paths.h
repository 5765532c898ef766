#pragma once
// The one switch for the speed-ups that stand beside the reference path (the
// file's blocks walked and decoded as the format describes them): the file
// read in parallel pieces and their blocks measured ahead (CPieceScan), the
// block store's arena and compaction, the direct decoders and the huge-page
// copies. A build with QUENLO_FAST_PATHS=0 (the CMake option) compiles the
// reference path alone and needs no threads to read a movie; in a normal
// build tests and fuzzers may turn the fast paths off at run time, to compare
// the two on the same movies (tests/vid/fast_paths_test.cpp).
#ifndef QUENLO_FAST_PATHS
#define QUENLO_FAST_PATHS 1
#endif
// The direct decoders need neither threads nor memory of their own, so a build
// without the other fast paths may keep them: QUENLO_DIRECT_DECODERS=1 beside
// QUENLO_FAST_PATHS=0 (the web element's build). With the fast paths built
// they are always there, on while FastPathsOn().
#if QUENLO_FAST_PATHS
#undef QUENLO_DIRECT_DECODERS
#define QUENLO_DIRECT_DECODERS 1
#elif !defined(QUENLO_DIRECT_DECODERS)
#define QUENLO_DIRECT_DECODERS 0
#endif

#if QUENLO_FAST_PATHS
// True unless SetFastPaths(false). A load keeps the paths it started with to
// its end; decoders look at each frame.
bool FastPathsOn();
// For tests and fuzzers, between loads (not while another thread loads or
// decodes).
void SetFastPaths(bool on);
inline bool DirectDecodersOn() { return FastPathsOn(); }
#else
constexpr bool FastPathsOn() { return false; }
inline void SetFastPaths(bool) { }
constexpr bool DirectDecodersOn() { return QUENLO_DIRECT_DECODERS != 0; }
#endif
