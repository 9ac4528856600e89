#pragma once
// The media a spanned archive is written to: one medium at a time is in place; each volume
// fills its free space, then the next medium is asked for.

#include <QString>
#include <functional>

namespace ds::archive {

// Asks the user to put in the medium for volume volumeNumber (1-based), which will be
// written as volumeFileName. False: no medium comes, the spanning is cancelled.
using MediumPrompt = std::function<bool(int volumeNumber, const QString& volumeFileName)>;

class SpanMedia {
public:
    virtual ~SpanMedia() = default;
    // Folder on the medium in place to which the volumes are written.
    virtual QString folder() const = 0;
    // Free bytes on the medium in place.
    virtual qint64 freeSpace() const = 0;
    // Changes to the next medium for the given volume. False when none comes.
    virtual bool nextMedium(int volumeNumber, const QString& volumeFileName) = 0;
};

// A removable medium mounted at folder; the user changes media when prompt asks.
class RemovableMedia : public SpanMedia {
public:
    RemovableMedia(QString folder, MediumPrompt prompt);
    QString folder() const override { return m_folder; }
    qint64 freeSpace() const override;
    // Throws ZipError without a prompt: nobody could change the medium.
    bool nextMedium(int volumeNumber, const QString& volumeFileName) override;

private:
    QString m_folder;
    MediumPrompt m_prompt;
};

// Whether folder is the root of a removable medium: "A:\" or "B:\" as written on Windows,
// or the mount point of a removable block device.
bool IsRemovableMediumRoot(const QString& folder);

} // namespace ds::archive
