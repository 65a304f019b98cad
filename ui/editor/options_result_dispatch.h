#pragma once
// The mirror window's side of the option dialogs' result messages. A dialog opens with a context
// that names the element it edits; when it confirms it hands its record to the inbox and posts
// the token it gets as lParam (0 when cancelled). The window takes the record back by that token
// and applies it only while the context's element is still in the profile. A message carries no
// pointer, so a result posted by anything but our own dialogs finds nothing to take.
#include <cstdint>
#include <functional>
#include <map>
#include <variant>

#include "ui/dialogs/option_result_sink.h"
#include "ui/editor/editor_records.h"
#include "ui/editor/mapping_editor.h"

class OptionsResultInbox final : public OptionResultSink {
public:
    // The token to post with the matching result message; never 0.
    std::intptr_t issue(const PcNormalKeyOptions& record) override { return store(record); }
    std::intptr_t issue(const PcLockOptions& record) override { return store(record); }
    std::intptr_t issue(const PcCompassOptions& record) override { return store(record); }
    std::intptr_t issue(const PcMenuOptions& record) override { return store(record); }
    // A token whose message could not be posted.
    void withdraw(std::intptr_t token) override { records_.erase(token); }

    // Opens a dialog for the element through open(context); the context is forgotten again when
    // the dialog cannot be opened.
    bool open_dialog(const EditorElementRef& element, const std::function<bool(std::uintptr_t context)>& open);

    // True when message is one of the four result messages. lParam 0 reports the dialog's cancel
    // text; a token issued for that message's record is taken and applied to the context's
    // element when it is still there (else the result is dropped and said so); any other value
    // is dropped without a change.
    bool dispatch(PcMappingEditor& editor, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    std::size_t pending() const { return records_.size(); }
    std::size_t open_contexts() const { return contexts_.size(); }

private:
    using Record = std::variant<PcNormalKeyOptions, PcLockOptions, PcCompassOptions, PcMenuOptions>;
    std::intptr_t store(Record record);

    std::map<std::intptr_t, Record> records_;
    std::intptr_t nextToken_ = 1;
    std::map<std::uintptr_t, EditorElementRef> contexts_;
    std::uintptr_t nextContext_ = 1;
};
