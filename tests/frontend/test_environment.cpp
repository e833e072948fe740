// Every front-end test runs without modal dialogs and, unless told otherwise, on SDL's dummy
// sound driver.
#include <cstdlib>

namespace {

struct headless_environment {
    headless_environment() {
        setenv("OSTREL64_NO_DIALOGS", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
    }
} headless_environment_instance;

}  // namespace
