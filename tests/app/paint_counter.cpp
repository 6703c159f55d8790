/*
 * Tallies paint events per widget through an application-wide event filter, then answers queries
 * from that one table. Entries are keyed by object address and outlive their widgets, so total()
 * and summary() still include destroyed ones.
 */
#include "paint_counter.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QEvent>

namespace apptest {

// The application object must exist before the counter and outlive it.
PaintCounter::PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }

PaintCounter::~PaintCounter() { QCoreApplication::instance()->removeEventFilter(this); }

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
    // The widget check is what makes the cast below valid.
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        Entry& entry = entries_[watched];
        if (entry.paints == 0) {
            entry.widget = static_cast<QWidget*>(watched);
            entry.class_name = watched->metaObject()->className();
        }
        ++entry.paints;
    }
    // False lets the event travel on, so counting never suppresses a paint.
    return false;
}

int PaintCounter::total() const {
    int sum = 0;
    for (const auto& [object, entry] : entries_) sum += entry.paints;
    return sum;
}

int PaintCounter::of(const QWidget* widget) const {
    const auto found = entries_.find(widget);
    return found == entries_.end() ? 0 : found->second.paints;
}

int PaintCounter::within(const QWidget* root) const {
    int sum = 0;
    for (const auto& [object, entry] : entries_) {
        const QWidget* widget = entry.widget.data();
        // Destroyed widgets are skipped, as their ancestry is gone; isAncestorOf() also excludes
        // child windows.
        if (widget != nullptr && (widget == root || root->isAncestorOf(widget))) sum += entry.paints;
    }
    return sum;
}

std::string PaintCounter::summary() const {
    std::map<std::string, int> by_class;
    for (const auto& [object, entry] : entries_) by_class[entry.class_name] += entry.paints;
    std::vector<std::pair<std::string, int>> rows(by_class.begin(), by_class.end());
    // The rows arrive in name order and a stable sort keeps it for ties: A 2, B 5, C 2 gives "B x
    // 5, A x 2, C x 2".
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [name, paints] : rows) {
        if (!text.empty()) text += ", ";
        text += name + " x " + std::to_string(paints);
    }
    return text.empty() ? "nothing" : text;
}

}  // namespace apptest
