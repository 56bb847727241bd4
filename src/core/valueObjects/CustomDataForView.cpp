/*
 * Bundles an exam and its navigation context into one record with two record-typed fields. The
 * create() with arguments first makes an empty payload and then puts both pointers in through the
 * setters.
 */
#include "valueObjects/CustomDataForView.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &CustomDataForView::staticDescriptor() {
    static const RecordDescriptor descriptor(u"CustomDataForView"_s,
                                             {
                                                 {u"_examen"_s, FieldKind::Record, u"Examen"_s},
                                                 {u"_context"_s, FieldKind::Record, u"CustomContext"_s},
                                             },
                                             [] { return RecordPtr(CustomDataForView::create()); });
    return descriptor;
}

CustomDataForView::CustomDataForView()
    : RecordOf(staticDescriptor()) {}

QSharedPointer<CustomDataForView> CustomDataForView::create(const QSharedPointer<Examen> &examen,
                                                            const QSharedPointer<CustomContext> &context) {
    // Neither pointer is tested for null here, so a caller whose screen needs both parts has to
    // pass both.
    auto d = create();
    d->set__examen(examen);
    d->set__context(context);
    return d;
}

} // namespace mirelo
