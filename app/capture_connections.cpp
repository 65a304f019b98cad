/*
 * Shuts down whichever shared sockets are still valid; the callback runs with socketMutex held and
 * so must not lock it again.
 */
#include "app/capture_connections.h"

void shut_down_capture_connections(SharedViewState& shared, const std::function<void(SocketHandle)>& shutdown) {
    std::lock_guard<std::mutex> lock(shared.socketMutex);
    for (SocketHandle* handle : {&shared.controlSocket, &shared.videoSocket, &shared.audioSocket}) {
        if (*handle == kInvalidSocketHandle) continue;
        shutdown(*handle);
        *handle = kInvalidSocketHandle;
    }
}
