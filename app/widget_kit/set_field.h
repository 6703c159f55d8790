#pragma once

#include <functional>

#include <QString>

class QLabel;
class QLineEdit;

// What every "Set:" field of the kit tells the operator about the values it takes: its range,
// unit and decimals as tooltip, a WARNING record for a refused entry, and Escape to bring back
// the last accepted value.
namespace vl_set_field {

// "Allowed: 13.0 to 37.0 °C, at most 2 decimals. Escape restores the last accepted value."
QString rangeToolTip(double minValue, double maxValue, int decimals, const QString& unitText);

// One WARNING under the logger: "Temperature: 400 refused, allowed 13.0 to 37.0 °C with at
// most 2 decimals".
void reportRefused(const char* logger, const QString& control, const QString& text, double minValue, double maxValue,
                   int decimals, const QString& unitText);
// The same record with the allowed values already written out ("15.0 to 35.0 °C").
void reportRefused(const char* logger, const QString& control, const QString& text, const QString& allowedText,
                   int decimals);

// "whole numbers", "at most 1 decimal", "at most 4 decimals".
QString decimalsText(int decimals);

// Escape in the field calls `restore`; when it returns true (the field was refused and now
// shows the last accepted value again) the key is used up, otherwise it goes on as usual.
void onEscape(QLineEdit* field, std::function<bool()> restore);

// Width the field needs to show the text whole: the text's advance in the field's font, the
// field's own margins and its cursor, inside the frame the style draws around it.
int widthFor(const QLineEdit* field, const QString& text);

// Shows a read-back value in a "Get:" label and exposes it to assistive technology with the
// label's name: "SOA Current Get: 120.00 mA".
void showReadBack(QLabel* label, const QString& name, const QString& text);

}  // namespace vl_set_field
