// The main window, the application set-up, the compiled-in images and the About tab.
#include <algorithm>
#include <set>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QUrl>

#include "app_rig.h"
#include "support/constants_gui.h"
#include "main_window.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/about/about_widget.h"
#include "vorlanelasers/log.h"

namespace apptest {
namespace {

TEST_F(AppTest, MainWindowHasItsDefaultSizeTitleIconAndStatusBar) {
    // Declared before the window and so destroyed after it, which puts the old log handlers back
    // once the window is gone.
    RootHandlersRestored restore;
    const std::size_t handlers_before = vorlanelasers::log::handlers().size();
    MainWindow window;
    // Counted against the number before, so handlers that were already there do not matter: with
    // one before, five are expected.
    EXPECT_EQ(vorlanelasers::log::handlers().size(), handlers_before + 4);
    // The test never calls show(), so the constructor has to do it.
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Vorlane Laser Controller");
    EXPECT_EQ(window.size(), QSize(1340, 600));
    // Resizable: down to what fits a 1280 x 720 screen, and up without limit.
    EXPECT_LE(window.minimumWidth(), 1280 - 40);
    // The two limits come to 1240 by 600 pixels, which leaves 40 of the width and 120 of the
    // height free.
    EXPECT_LE(window.minimumHeight(), 720 - 120);
    EXPECT_GT(window.maximumWidth(), 1340);
    EXPECT_GT(window.maximumHeight(), 600);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_NE(window.statusBar(), nullptr);
    // The content scrolls in a window smaller than it needs.
    auto* scroll = qobject_cast<QScrollArea*>(window.centralWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), window.main_widget());
    EXPECT_TRUE(scroll->widgetResizable());
    window.resize(window.minimumSize());
    QCoreApplication::processEvents();
    // Events were processed first, so a layout pass that forced the window larger again would show
    // up here.
    EXPECT_EQ(window.size(), window.minimumSize());
    EXPECT_EQ(tab_state(window.main_widget()->tabs()).current, "About");
}

TEST_F(AppTest, ApplicationSetUpGivesOrganisationAndStyleRules) {
    const QString old_sheet = qApp->styleSheet();
    setup_application(*qApp);
    const QString sheet = qApp->styleSheet();
    // Put back before the checks, so the application's style does not reach later tests even when
    // a rule is missing.
    qApp->setStyleSheet(old_sheet);
    EXPECT_EQ(QApplication::organizationName(), "Vorlane Lasers");
    for (const char* rule : {"width: 1340;", "height: 600;", "font-size: 14pt;", "min-height: 32px", "VL_GaugeLabel",
                             "font-size: 8pt;", "ManualSlider", "border: 1px solid rgb(95, 95, 95);",
                             "border-radius: 4px;"}) {
        // A plain substring search: a rule counts wherever it stands in the sheet, but its spacing
        // has to match exactly.
        EXPECT_TRUE(sheet.contains(rule)) << rule;
    }
}

TEST(Resources, IconHoldsSevenSquareImages) {
    QImageReader reader(":/icons/icon");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    std::set<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        // Moves to each image by its index, since one icon resource holds several.
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), image.height());
        EXPECT_TRUE(image.hasAlphaChannel());
        sizes.insert(image.width());
    }
    EXPECT_EQ(reader.imageCount(), 7);
    // Count and set together rule out duplicates: two 16-pixel images among seven would leave only
    // six sizes.
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 96, 128}));
}

TEST(Resources, LampsAndLogo) {
    for (const char* lamp : {":/images/led_red", ":/images/led_green"}) {
        EXPECT_EQ(QImage(lamp).size(), QSize(16, 16)) << lamp;
    }
    // If both lamps had the same picture, lamp_shows could not tell one state from the other.
    EXPECT_NE(QImage(":/images/led_red"), QImage(":/images/led_green"));
    const QImage logo(":/images/vorlane_logo");
    ASSERT_FALSE(logo.isNull());
    // Accepts ratios from 2.15 to 2.25; 220 by 100 pixels would give exactly 2.2. The null check
    // above also keeps the height from being zero.
    EXPECT_NEAR(double(logo.width()) / logo.height(), 2.2, 0.05);
}

