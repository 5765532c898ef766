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

#if QUENLO_FAST_PATHS
// True unless SetFastPaths(false). A load keeps the paths it started with to
// its end; decoders look at each frame.
bool FastPathsOn();
// For tests and fuzzers, between loads (not while another thread loads or
// decodes).
void SetFastPaths(bool on);
#else
constexpr bool FastPathsOn() { return false; }
inline void SetFastPaths(bool) {}
#endif
