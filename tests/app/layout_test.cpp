// Nothing the operator reads is cut: with the product's style sheet (14 pt text) every label,
// field and button of every page, of the side bar and of the Advanced Settings dialog gets at
// least the room its text needs, at the scale the run was started with. ctest runs this suite
// at 100 % and at 150 % (QT_SCALE_FACTOR); the first test proves the scale took effect.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "main_window.h"
#include "side_bar/side_bar_widget.h"
#include "support/constants_gui.h"
#include "tabs/manual/manual_widget.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "tabs/sweep/sweep_widget.h"
#include "tabs/tune/tune_widget.h"
#include "vorlane_board/cycler_table.h"
#include "widget_kit/manual_slider.h"

namespace apptest {
namespace {

// The scale the suite was started with; 1 when QT_SCALE_FACTOR is not set.
double requested_scale() {
    bool ok = false;
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok ? scale : 1.0;
}

std::string describe(const QWidget* w) {
    std::string text = w->metaObject()->className();
    QString shown;
    if (const auto* label = qobject_cast<const QLabel*>(w)) shown = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) shown = button->text();
    else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) shown = edit->text();
    else if (const auto* box = qobject_cast<const QGroupBox*>(w)) shown = box->title();
    if (shown.isEmpty()) shown = w->accessibleName();
    if (!shown.isEmpty()) text += " \"" + shown.left(40).toStdString() + "\"";
    if (const QWidget* parent = w->parentWidget(); parent != nullptr && !parent->accessibleName().isEmpty())
        text += " in " + parent->accessibleName().toStdString();
    return text;
}

std::string size_text(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// Width a line edit needs to show its text whole (its example text while it is empty): the
// text's advance, the edit's own margins and the cursor, wrapped in the style's frame.
QSize line_edit_needs(const QLineEdit* edit) {
    const QString shown = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    const QFontMetrics fm = edit->fontMetrics();
    const QMargins text_margins = edit->textMargins();
    const QMargins margins = edit->contentsMargins();
    constexpr int EDIT_MARGIN = 2;  // the edit's own space left and right of the text
    constexpr int CURSOR = 1;
    const int w = fm.horizontalAdvance(shown) + 2 * EDIT_MARGIN + CURSOR + text_margins.left() +
                  text_margins.right() + margins.left() + margins.right();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const int width = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(w, fm.height()), edit).width();
    return {width, edit->minimumSizeHint().height()};
}

// The room a widget needs to show what it says whole; nothing for widgets that show no text of
// their own (sliders, text areas, plain containers) and for the inner parts of composite ones.
// The width is the text's (size hint or font metrics); the height is the style's floor for a
// control where it sets one (32 px, above a 14 pt line), else the size hint, and never less
// than a line of its font.
std::optional<QSize> needed_text_size(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (qobject_cast<const QAbstractSpinBox*>(parent) != nullptr || qobject_cast<const QComboBox*>(parent) != nullptr)
        return std::nullopt;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty()) return std::nullopt;  // images are checked on their own
        if (label->wordWrap()) return QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()));
        return label->minimumSizeHint();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return line_edit_needs(edit);
    if (const auto* bar = qobject_cast<const QTabBar*>(w)) {
        // Every tab label whole, no scroll arrows.
        return QSize(bar->sizeHint().width(), bar->minimumSizeHint().height());
    }
    if (qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QComboBox*>(w) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(w) != nullptr || qobject_cast<const QGroupBox*>(w) != nullptr ||
        qobject_cast<const QProgressBar*>(w) != nullptr) {
        return w->minimumSizeHint();
    }
    return std::nullopt;
}

// Rows of a rendering that hold ink (dark text on the light background).
int inked_rows(const QImage& image) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// A ruler number is as short as its digits allow, below what a label's size hint asks for: it
// shows whole when its rendering has as many inked rows as the same number given all the room.
bool ruler_number_whole(const manual::VL_GaugeLabel* label) {
    manual::VL_GaugeLabel roomy(label->number());
    roomy.ensurePolished();
    roomy.resize(label->width(), 3 * label->fontMetrics().height());
    const int rows = inked_rows(roomy.grab().toImage());
    return rows > 0 && inked_rows(const_cast<manual::VL_GaugeLabel*>(label)->grab().toImage()) == rows;
}

std::optional<QSize> needed_size(const QWidget* w) {
    if (const auto* number = qobject_cast<const manual::VL_GaugeLabel*>(w)) {
        if (ruler_number_whole(number)) return std::nullopt;
        return QSize(number->width(), number->fontMetrics().height());
    }
    std::optional<QSize> needs = needed_text_size(w);
    if (!needs) return needs;
    const auto* label = qobject_cast<const QLabel*>(w);
    if (label == nullptr || !label->wordWrap()) {
        const int floor = w->minimumHeight() > 0 ? w->minimumHeight() : needs->height();
        needs->setHeight(std::max(floor, w->fontMetrics().height()));
    }
    return needs;
}

bool is_scroll_viewport(const QWidget* w) {
    const QWidget* parent = w == nullptr ? nullptr : w->parentWidget();
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent);
    return area != nullptr && area->viewport() == w;
}

