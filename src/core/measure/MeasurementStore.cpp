/*
 * Keeps one process-wide table of measurements in memory, by exam and then by image, and mirrors
 * it to a JSON file. Reads and changes first call load, which does its work once until reload
 * clears the flag. A change edits the table, then save trims the oldest exams and rewrites the
 * whole file. Keys made by imageKey are split back into their exam and image parts before the
 * table is consulted.
 */
#include "measure/MeasurementStore.h"

#include "utils/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcMeasure, "mirelo.measure")

constexpr qint64 kMaxFileBytes = 8 << 20;
// No picture is larger a side than the decoder takes: points beyond are damage.
constexpr double kPointBound = 65536;

// An exam stays in the table only while at least one of its images has measurements: load skips
// empty ones and setMeasurements removes them.
struct Exam {
    qint64 changed = 0;                        // ms since the epoch
    QHash<QString, QList<Measurement>> images; // "series/image" -> measurements
};

struct Store {
    bool loaded = false;
    QHash<QString, Exam> exams;
};

// Built at the first call and shared by every function here, without a lock.
Store &store() {
    static Store s;
    return s;
}

// "exam\nseries/image": the exam number may hold any character but a line break.
bool splitKey(const QString &key, QString &exam, QString &image) {
    // The last line break separates the parts: "A12\n3/7" gives "A12" and "3/7". The test below
    // refuses a key without a break, such as the empty one from imageKey, and one with nothing
    // before the break.
    const qsizetype at = key.lastIndexOf(u'\n');
    if (at <= 0)
        return false;
    exam = key.left(at);
    image = key.mid(at + 1);
    return true;
}

void load() {
    Store &s = store();
    if (s.loaded)
        return;
    // Set before reading, so a missing or unreadable file is not tried again at each use. The
    // table is emptied next because reload leaves the old exams in it.
    s.loaded = true;
    s.exams.clear();
    QFile file(MeasurementStore::path());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        qCWarning(lcMeasure) << "the measurements file cannot be read or is too large; starting empty";
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(u"kind"_s).toString() != u"measurements"_s) {
        qCWarning(lcMeasure) << "the measurements file is not one of this application; set aside";
        // Closed first, since some platforms refuse to rename an open file; an earlier .bad is
        // removed because QFile::rename does not overwrite.
        file.close();
        QFile::remove(MeasurementStore::path() + u".bad"_s);
        QFile::rename(MeasurementStore::path(), MeasurementStore::path() + u".bad"_s);
        return;
    }
    const QJsonObject exams = root.value(u"exams"_s).toObject();
    for (auto it = exams.begin(); it != exams.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        Exam exam;
        // JSON numbers are doubles, which hold present-day milliseconds exactly. A missing time
        // reads as 0, making the exam the first to go when save trims.
        exam.changed = qint64(e.value(u"changed"_s).toDouble());
        const QJsonObject images = e.value(u"images"_s).toObject();
        for (auto im = images.begin(); im != images.end(); ++im) {
            QList<Measurement> list;
            for (const QJsonValue &v : im.value().toArray()) {
                // The limit counts accepted measurements, so damaged entries skipped below do not
                // use up places.
                if (list.size() >= MeasurementStore::kMaxPerImage)
                    break;
                if (const auto m = Measurement::fromJson(v.toObject(), kPointBound))
                    list << *m;
            }
            if (!list.isEmpty())
                exam.images.insert(im.key(), list);
        }
        if (!exam.images.isEmpty())
            s.exams.insert(it.key(), exam);
    }
}

void save() {
    Store &s = store();
    // The most recently changed exams, the others forgotten.
    if (s.exams.size() > MeasurementStore::kMaxExams) {
        // Keys are gathered before removing, so the table is not changed while it is walked. Pairs
        // sort by time, then by name: with 203 exams, the first 3 are dropped.
        QList<std::pair<qint64, QString>> byAge;
        for (auto it = s.exams.cbegin(); it != s.exams.cend(); ++it)
            byAge.append({it.value().changed, it.key()});
        std::sort(byAge.begin(), byAge.end());
        for (qsizetype i = 0; i < byAge.size() - MeasurementStore::kMaxExams; ++i)
            s.exams.remove(byAge.at(i).second);
    }
    QJsonObject exams;
    for (auto it = s.exams.cbegin(); it != s.exams.cend(); ++it) {
        QJsonObject images;
        for (auto im = it.value().images.cbegin(); im != it.value().images.cend(); ++im) {
            QJsonArray list;
            for (const Measurement &m : im.value())
                list.append(m.toJson());
            images.insert(im.key(), list);
        }
        exams.insert(it.key(),
                     QJsonObject{{u"changed"_s, double(it.value().changed)}, {u"images"_s, images}});
    }
    const QJsonObject root{{u"application"_s, u"Mirelo"_s},
                           {u"kind"_s, u"measurements"_s},
                           {u"version"_s, 1},
                           {u"exams"_s, exams}};
    // QSaveFile does not create missing folders.
    QDir().mkpath(AppPaths::dataDir());
    QSaveFile file(MeasurementStore::path());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Owner-only, set on the file being written; a short write never replaces the last file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(AppPaths::ownerOnlyFile) ||
        file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        qCWarning(lcMeasure) << "cannot write the measurements:" << file.errorString();
}

} // namespace

QString MeasurementStore::path() {
    return QDir(AppPaths::dataDir()).filePath(u"Measurements.json"_s);
}

// Refusing a line break in the exam number keeps the key's separator unambiguous. Exam "A12",
// series 3, image 7 gives "A12\n3/7".
QString MeasurementStore::imageKey(const QString &examNumber, int series, int image) {
    if (examNumber.isEmpty() || examNumber.contains(u'\n') || series < 0 || image < 0)
        return {};
    return examNumber + u'\n' + QString::number(series) + u'/' + QString::number(image);
}

QList<Measurement> MeasurementStore::measurements(const QString &imageKey) {
    QString exam, image;
    if (!splitKey(imageKey, exam, image))
        return {};
    load();
    // value() returns an empty default for an unknown exam or image and, unlike operator[], adds
    // no entry.
    return store().exams.value(exam).images.value(image);
}

void MeasurementStore::setMeasurements(const QString &imageKey, const QList<Measurement> &measurements) {
    QString exam, image;
    if (!splitKey(imageKey, exam, image))
        return;
    load();
    Store &s = store();
    // Creates the exam when it is new; if the list turns out empty, the entry is removed again
    // below, and e must not be used after that.
    Exam &e = s.exams[exam];
    e.changed = QDateTime::currentMSecsSinceEpoch();
    if (measurements.isEmpty())
        e.images.remove(image);
    else
        e.images.insert(image, measurements.mid(0, kMaxPerImage));
    if (e.images.isEmpty())
        s.exams.remove(exam);
    save();
}

void MeasurementStore::clearExam(const QString &examNumber) {
    load();
    // The file is rewritten only when the exam was there to remove.
    if (store().exams.remove(examNumber) > 0)
        save();
}

void MeasurementStore::reload() {
    // Only the flag changes; the exams stay in memory until the next load replaces them.
    store().loaded = false;
}

} // namespace mirelo