TEST_F(AppTest, SideBarStartsDisconnected) {
    MainWidget main;
    SideBarWidget* bar = main.side_bar();
    // 280 pixels, or what its captions need where that is more.
    EXPECT_EQ(bar->sizeHint().width(), std::max(280, bar->minimumSizeHint().width()));
    // Maximum makes the size hint the upper limit, so extra window width goes to the tabs and not
    // to the side bar.
    EXPECT_EQ(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(bar->connection_widget()->title(), "Connection");
    EXPECT_EQ(bar->system_widget()->title(), "System");
    EXPECT_FALSE(bar->system_widget()->isEnabled());
    EXPECT_FALSE(bar->calibration_widget()->isEnabled());
    EXPECT_EQ(bar->connection_widget()->connect_button()->text(), "Connect");
    EXPECT_EQ(bar->system_widget()->toggle_button()->text(), "Turn on");
    for (QLabel* lamp : {bar->connection_widget()->lamp(), bar->system_widget()->lamp(),
                         bar->calibration_widget()->lamp()}) {
        EXPECT_TRUE(lamp_shows(lamp, ":/images/led_red"));
    }
    // 173 by 79 is a ratio of about 2.19, close to the 2.2 of the logo image.
    EXPECT_LE(bar->logo()->maximumWidth(), 173);
    EXPECT_LE(bar->logo()->maximumHeight(), 79);
    EXPECT_FALSE(bar->logo()->pixmap().isNull());
    // The Sweep page exists but is not in the tab group.
    EXPECT_EQ(main.tabs()->indexOf(main.sweep_page()), -1);
    EXPECT_EQ(main.pages().size(), 6u);
}

// One run of the port box test; extra_ports is a colon-separated list, as the environment variable
// takes it.
struct PortBoxCase {
    const char* name;
    QByteArray extra_ports;  // ports offered besides the machine's own
};

// Shows the case name in test output instead of a dump of the struct's bytes.
void PrintTo(const PortBoxCase& c, std::ostream* os) { *os << c.name; }

class PortBoxInSideBar : public AppTest, public ::testing::WithParamInterface<PortBoxCase> {};

// In the application's style (14 pt) the port list keeps its placeholder whole inside the
// 280-pixel side bar, and a long port name stays inside the side bar too.
TEST_P(PortBoxInSideBar, PlaceholderIsWholeAndTheBoxStaysInTheSideBar) {
    RootHandlersRestored restore;
    const QByteArray old_ports = qgetenv("VORLANE_EXTRA_PORTS");
    // Ports and style are both set before the window is built, because the port list is read
    // during construction.
    qputenv("VORLANE_EXTRA_PORTS", GetParam().extra_ports);
    const QString old_sheet = qApp->styleSheet();
    setup_application(*qApp);
    {
        // The inner block destroys the window before the old style sheet and port list come back,
        // so it never sees them change.
        MainWindow window;
        QCoreApplication::processEvents();
        SideBarWidget* bar = window.main_widget()->side_bar();
        QComboBox* box = bar->connection_widget()->port_list();
        // No selection makes the box show its placeholder, the text measured below.
        box->setCurrentIndex(-1);
        // Proves that the application's style has reached the box; with a smaller font the width
        // check would pass too easily.
        EXPECT_EQ(box->font().pointSize(), 14);

        // The option is filled by hand to ask the style how much room is left for text once frame
        // and arrow are taken off. That room, and not the full box width, has to hold the
        // placeholder.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        option.frame = true;
        const QRect text_area = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, box);
        EXPECT_GE(text_area.width(), box->fontMetrics().horizontalAdvance("Select address..."))
            << "box " << box->width() << " px wide";
        // This point lies just past the box's right edge, so equality is allowed: a box at 10 that
        // is 260 wide ends at 270 in a bar of 280.
        const QPoint right = box->mapTo(bar, QPoint(box->width(), 0));
        EXPECT_LE(right.x(), bar->width());
        // A long port name does not widen the side bar beyond what its captions need.
        EXPECT_LE(bar->width(), std::max(280, bar->minimumSizeHint().width()));
        // A hard limit on top of the one above: captions that need 300 pixels pass both checks,
        // captions that need 330 fail here.
        EXPECT_LT(bar->width(), 320);
    }
    qApp->setStyleSheet(old_sheet);
    qputenv("VORLANE_EXTRA_PORTS", old_ports);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, PortBoxInSideBar,
    ::testing::Values(PortBoxCase{"TwoPorts", "/dev/ttyVL1:/dev/ttyVL2"},
                      PortBoxCase{"LongPortName", "/dev/serial/by-id/usb-Vorlane_Lasers_VL-DRV-4_VB000001-if00-port0:/dev/ttyVL2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(About, LinksOpenExternallyAndPointToReservedDomain) {
    AboutWidget about;
    int links = 0;
    // The search is recursive, so labels inside the group boxes are found too.
    for (QLabel* label : about.findChildren<QLabel*>()) {
        if (!label->text().contains("<a href")) continue;
        ++links;
        EXPECT_TRUE(label->openExternalLinks()) << label->text().toStdString();
        // Takes the text between the first and second double quote, so href="X" gives X. It relies
        // on the address being the first quoted text of the label.
        const QString href = label->text().section('"', 1, 1);
        EXPECT_TRUE(QUrl(href).host().endsWith(".example")) << href.toStdString();
    }
    // Counts labels with a link, and also fails when the loop above found none to check.
    EXPECT_EQ(links, 3);
    const auto groups = about.findChildren<QGroupBox*>();
    // Has to be fatal, since the checks below index into the list.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0]->title(), "About");
    EXPECT_EQ(groups[2]->title(), "End-User License Agreement");
    auto* eula = groups[2]->findChild<QPlainTextEdit*>();
    ASSERT_NE(eula, nullptr);
    EXPECT_TRUE(eula->isReadOnly());
    EXPECT_TRUE(eula->toPlainText().startsWith("END-USER LICENSE AGREEMENT"));
}

}  // namespace
}  // namespace apptest
