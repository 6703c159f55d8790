#include "tabs/serial/command_history.h"

void CommandHistory::add(const QString& command) {
    position_.reset();
    draft_.clear();
    if (!entries_.empty() && entries_.back() == command) return;
    entries_.push_back(command);
    if (entries_.size() > MAX_ENTRIES) entries_.pop_front();
}

std::optional<QString> CommandHistory::older(const QString& field_text) {
    if (entries_.empty()) return std::nullopt;
    if (!position_) {
        std::size_t start = entries_.size() - 1;
        // After sending, the field still holds the command just sent: the first Up goes to
        // the one before it rather than showing the same text again.
        if (field_text == entries_.back()) {
            if (start == 0) return std::nullopt;
            --start;
        }
        draft_ = field_text;
        position_ = start;
        return entries_[start];
    }
    if (*position_ == 0) return std::nullopt;
    --*position_;
    return entries_[*position_];
}

std::optional<QString> CommandHistory::newer() {
    if (!position_) return std::nullopt;
    if (*position_ + 1 < entries_.size()) {
        ++*position_;
        return entries_[*position_];
    }
    position_.reset();
    return std::exchange(draft_, QString());
}
