#pragma once
// Which dBase field a column of a select's result set becomes, decided by the column's type as
// the InterBase/Firebird client interface describes it.

#include "platform/dbf/fielddef.h"

#include <QString>

namespace ds::report {

// Type codes of the client interface (the XSQLVAR sqltype without its "nullable" bit).
namespace sqltype {
constexpr int Varying = 448;
constexpr int Text = 452;
constexpr int Double = 480;
constexpr int Float = 482;
constexpr int Long = 496;
constexpr int Short = 500;
constexpr int Timestamp = 510;
constexpr int Blob = 520;
constexpr int DFloat = 530;
constexpr int Array = 540;
constexpr int Quad = 550;
constexpr int Time = 560;
constexpr int Date = 570;
constexpr int Int64 = 580;
} // namespace sqltype

// One described column of a prepared select.
struct ExportColumn {
    QString alias;      // the column's name, or its alias where the statement gives one
    int sqltype = 0;    // a sqltype code; the "nullable" bit (1) may be set
    int sqlscale = 0;   // 0, or minus the number of decimals of a fixed-point column
    int sqlsubtype = 0; // blob sub-type (1 text, 7 is refused)
    int sqllen = 0;     // declared length of a text column, in characters
};

// How the values of a column are stored in its field.
enum class ValueKind { Text, Integer, Scaled, Double, Date, Timestamp, Memo, Binary };

struct ColumnMapping {
    enum class Outcome {
        Field,   // the column becomes `field`
        LeftOut, // the column has no field (arrays and unknown types)
        Fails,   // the section fails with `error`
    };
    Outcome outcome = Outcome::LeftOut;
    dbf::FieldDef field;
    ValueKind kind = ValueKind::Text;
    QString error;
};

ColumnMapping mapColumn(const ExportColumn& column);

} // namespace ds::report
