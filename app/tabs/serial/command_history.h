#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include <QString>

// The commands sent from the Serial Commander in this run, for recalling them with Up and
// Down. A command equal to the one sent just before it is kept once; the oldest commands are
// dropped beyond a bound. While the operator walks through the commands, the text that was
// being typed is kept and comes back after the newest command.
class CommandHistory {
public:
    static constexpr std::size_t MAX_ENTRIES = 500;

    // Records a sent command and ends any walk.
    void add(const QString& command);

    // One step towards older commands, starting from the field's text: the command to show,
    // or nothing when there is no older one. Starting a walk keeps `field_text` as the draft;
    // a field that still shows the newest command starts at the one before it.
    std::optional<QString> older(const QString& field_text);
    // One step towards newer commands: the command to show, the draft after the newest, or
    // nothing when no walk is going on.
    std::optional<QString> newer();

    std::size_t size() const { return entries_.size(); }

private:
    std::deque<QString> entries_;  // oldest first
    // Index of the command shown while walking; none while the operator types.
    std::optional<std::size_t> position_;
    QString draft_;
};
