#include "ui/ui_server.h"

#include <atomic>

namespace {
std::atomic<ui_app*> g_server_app{nullptr};
}

ui_app* ui_server_get_app(void) { return g_server_app.load(); }
void ui_server_set_app(ui_app* app) { g_server_app.store(app); }
