// Paths of the MIPS images the build assembles (stand-in boot ROM, demo cartridge, start-up
// checks cartridge, tone cartridges); empty when the build has none.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef OSTREL64_PIFBOOT
inline const char* const PIFBOOT = OSTREL64_PIFBOOT;
inline const char* const DEMO = OSTREL64_DEMO;
#else
inline const char* const PIFBOOT = "";
inline const char* const DEMO = "";
#endif
#ifdef OSTREL64_STARTUP_CHECKS
inline const char* const STARTUP_CHECKS = OSTREL64_STARTUP_CHECKS;
#else
inline const char* const STARTUP_CHECKS = "";
#endif

#ifdef OSTREL64_TONE_1520
inline const char* const TONE_1520 = OSTREL64_TONE_1520;
inline const char* const TONE_2163 = OSTREL64_TONE_2163;
#else
inline const char* const TONE_1520 = "";
inline const char* const TONE_2163 = "";
#endif

// The headless runner, for the tests that run it on a cartridge they write.
#ifdef OSTREL64_ROMRUN
inline const char* const ROMRUN = OSTREL64_ROMRUN;
#else
inline const char* const ROMRUN = "";
#endif

// Without the images a test skips visibly on a developer's machine and fails under CI=true, where
// scripts/setup has installed the MIPS binutils that make them.
#define REQUIRE_MIPS_IMAGES()                                                                   \
    do {                                                                                        \
        if (!std::filesystem::exists(PIFBOOT) || !std::filesystem::exists(DEMO)) {              \
            const char* ci = std::getenv("CI");                                                 \
            if (ci && std::strcmp(ci, "true") == 0) FAIL() << "the MIPS images were not built"; \
            GTEST_SKIP() << "the MIPS images were not built";                                   \
        }                                                                                       \
    } while (0)
