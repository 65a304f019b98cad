#pragma once
// Ending the three capture-service connections (screen, centre region and sound) from the main
// thread, so that their threads reconnect, for instance after the adb target changed: a connection
// made through adb's forward stays with the device it was made to, whatever the forward says now.
#include <functional>

#include "app/shared/shared_view_state.h"

// Under socketMutex, controlSocket, videoSocket, then audioSocket: a valid handle is shut down in
// both directions and the shared handle set to invalid. The handle itself is not closed here: the
// receiver thread that opened it closes it once its receive fails, so no handle number the system
// has handed out again is ever closed twice.
void shut_down_capture_connections(SharedViewState& shared, const std::function<void(SocketHandle)>& shutdown);
