#pragma once
// Shows the program's message dialogs as Qt message boxes when a display is there.

namespace ds {
void InstallWidgetDialogs();
}
