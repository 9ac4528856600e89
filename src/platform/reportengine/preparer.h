#pragma once
// Lays the bands of a template out over pages, reading the datasets through the databases
// the template's dataset objects name.

#include "dataset.h"
#include "expression.h"
#include "formula.h"
#include "preparedreport.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <functional>

namespace ds::report {

// An error inside the report (a dataset or an expression of the template); German message.
class PrepareError : public std::runtime_error {
public:
    explicit PrepareError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    // Where the error stands when it is one of the template's expressions: the page design,
    // the band in it and the object in the band (-1 where not known, -1 object: the band).
    int design = -1;
    int band = -1;
    int object = -1;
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

class Preparer : private FormulaContext {
public:
    Preparer(std::shared_ptr<const ReportTemplate> templ, DatabaseLookup databases,
             ProgressHandler progress, QDateTime now);
    ~Preparer();
    // Throws PrepareError. A cancel ends preparation early and keeps the pages made so far.
    PreparedReport run();
    bool cancelled() const { return cancelled_; }
    // Compiles and binds every expression and condition of the template as run() does,
    // without reading a row or laying out a page. A dataset whose database the lookup does
    // not give counts as having every field. Throws PrepareError with its place.
    void check();
    // Values of the template's parameters by name (upper case); the others keep their default.
    void setParameterValues(QMap<QString, QVariant> values) {
        parameterValues_ = std::move(values);
    }

private:
    struct OpenDataset;
    struct CompiledBand;
    struct GroupLevel;
    struct Aggregate;
    struct AggregateValue;
    struct KeptGroup;
    // A text or condition result of one object for the band being placed.
    struct Pending {
        QString text;
        bool hasText = false;
        char flag = -1; // ConditionFlag, or -1 for an object without conditions
    };
    void bindParameters();
    Value valueOf(const Segment& reference) const override;
    std::shared_ptr<Formula> compileCondition(const QString& text, const Band& band,
                                              const DrawObject& owner, const QString& ownDataset,
                                              int group);
    QVariant groupKey(const Segment& key) const;
    bool holds(const std::shared_ptr<Formula>& condition, const QString& owner) const;
    bool shows(const CompiledBand& band) const;
    void prepareDesign(int design);
    // Per band of a page: the number of the group it belongs to, and the index of the data
    // band the group runs over; -1 for bands of no group.
    struct BandGroups {
        std::vector<int> groupOf;
        std::vector<int> masterOf;
    };
    static BandGroups assignGroups(const PageDesign& page);
    Segment groupKeyOf(const Band& header, const QString& dataset);
    std::vector<std::vector<GroupLevel>> groupLevels(const PageDesign& page,
                                                     const std::vector<CompiledBand>& bands,
                                                     const BandGroups& groups);
    void positionUndrivenDatasets(const std::vector<CompiledBand>& bands);
    void openDatasets(const PageDesign& page);
    // ownDataset: the dataset whose fields the band's names mean first (its master's for a
    // group band); group: the group a group band belongs to, else -1.
    CompiledBand compileBand(int design, const Band& band, const QString& ownDataset, int group);
    void compileObject(CompiledBand& compiled, const Band& band, const DrawObject& obj,
                       const QString& ownDataset, int group);
    void resolve(Segment& seg, const Band& band, const DrawObject& obj, const QString& ownDataset,
                 int group);
    bool bindParameter(Segment& seg) const;
    // own: the index of the band's dataset, or -1.
    void resolveField(Segment& seg, const DrawObject& obj, int own) const;
    void resolveExpressionAggregate(Segment& seg, const Band& band, const DrawObject& obj,
                                    const QString& ownDataset, int group);
    void registerAggregate(Segment& seg, const DrawObject& obj, int group);
    QVariant aggregatedValue(const Aggregate& aggregate) const;
    int datasetNamed(const QString& name) const;
    void runMaster(const CompiledBand& band, const std::vector<GroupLevel>& groups);
    // Places the footers of the groups from level on (innermost first); they show the row
    // before the current one, the last of their group.
    void closeGroups(const std::vector<GroupLevel>& groups, size_t from);
    void openGroup(const GroupLevel& group, size_t level, int dataset);
    void resetGroup(int group);
    // KeepTogether: the group that opens at level is laid out on this page only as long as it
    // fits; when it does not, it goes to a fresh page (and flows on from there).
    void startKeeping(size_t level, int dataset);
    void moveKeptGroup();
    QVariantList rowOf(int dataset) const;
    void resetAggregates(int scope, int group);
    QVariant fieldValue(int dataset, int field) const;
    static Segment pictureFieldSegment(const QString& field);
    QString pictureOf(const Segment& field);
    static Picture decodePicture(const QByteArray& bytes);
    QString aggregateText(const Segment& seg, const TextStyle& style) const;
    void startPage(bool first);
    void finishPage();
    // Places a band where the flow stands, starting a new page when it does not fit. For a
    // data row (datasetIndex >= 0) the row is counted into [LINE#] and the sums first.
    void placeFlowing(const CompiledBand& band, int datasetIndex = -1);
    void place(const CompiledBand& band, int top, int height);
    int heightOf(const CompiledBand& band, std::vector<Pending>& texts);
    QString evaluate(const std::vector<Segment>& segments, const TextStyle& style) const;
    void addRow(int datasetIndex);
    bool reportProgress();

    std::shared_ptr<const ReportTemplate> templ_;
    DatabaseLookup databases_;
    ProgressHandler progress_;
    QDateTime now_;
    PreparedReport out_;
    std::vector<OpenDataset> datasets_;
    std::vector<Aggregate> aggregates_;
    std::vector<AggregateValue> values_;
    std::vector<AggregateValue> valuesBefore_; // the aggregates before the row being placed
    bool usePreviousRow_ = false;              // group footers show the last row of their group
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
    bool checking_ = false;
    std::vector<Pending> pending_;
    std::unique_ptr<KeptGroup> kept_;         // the group being kept together, if any
    const QVariantList* replayRow_ = nullptr; // while a kept group is laid out again: its row
    int replayDataset_ = -1;
    std::vector<const CompiledBand*> openHeaders_; // per group level: the header of its group
    QMap<QString, QVariant> parameterValues_;
    std::vector<Value> parameters_;       // per template parameter
    QHash<QByteArray, int> pictureIndex_; // SHA-256 of a BLOB's bytes -> shared picture, or -1
};

} // namespace ds::report
