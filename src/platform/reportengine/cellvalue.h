#pragma once
// What a printed text stands for in a spreadsheet cell: a number in German notation (with
// grouping dots and a trailing "€" as number patterns write it), a date "dd.MM.yyyy", or text.

#include <QDate>
#include <QString>

namespace ds::report {

struct CellValue {
    enum Kind { Text, Number, Date };
    Kind kind = Text;
    double number = 0;
    QString plain;   // Number: the digits without grouping and "€" ("-1234,50")
    QString pattern; // Number: a spreadsheet number format that shows it alike ("#,##0.00")
    QDate date;
};

// dates: also recognise "dd.MM.yyyy" as a date.
CellValue cellValue(const QString& text, bool dates);

} // namespace ds::report
