#pragma once
// The mirror window's side of the option dialogs' result messages. A dialog that confirms hands
// its record to the inbox and posts the token it gets as lParam (0 when cancelled); the window
// takes the record back by that token and applies it to the editor. A message carries no
// pointer, so a result posted by anything but our own dialogs finds nothing to take.
#include <cstdint>
#include <map>
#include <variant>

#include "ui/editor/editor_records.h"
#include "ui/editor/mapping_editor.h"

class OptionsResultInbox {
public:
    // The token to post with the matching result message; never 0.
    std::intptr_t issue(const PcNormalKeyOptions& record) { return store(record); }
    std::intptr_t issue(const PcLockOptions& record) { return store(record); }
    std::intptr_t issue(const PcCompassOptions& record) { return store(record); }
    std::intptr_t issue(const PcMenuOptions& record) { return store(record); }

    // True when message is one of the four result messages. lParam 0 reports the dialog's cancel
    // text; a token issued for that message's record is taken and applied; any other value is
    // dropped without a change.
    bool dispatch(PcMappingEditor& editor, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    std::size_t pending() const { return records_.size(); }

private:
    using Record = std::variant<PcNormalKeyOptions, PcLockOptions, PcCompassOptions, PcMenuOptions>;
    std::intptr_t store(Record record);

    std::map<std::intptr_t, Record> records_;
    std::intptr_t nextToken_ = 1;
};
