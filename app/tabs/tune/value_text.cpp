/*
 * Builds plain decimal texts by scaling the value to a whole number and placing sign and point by
 * hand, and counts integer-part characters.
 */
#include "tabs/tune/value_text.h"

#include <cmath>

namespace vl_value_text {

QString formatRealValue(double value, int decimals) {
    // nearbyint rounds exact halves to the even neighbour.
    const double scaled = std::nearbyint(value * std::pow(10.0, decimals));
    QString digits = QString::number(std::fabs(scaled), 'f', 0);
    const QString sign = scaled < 0 ? QStringLiteral("-") : QString();
    if (decimals <= 0) return sign + digits;
    // Keeps a digit before the point: 0.05 at 2 decimals gives "5", padded to "005", then "0.05".
    if (digits.size() <= decimals) digits = QString(decimals - digits.size() + 1, QLatin1Char('0')) + digits;
    digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return sign + digits;
}

int maxStringLengthIntegerPart(double value) {
    double whole = std::trunc(std::fabs(value));
    int digits = 1;
    while (whole >= 10.0) {
        whole = std::trunc(whole / 10.0);
        ++digits;
    }
    return digits + (value < 0 ? 1 : 0);
}

}  // namespace vl_value_text
