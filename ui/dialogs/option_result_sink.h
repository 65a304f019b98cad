#pragma once
// Where a confirmed option dialog leaves its record. The dialog posts the token it gets as the
// result message's lParam; the receiver takes the record back by that token, once. A token whose
// message could not be posted is withdrawn, so no record waits for a message that never comes.
#include <cstdint>

#include "ui/dialogs/compass_options.h"
#include "ui/dialogs/lock_options.h"
#include "ui/dialogs/menu_options.h"
#include "ui/dialogs/normal_key_options.h"

class OptionResultSink {
public:
    virtual ~OptionResultSink() = default;
    // A token for the record, never 0.
    virtual std::intptr_t issue(const PcNormalKeyOptions& record) = 0;
    virtual std::intptr_t issue(const PcLockOptions& record) = 0;
    virtual std::intptr_t issue(const PcCompassOptions& record) = 0;
    virtual std::intptr_t issue(const PcMenuOptions& record) = 0;
    virtual void withdraw(std::intptr_t token) = 0;
};
