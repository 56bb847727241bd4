// ExamLookupCache: what the archive said of an exam number or study UID that an exam sign-in
// named, kept for a while, so that guessing the birth date of one exam asks the archive once
// rather than once per guess. The answer is kept whole, an exam the archive does not know
// included (an empty list), for kLifetimeMs; at most kMaxEntries are kept, the oldest dropped
// first. An archive that did not answer is not kept. Shared by every worker of one archive;
// thread-safe.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace mirelo::server::archive {

// A study as a study query of the archive gives it.
struct ArchiveStudy {
    QString uid, accession, description, patientId, family, given, sex;
    QStringList modalities;
    QDateTime when;
    QDate birth;
    int seriesCount = 0, imageCount = 0;
    bool linkedPatient = false, linkedStudy = false; // how the asking doctor reaches it
};

class ExamLookupCache {
public:
    static constexpr qint64 kLifetimeMs = 60000;
    static constexpr int kMaxEntries = 4096;
    // An exam number names one study, or a few at most: a larger answer is not kept.
    static constexpr int kMaxStudiesPerEntry = 16;

    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    // clock: a steady clock of the process when none is given.
    explicit ExamLookupCache(qint64 lifetimeMs = kLifetimeMs, int maxEntries = kMaxEntries, Clock clock = {});

    // The studies kept for that key, if they are younger than the lifetime.
    std::optional<QList<ArchiveStudy>> find(const QString &key);
    void insert(const QString &key, QList<ArchiveStudy> studies);

private:
    struct Entry {
        QList<ArchiveStudy> studies;
        qint64 bornMs = 0;
    };
    std::mutex m_mutex;
    Clock m_clock;
    QHash<QString, Entry> m_entries;
    qint64 m_lifetimeMs;
    int m_maxEntries;
};

} // namespace mirelo::server::archive
