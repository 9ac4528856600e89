#pragma once
// The texts of a page in reading order: grouped into visual lines (top to bottom), each line
// left to right. A text belongs to a line when its top edge lies in the upper half of the
// line's first text.

#include "preparedreport.h"

namespace ds::report {

using TextLine = std::vector<const DisplayItem*>;
// withPictures: pictures take part like texts.
std::vector<TextLine> readingLines(const std::vector<DisplayItem>& items,
                                   bool withPictures = false);

} // namespace ds::report
