#pragma once
// Lays the bands of a template out over pages, reading the datasets through the databases
// the template's dataset objects name.

#include "dataset.h"
#include "expression.h"
#include "preparedreport.h"

#include <QDateTime>
#include <functional>

namespace ds::report {

// An error inside the report (a dataset or an expression of the template); German message.
class PrepareError : public std::runtime_error {
public:
    explicit PrepareError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct Progress {
    enum class Stage { Preparing, Exporting };
    Stage stage = Stage::Preparing;
    int page = 0;      // current page, from 1
    int pageCount = 0; // known while exporting; 0 while preparing
    int rows = 0;      // data rows laid out so far (preparing)
};
// Called while preparing and exporting; returning false cancels.
using ProgressHandler = std::function<bool(const Progress&)>;
// Finds a database component by its path ("pPrint.IBDatabase"); nullptr when unknown.
using DatabaseLookup = std::function<Database*(const QString& path)>;

class Preparer {
public:
    Preparer(std::shared_ptr<const ReportTemplate> templ, DatabaseLookup databases,
             ProgressHandler progress, QDateTime now);
    ~Preparer();
    // Throws PrepareError. A cancel ends preparation early and keeps the pages made so far.
    PreparedReport run();
    bool cancelled() const { return cancelled_; }

private:
    struct OpenDataset;
    struct CompiledBand;
    void prepareDesign(int design);
    void openDatasets(const PageDesign& page);
    CompiledBand compileBand(int design, const Band& band);
    void resolve(Segment& seg, const Band& band, const DrawObject& obj);
    void startPage(bool first);
    void finishPage();
    // Places a band where the flow stands, starting a new page when it does not fit. For a
    // data row (datasetIndex >= 0) the row is counted into [LINE#] and the sums first.
    void placeFlowing(const CompiledBand& band, int datasetIndex = -1);
    void place(const CompiledBand& band, int top, int height);
    int heightOf(const CompiledBand& band, std::vector<QString>& texts);
    QString evaluate(const std::vector<Segment>& segments, const TextStyle& style) const;
    void advanceSums(int datasetIndex);
    bool reportProgress();

    std::shared_ptr<const ReportTemplate> templ_;
    DatabaseLookup databases_;
    ProgressHandler progress_;
    QDateTime now_;
    PreparedReport out_;
    std::vector<OpenDataset> datasets_;
    std::vector<std::pair<int, int>> sumFields_;
    std::vector<double> sums_;
    std::vector<double> sumsBefore_; // the sums before the row being placed
    int design_ = 0;
    const CompiledBand* header_ = nullptr;
    const CompiledBand* footer_ = nullptr;
    const CompiledBand* title_ = nullptr;
    int y_ = 0;
    int bodyTop_ = 0;
    int bodyBottom_ = 0;
    int rows_ = 0;
    int line_ = 0;
    bool cancelled_ = false;
    std::vector<QString> pending_;
};

} // namespace ds::report
