// The one road to a message box. Tests and headless runs set OSTREL64_NO_DIALOGS to get the
// text on stderr instead of a modal dialog that nobody can answer.
#include <cstdio>
#include <cstdlib>

#include "frontend.h"

int ui_message_box(ALLEGRO_DISPLAY* owner, const char* title, const char* heading, const char* text,
                   const char* buttons, int flags) {
    const char* headless = std::getenv("OSTREL64_NO_DIALOGS");
    if ((headless && headless[0] && headless[0] != '0') || !al_is_system_installed()) {
        std::fprintf(stderr, "%s: %s: %s\n", title, heading, text);
        return 0;
    }
    return al_show_native_message_box(owner, title, heading, text, buttons, flags);
}

void ui_error_box(const char* text) {
    ui_message_box(nullptr, "Error", "Error", text, nullptr, ALLEGRO_MESSAGEBOX_ERROR);
}
