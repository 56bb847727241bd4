/*
 * Keeps a row of word-wrapped labels lined up with the columns of a list view that it watches but
 * does not own. placeCaptions does all the geometry: a language change, the header's own resize, a
 * resize of the list's viewport and a font change of the list all end there. Header and list are
 * expected to share a parent, since their x positions are subtracted directly.
 */
#include "renderers/ExamListHeader.h"

#include "renderers/StudyItemListRenderer.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QEvent>
#include <QLabel>
#include <QListView>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Both arrays are indexed by column, in the order of the spans from columnSpans; a missing entry
// would still compile and leave a null pointer at the end.
constexpr const char *kCaptionKeys[StudyItemListRenderer::ColumnCount] = {
    "LIST_COLUMN_PATIENT",  "LIST_COLUMN_BIRTH_DATE", "LIST_COLUMN_EXAM_DATE",
    "LIST_COLUMN_MODALITY", "LIST_COLUMN_NUMBER",     "LIST_COLUMN_IMAGES"};
constexpr const char *kCaptionNames[StudyItemListRenderer::ColumnCount] = {
    "COL_patient", "COL_birthDate", "COL_examDate", "COL_modality", "COL_number", "COL_images"};
} // namespace

ExamListHeader::ExamListHeader(QListView *list, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_listObject(list)
    , m_viewport(list->viewport()) {
    setObjectName(u"ExamListHeader"_s);
    setAttribute(Qt::WA_StyledBackground);
    for (int c = 0; c < StudyItemListRenderer::ColumnCount; ++c) {
        auto *caption = new QLabel(this);
        caption->setObjectName(QString::fromLatin1(kCaptionNames[c]));
        caption->setTextFormat(Qt::PlainText);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // A long caption of a narrow column ("Date de naissance") goes on two lines.
        caption->setWordWrap(true);
        WidgetStyle::setPixelFont(caption, WidgetStyle::devicePixels(11), true);
        m_captions.append(caption);
    }
    // The columns follow the list's width (its scroll bar comes and goes).
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this,
            &ExamListHeader::retranslate);
    // Comes last because it needs the captions to exist: it gives them their first texts and
    // places them.
    retranslate();
}

void ExamListHeader::retranslate() {
    for (int c = 0; c < m_captions.size(); ++c)
        m_captions.at(c)->setText(LocalizedStrings::text(kCaptionKeys[c]));
    placeCaptions();
}

void ExamListHeader::placeCaptions() {
    if (!m_list)
        return;
    // In the list's coordinates: the header stands right above it, as wide as it.
    const int left = m_list->viewport()->mapTo(m_list, QPoint()).x() + m_list->x() - x();
    // paintColumns also measures from the viewport's width, so captions and cells get matching
    // spans.
    const QList<StudyItemListRenderer::Span> spans =
        StudyItemListRenderer::columnSpans(m_list->viewport()->width(), QFontMetrics(m_list->font()));
    // The tallest wrapped caption sets the height for all: needs of 14, 28 and 14 pixels give 28.
    int lines = 0;
    for (int c = 0; c < m_captions.size(); ++c)
        lines = qMax(lines, m_captions.at(c)->heightForWidth(spans.at(c).width));
    const int height = lines + WidgetStyle::devicePixels(12);
    // setFixedHeight can lead back here through resizeEvent; the second pass finds the height
    // unchanged, which ends the recursion.
    if (height != this->height())
        setFixedHeight(height);
    for (int c = 0; c < m_captions.size(); ++c)
        m_captions.at(c)->setGeometry(left + spans.at(c).x, 0, spans.at(c).width, height);
}

bool ExamListHeader::eventFilter(QObject *watched, QEvent *event) {
    // Compared as addresses only: the list may be half destroyed when its last events come.
    if ((watched == m_viewport && event->type() == QEvent::Resize) ||
        (watched == m_listObject && event->type() == QEvent::FontChange))
        placeCaptions();
    return QWidget::eventFilter(watched, event);
}

void ExamListHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCaptions();
}

} // namespace mirelo
