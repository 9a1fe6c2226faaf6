// The UI server's application, as the rest of the toolkit sees it: NULL
// while the server does not run.  Applications created while it runs are
// registered with it (UI_EVENT_APP_CREATE) and unregistered on destroy.
#pragma once

struct ui_app;

ui_app* ui_server_get_app(void);
// Set by the server thread once its application exists, cleared when it ends.
void ui_server_set_app(ui_app* app);
