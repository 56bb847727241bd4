/*
 * Bundles an exam and its navigation context into one record.
 */
#include "valueObjects/CustomDataForView.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(CustomDataForView, MIRELO_CUSTOMDATAFORVIEW_FIELDS)

CustomDataForView::CustomDataForView()
    : RecordOf(staticDescriptor()) {}

QSharedPointer<CustomDataForView> CustomDataForView::create(const QSharedPointer<Examen> &examen,
                                                            const QSharedPointer<CustomContext> &context) {
    // The record starts without either part; a null argument is handed to its setter untested.
    auto d = create();
    d->set__examen(examen);
    d->set__context(context);
    return d;
}

} // namespace mirelo
