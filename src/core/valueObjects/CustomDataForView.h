// Payload of the exam screens: the shared exam and the navigation context.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/CustomContext.h"
#include "valueObjects/Examen.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_CUSTOMDATAFORVIEW_FIELDS(F)                                                                   \
    F(Record, _examen, Examen)                                                                               \
    F(Record, _context, CustomContext)

class CustomDataForView : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_CUSTOMDATAFORVIEW_FIELDS)> {
    MIRELO_RECORD_CLASS(CustomDataForView, MIRELO_CUSTOMDATAFORVIEW_FIELDS)
    static QSharedPointer<CustomDataForView> create(const QSharedPointer<Examen> &examen,
                                                    const QSharedPointer<CustomContext> &context);

protected:
    CustomDataForView();
};

using CustomDataForViewPtr = QSharedPointer<CustomDataForView>;

} // namespace mirelo
