// Stand-in for the per-port pak loader until the save files land: the pak keeps its image.
#include "system.h"

void save_files_load_pak(int) {}
