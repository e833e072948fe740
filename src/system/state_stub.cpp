// Placeholder save-state slots until save states land: F5 and F9 do nothing.
#include <cstdint>

void state_save_slot(int32_t slot);
void state_load_slot(int32_t slot);

void state_save_slot(int32_t) {}
void state_load_slot(int32_t) {}
