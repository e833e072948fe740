// Paths of the MIPS images the build assembles (stand-in boot ROM, demo cartridge); empty when
// the build has none, so that the tests using them skip.
#pragma once

#ifdef OSTREL64_PIFBOOT
inline const char* const PIFBOOT = OSTREL64_PIFBOOT;
inline const char* const DEMO = OSTREL64_DEMO;
#else
inline const char* const PIFBOOT = "";
inline const char* const DEMO = "";
#endif
// The headless runner, for the tests that run it on a cartridge they write.
#ifdef OSTREL64_ROMRUN
inline const char* const ROMRUN = OSTREL64_ROMRUN;
#else
inline const char* const ROMRUN = "";
#endif
