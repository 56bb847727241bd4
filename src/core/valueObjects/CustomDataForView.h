// Payload of the exam screens: the shared exam and the navigation context.
#pragma once

#include "valueObjects/Record.h"

#include "valueObjects/CustomContext.h"
#include "valueObjects/Examen.h"

namespace mirelo {

class CustomDataForView : public RecordOf<2> {
    MIRELO_RECORD_CLASS(CustomDataForView)
    static QSharedPointer<CustomDataForView> create(const QSharedPointer<Examen> &examen,
                                                    const QSharedPointer<CustomContext> &context);

    MIRELO_RECORD_FIELD(_examen, Examen)
    MIRELO_RECORD_FIELD(_context, CustomContext)

protected:
    CustomDataForView();
};

using CustomDataForViewPtr = QSharedPointer<CustomDataForView>;

} // namespace mirelo