// Every visible widget below the top that is smaller than its content needs, or that reaches
// out of its parent (and so is cut by it); content scrolled in a scroll area is not cut.
std::vector<std::string> cut_widgets(QWidget* top) {
    QApplication::processEvents();
    std::vector<std::string> cut;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->isWindow()) continue;
        if (const std::optional<QSize> needs = needed_size(w)) {
            if (w->width() < needs->width() || w->height() < needs->height())
                cut.push_back(describe(w) + " is " + size_text(w->size()) + ", needs " + size_text(*needs));
        }
        const QWidget* parent = w->parentWidget();
        if (parent != nullptr && !is_scroll_viewport(parent) && !parent->rect().contains(w->geometry()))
            cut.push_back(describe(w) + " reaches out of " + describe(parent));
    }
    return cut;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// The main window connected to the in-process board, switched on and calibrated with a TALVEN
// table (so every tab is there), with the product's style sheet.
class Layout : public AppTest {
protected:
    void SetUp() override {
        style_sheet_ = qApp->styleSheet();
        setup_application(*qApp);
        window_ = std::make_unique<MainWindow>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        AppTest::TearDown();
        qApp->setStyleSheet(style_sheet_);
    }

    MainWidget& main() { return *window_->main_widget(); }

    void connect_and_calibrate() {
        vorlane_board::BoardConfig config;
        config.cycler_table = vorlane_board::load_cycler_table(data_file("talven_small.csv").string());
        board_ = connect_in_process(main(), config);
        run_steps(main(), {Step::TurnOn, Step::LoadTalven}, board_);
    }

    // The pages in tab order, each made current in turn.
    template <typename Check>
    void on_every_tab(Check check) {
        QTabWidget* tabs = main().tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
            SCOPED_TRACE(tabs->tabText(i).toStdString());
            check();
        }
    }

    QScrollArea* scroll_area() const { return qobject_cast<QScrollArea*>(window_->centralWidget()); }

    // Declared before the window, so the root's handlers come back after the window is gone.
    RootHandlersRestored restore_handlers_;
    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<vorlane_board::VirtualBoard> board_;

private:
    QString style_sheet_;
};

// The style sheet's window height counts as the default only: the window still goes down to
// the size that fits a 1280 x 720 screen.
TEST_F(Layout, RunsAtTheRequestedScaleWithTheDefaultAndSmallestWindowSizes) {
    EXPECT_DOUBLE_EQ(window_->devicePixelRatio(), requested_scale());
    EXPECT_EQ(window_->size(), QSize(constants_gui::WINDOW_WIDTH, constants_gui::WINDOW_HEIGHT));
    EXPECT_EQ(window_->minimumSize(), QSize(constants_gui::MIN_WINDOW_WIDTH, constants_gui::MIN_WINDOW_HEIGHT));
}

TEST_F(Layout, EveryPageAtTheDefaultSizeShowsEverythingWholeWithoutScrollBars) {
    ASSERT_NO_FATAL_FAILURE(connect_and_calibrate());
    ASSERT_EQ(main().tabs()->count(), 6);
    QScrollArea* scroll = scroll_area();
    ASSERT_NE(scroll, nullptr);
    QLabel* logo = main().side_bar()->logo();
    on_every_tab([&] {
        EXPECT_EQ(joined(cut_widgets(window_.get())), "");
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // The logo at its full size, inside the part of the window that is shown.
        EXPECT_EQ(logo->size(), logo->maximumSize());
        const QRect logo_in_view(logo->mapTo(scroll->viewport(), QPoint(0, 0)), logo->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(logo_in_view));
    });
}

// Values at the ends of their ranges give the widest texts the Set fields and Get labels show.
TEST_F(Layout, ManualControlsShowTheirWidestValuesWhole) {
    ASSERT_NO_FATAL_FAILURE(connect_and_calibrate());
    auto* manual = static_cast<ManualWidget*>(main().manual_page());
    main().tabs()->setCurrentWidget(manual);
    ASSERT_TRUE(manual->built());
    for (ManualSlider* control : manual->findChildren<ManualSlider*>()) {
        for (const double value : {control->minValue(), control->maxValue()}) {
            // As the operator types it: the slider moves and the laser's read-back fills Get.
            control->setValueEdit()->setText(QString::number(value, 'f', control->decimals()));
            Q_EMIT control->setValueEdit()->editingFinished();
            SCOPED_TRACE(control->titleLabel()->text().toStdString() + " at " + std::to_string(value));
            EXPECT_EQ(joined(cut_widgets(manual)), "");
        }
    }
}

// Smaller than the content needs, the window scrolls its content instead of squeezing it.
TEST_F(Layout, AtTheSmallestWindowTheContentScrollsAndStaysWhole) {
    ASSERT_NO_FATAL_FAILURE(connect_and_calibrate());
    window_->resize(window_->minimumSize());
    on_every_tab([&] { EXPECT_EQ(joined(cut_widgets(window_.get())), ""); });
}

TEST_F(Layout, AdvancedSettingsDialogsShowTheirRowsAndWarningWhole) {
    ASSERT_NO_FATAL_FAILURE(connect_and_calibrate());
    auto* tune = static_cast<TuneWidget*>(main().tune_page());
    auto* sweep = static_cast<SweepWidget*>(main().sweep_page());
    for (LaserSettingsDialog* dialog : {tune->settings_dialog(), sweep->settings_dialog()}) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        SCOPED_TRACE(dialog->anti_hysteresis() != nullptr ? "Tune" : "Sweep");
        EXPECT_EQ(joined(cut_widgets(dialog)), "");
        dialog->hide();
    }
}

}  // namespace
}  // namespace apptest
