/*
 * Binds each dialog callback to one of Qt's static modal functions, so a caller gets the
 * operator's answer as a plain return value. The lambdas capture nothing, so copies of the set do
 * not depend on each other.
 */
#include "tabs/software_settings/settings_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

SettingsDialogs SettingsDialogs::standard() {
    SettingsDialogs dialogs;
    dialogs.choose_directory = [](QWidget* parent, const QString& caption, const QString& start_dir) {
        return QFileDialog::getExistingDirectory(parent, caption, start_dir);
    };
    dialogs.choose_open_file = [](QWidget* parent, const QString& caption, const QString& start_dir,
                                  const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, start_dir, filter);
    };
    dialogs.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return dialogs;
}
