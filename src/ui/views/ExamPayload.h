// ExamPayload: reads and writes the payload of the exam screens (a CustomDataForView) by field
// name, so that a payload restored from the saved stacks, where the context comes back as a plain
// map of named fields, serves as well as the record first pushed.
#pragma once

#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"

#include <QVariant>

namespace mirelo {

class ExamPayload {
public:
    ExamPayload() = delete;

    // The exam of a payload; null when it holds none.
    static ExamenPtr examen(const QVariant &payload);
    // The context of a payload, as a new CustomContext built from its named fields (record or
    // map); fields that are absent keep the values of a new context. Null when there is none.
    static CustomContextPtr context(const QVariant &payload);
    // A new payload for the next screen.
    static QVariant make(const ExamenPtr &examen, const CustomContextPtr &context);
    // The title of an exam's screens: "#" and its number. A study without Accession Number (the
    // server sends the text "null", or nothing) reads "#Unknown" in the current language, as the
    // exam list says.
    static QString title(const ExamenPtr &examen);
    // A new context with every field given.
    static CustomContextPtr makeContext(int index, bool tabBarVisible, const QString &rootUrl,
                                        int nbPopsToGetBackToBoard, int indexPreviousSerie);
};

} // namespace mirelo
