#pragma once

#include <vector>

#include <QListView>
#include <QString>

// The Sweep tab's read-only listing of the wavelengths a sweep visits, in the order of the span,
// each in the shortest form that reads back to the same value. The rows run left to right and
// wrap at the box's edge, like one line of wavelengths separated by blanks.
//
// A span can have a million rows. The list keeps the wavelengths as numbers and writes a row's
// text only when the row is drawn or copied: listing a span is one pass over it, and the text of
// the whole span exists only while it is copied. Copy (Ctrl+C) puts the selected rows, or all
// rows when none is selected, on the clipboard as one line with single blanks between them.
class WavelengthList : public QListView {
    Q_OBJECT

public:
    explicit WavelengthList(QWidget* parent = nullptr);
    ~WavelengthList() override;

    void setWavelengths(std::vector<double> wavelengths);
    const std::vector<double>& wavelengths() const;

    // Every row as one line: "1565.0 1564.995 1564.99".
    QString text() const;
    // The selected rows in list order as one line; all rows when none is selected.
    QString selectedText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Model;
    // Sizes the cells for the longest text of the present rows in the present font.
    void fitCells();

    Model* model_;
    int longestText_ = 1;
};
