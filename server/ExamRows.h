// ExamRows: the exam data of the store as ServerDatabase reads it, and the filter of the exam
// search, kept apart from the records the SOAP answers are made of.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace mirelo::server {

// Whether an exam may be opened.
struct ExamState {
    bool notAvailable = false, anomaly = false;
};

// An exam with its patient, as its opening shows it. Dates as the store keeps them (ISO text).
struct ExamRecordRow {
    std::optional<QString> number; // nothing: the exam has no number
    QString date, modality, protocol, studyUid, folder;
    int reportStatus = 0;
    std::optional<QString> report;
    bool wado = false;
    QString family, given, birth;
    bool anonymous = false;
};

struct SeriesRow {
    QString id, number, description, uid;
    bool bookmarked = false;
};

struct ImageRow {
    int position = 0;
    QString file, sopUid;
    bool bookmarked = false;
};

// An exam that an exam sign-in may name: its id, number and patient's birth date.
struct ExamKeyRow {
    QString id;
    std::optional<QString> number;
    QString birth;
};

// One row of the exam list.
struct ExamListRow {
    QString id;
    std::optional<QString> number;
    QString date, modality, statusLabel, anomalyLabel, prescriber, attending;
    int status = 0;
    bool notAvailable = false, anomaly = false, obsolete = false;
    QString patientId, family, given, sex, birth;
    int seriesCount = 0, imageCount = 0;
};

// What an exam search asks for; every part is bound, none is SQL. Days are ISO dates.
struct ExamFilter {
    QString doctor;    // the exams this doctor prescribed or whose patient he attends
    QString patientId; // the exams of this patient
    bool availableOnly = false;
    QString nameLike; // a LIKE pattern (with '\' as escape) of the patient's search key
    QString birthFrom, birthTo;
    QString examDay, examFrom, examTo;
    bool nullNumber = false;
    QString number;   // lower case
    QString modality; // upper case
    QString status;   // the status code or its label
};

} // namespace mirelo::server
