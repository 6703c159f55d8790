/*
 * Builds a static page in one pass of the constructor: a product sentence with links, the version,
 * a library group and the licence text, stacked in a column. The two helpers supply the clickable
 * labels and the text read from the Qt resources. Nothing is refreshed afterwards, and the Qt
 * parents own the child widgets.
 */
#include "tabs/about/about_widget.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "vorlanelasers/version.h"

namespace {

QLabel* link_label(const QString& text, const QString& url, QWidget* parent) {
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2F" inside url would have its "%2" replaced by the text. Only the text is
    // escaped; url goes in as written.
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url, text.toHtmlEscaped()), parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The label opens the link itself, so no slot for linkActivated is needed.
    label->setOpenExternalLinks(true);
    return label;
}

QString licence_text() {
    QFile file(QStringLiteral(":/text/eula"));
    // If the resource cannot be opened, the result is an empty string and the page is still built,
    // with an empty licence box.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

AboutWidget::AboutWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* about = new QGroupBox("About", this);
    auto* about_row = new QHBoxLayout(about);
    about_row->setAlignment(Qt::AlignLeft);
    about_row->addWidget(new QLabel("Vorlane Laser Controller provides a GUI for controlling", about));
    about_row->addWidget(link_label("Vorlane KORRIN", KORRIN_URL, about));
    about_row->addWidget(new QLabel("and", about));
    about_row->addWidget(link_label("Vorlane TALVEN", TALVEN_URL, about));
    about_row->addWidget(new QLabel("lasers", about));

    // The program, its tools and the library carry one version number, the project's.
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QString::fromStdString(vorlanelasers::version())), this);
    version->setObjectName(QStringLiteral("about_version"));

    auto* library = new QGroupBox("vorlanelasers driver library", this);
    auto* library_row = new QHBoxLayout(library);
    library_row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* sentence = new QLabel(
        "The source code of the core driver library vorlanelasers is publicly available on our code-hosting service:",
        library);
    sentence->setWordWrap(true);
    library_row->addWidget(sentence, 1);
    library_row->addWidget(link_label(REPOSITORY_URL, REPOSITORY_URL, library));

    auto* eula = new QGroupBox("End-User License Agreement", this);
    auto* eula_layout = new QVBoxLayout(eula);
    auto* text = new QPlainTextEdit(eula);
    text->setReadOnly(true);
    text->setPlainText(licence_text());
    // The licence scrolls in whatever height the page has left, at least a few lines; it asks
    // for no more, so it never makes the window scroll.
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // The Ignored policy disregards the size hint, so this minimum is what keeps the box from
    // collapsing: a line spacing of 20 px gives 80 px.
    text->setMinimumHeight(4 * text->fontMetrics().lineSpacing());
    eula_layout->addWidget(text);

    layout->addWidget(about);
    layout->addWidget(version);
    layout->addWidget(library);
    // Only this group has a stretch factor, so spare height goes to the licence.
    layout->addWidget(eula, 1);
}
