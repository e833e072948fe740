// Stand-in host input until the keyboard and joystick bindings land: the ports keep their values.
#include "frontend.h"

void input_init() {}
void input_poll() {}
void input_shutdown() {}
