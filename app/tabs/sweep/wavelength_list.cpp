#include "tabs/sweep/wavelength_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QAbstractListModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyle>

#include <vorlanelasers/format.h>

// The rows of the list: the wavelengths as numbers, formatted when a row is asked for.
class WavelengthList::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(wavelengths.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        // Every cell is as large as the longest text: the view takes one row's size for all.
        if (role == Qt::SizeHintRole) return cell;
        if (role != Qt::DisplayRole) return {};
        return QString::fromStdString(vorlanelasers::format_number(wavelengths[static_cast<std::size_t>(index.row())]));
    }

    void replace(std::vector<double> rows) {
        beginResetModel();
        wavelengths = std::move(rows);
        endResetModel();
    }

    // The same rows again, laid out anew for another cell size.
    void refresh() {
        beginResetModel();
        endResetModel();
    }

    std::vector<double> wavelengths;
    QSize cell;
};

namespace {

// Appends the rows with single blanks between them; `take(row)` tells whether a row belongs.
template <typename Take>
QString joined(const std::vector<double>& wavelengths, std::size_t count, Take take) {
    QString text;
    // Wavelengths in nm rarely pass 10 characters; one reservation for the usual case.
    text.reserve(static_cast<qsizetype>(count * 11));
    for (std::size_t row = 0; row < wavelengths.size(); ++row) {
        if (!take(row)) continue;
        if (!text.isEmpty()) text += QLatin1Char(' ');
        const std::string number = vorlanelasers::format_number(wavelengths[row]);
        text += QLatin1StringView(number.data(), static_cast<qsizetype>(number.size()));
    }
    return text;
}

}  // namespace

WavelengthList::WavelengthList(QWidget* parent) : QListView(parent), model_(new Model(this)) {
    setModel(model_);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Every cell has the size of the longest text: laying the list out never asks for a row's text.
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    fitCells();
}

WavelengthList::~WavelengthList() = default;

void WavelengthList::setWavelengths(std::vector<double> wavelengths) {
    std::size_t longest = 1;
    for (double wavelength : wavelengths) {
        longest = std::max(longest, vorlanelasers::format_number(wavelength).size());
    }
    longestText_ = static_cast<int>(longest);
    fitCells();
    model_->replace(std::move(wavelengths));
}

const std::vector<double>& WavelengthList::wavelengths() const { return model_->wavelengths; }

QString WavelengthList::text() const {
    return joined(model_->wavelengths, model_->wavelengths.size(), [](std::size_t) { return true; });
}

QString WavelengthList::selectedText() const {
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return text();
    // Ranges may come in any order and may touch; list order is what the operator expects.
    std::vector<bool> chosen(model_->wavelengths.size(), false);
    std::size_t count = 0;
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (!chosen[static_cast<std::size_t>(row)]) ++count;
            chosen[static_cast<std::size_t>(row)] = true;
        }
    }
    return joined(model_->wavelengths, count, [&chosen](std::size_t row) { return chosen[row]; });
}

void WavelengthList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void WavelengthList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fitCells();
        model_->refresh();
    }
}

void WavelengthList::fitCells() {
    // Digits are equally wide in the usual fonts, and a point or a sign is no wider than a
    // digit; the extra character keeps a blank's room between neighbours.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QFontMetrics metrics = fontMetrics();
    const int width = metrics.horizontalAdvance(QString(longestText_ + 1, QLatin1Char('8'))) + 2 * margin;
    const int height = metrics.height() + 2 * (style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this) + 1);
    model_->cell = QSize(width, height);
    setGridSize(model_->cell);
}
