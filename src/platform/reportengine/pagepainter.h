#pragma once
// Draws prepared pages with QPainter. The painter's coordinates must be units (0.1 mm) from
// the page's top left corner; paintPage sizes the fonts for the painter's device.

#include "preparedreport.h"

#include <QFont>

class QPainter;

namespace ds::report {

// Text keeps this distance (units) from the left and right edge of its object.
inline constexpr int kTextPadding = 5;

// A font for drawing in unit coordinates on a device of the given vertical resolution.
QFont fontFor(const TextStyle& style, int deviceDpiY);
int textFlags(const TextStyle& style);
// Height (units) that the text needs at the given width (units).
int measureTextHeight(const TextStyle& style, const QString& text, int width);
// Width (units) that one line of the text needs, its padding included.
int measureTextWidth(const TextStyle& style, const QString& text);

void paintItem(QPainter& painter, const DisplayItem& item);
void paintPage(QPainter& painter, const PreparedReport& report, int page);

} // namespace ds::report
