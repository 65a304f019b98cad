#pragma once
// Ending the two capture-service connections (screen and centre region) from the main thread, so
// that their threads reconnect, for instance after the adb target changed.
#include <functional>

#include "app/shared/shared_view_state.h"

// Under socketMutex, first controlSocket, then videoSocket: a valid handle is shut down in both
// directions and the shared handle set to invalid. The handle itself is not closed here: the
// receiver thread that opened it closes it once its receive fails, so no handle number the system
// has handed out again is ever closed twice. The audio connection is not touched.
void shut_down_capture_connections(SharedViewState& shared, const std::function<void(SocketHandle)>& shutdown);
