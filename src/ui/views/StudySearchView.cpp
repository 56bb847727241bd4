/*
 * Runs exam searches, lists what they find and opens the board of the exam the user picks.
 * Activation reads the pushed or restored payload once; later activations search again only when
 * the criteria carry a refresh mark. An answer passes through setRows(), which keeps list, count,
 * model and captions in step, and retranslate() rewrites the texts from that state. Server calls
 * are bracketed by procDisableInterface() and procEnableInterface(), so each way out of an answer
 * or fault handler must reach the second. The accessibility classes at the top offer the same rows
 * to screen readers and open them through openExamAt().
 */
#include "views/StudySearchView.h"

#include "components/DemoBadge.h"
#include "components/ZorvanAlertMgr.h"
#include "renderers/ExamListHeader.h"
#include "renderers/ExamListModel.h"
#include "renderers/StudyItemListRenderer.h"
#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/Fault.h"
#include "services/soap/FaultText.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/Promise.h"
#include "utils/ServiceManager.h"
#include "utils/Toast.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Utils.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>

#include <QShortcut>
#include <QStringBuilder>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
const QString kRetOk = u"RET_OK"_s;
const QString kModeDossier = u"MODE_DOSSIER"_s;
// Used for the birth date sent when an exam is opened and for the criteria's date strings, so it
// does not follow the interface language.
const QString kDayFirst = u"dd/MM/yyyy"_s;

// An absent value reads as an empty string, so callers can test isEmpty() once for both cases.
QString text(const OptText &t) {
    return t.value_or(QString());
}

// The exam list as readers see it: a list whose children are its rows. Qt's own item view
// interface makes each row a table cell whose only action is Toggle (select without opening); here
// a row's press action ("Open") opens the exam, as a tap or Enter does.
class AccessibleExamRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps a row number, not an exam: after a new search the same object speaks for whichever
    // exam now stands at that number.
    AccessibleExamRow(QListView *list, int row)
        : m_list(list)
        , m_row(row) {}

    // False once the list is gone or has become too short: the object for row 7 turns invalid when
    // a new search brings five rows, as 7 < 5 fails. The methods that read the model test this
    // first.
    bool isValid() const override { return m_list && m_list->model() && m_row < m_list->model()->rowCount(); }
    // A row has no QObject of its own, which is why AccessibleExamList has to register it and look
    // it up by id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override {}
    // The cast to the action base matters: with two base classes the two pointers can differ, and
    // Qt reads the returned void pointer as the action interface.
    void *interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        const QModelIndex i = index();
        if (t == QAccessible::Name)
            return i.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description)
            return i.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect() is in viewport coordinates and may reach beyond the visible part. A row 60
        // pixels high starting at y = -20 is reported as the 40 pixels from y = 0; a row scrolled
        // fully out gives an empty rectangle.
        const QRect r = m_list->visualRect(index()).intersected(m_list->viewport()->rect());
        return r.isEmpty() ? QRect() : QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        const QModelIndex i = index();
        // Selected and focused are separate here: focusTarget() makes a row current without
        // selecting it, so a reader can stand on a row that is not selected.
        s.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(i);
        s.focused = m_list->hasFocus() && m_list->currentIndex() == i;
        if (!m_list->isVisible() || !m_list->visualRect(i).intersects(m_list->viewport()->rect()))
            s.offscreen = true;
        if (!m_list->isEnabled())
            s.disabled = true;
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QString localizedActionName(const QString &actionName) const override {
        return actionName == pressAction() ? LocalizedStrings::text("A11Y_OPEN_EXAM")
                                           : QAccessibleActionInterface::localizedActionName(actionName);
    }
    QString localizedActionDescription(const QString &actionName) const override {
        return localizedActionName(actionName);
    }
    void doAction(const QString &actionName) override {
        // A disabled list means that a server call is under way, so the action is dropped rather
        // than queued.
        if (actionName != pressAction() || !isValid() || !m_list->isEnabled())
            return;
        // The row knows just the list, so it climbs the parents to the view that can open an exam.
        // With no such ancestor the action does nothing.
        for (QWidget *w = m_list->parentWidget(); w; w = w->parentWidget()) {
            if (auto *view = qobject_cast<StudySearchView *>(w)) {
                view->openExamAt(m_row);
                return;
            }
        }
    }
    QStringList keyBindingsForAction(const QString &actionName) const override {
        return actionName == pressAction() ? QStringList{u"Return"_s} : QStringList();
    }

private:
    // Call it only after isValid() has returned true, since it uses the list and its model without
    // testing them.
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }
    // Becomes null by itself when the list is destroyed, which isValid() relies on.
    QPointer<QListView> m_list;
    int m_row;
};

// Makes row objects on demand and remembers their ids by row number, so a long list costs only the
// rows a reader has asked for. It owns these objects and deletes them with itself.
class AccessibleExamList : public QAccessibleWidget {
public:
    explicit AccessibleExamList(QListView *list)
        : QAccessibleWidget(list, QAccessible::List) {}
    // The rows belong to no QObject, so Qt would not drop them along with the list; deleting by id
    // also takes them out of Qt's registry.
    ~AccessibleExamList() override {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface *child(int index) const override {
        // The range is tested before the cache, because ids of rows beyond a shortened list stay
        // in m_rows. If row 7 was made and a search then finds five exams, child(7) is null; when
        // a later search finds ten, the same object is handed out again.
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_rows.constFind(index); found != m_rows.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto *row = new AccessibleExamRow(list(), index);
        // Registering gives the row the id by which it is found again, and by which the destructor
        // deletes it.
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    // Looks only among the rows made so far; an interface that did not come from child() gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override {
        for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override {
        // Readers pass screen coordinates, while indexAt() expects those of the viewport.
        const QPoint p = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = list()->indexAt(p);
        return i.isValid() ? child(i.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    QListView *list() const { return static_cast<QListView *>(widget()); }
    // Mutable because child() is const in Qt's interface and yet fills this cache.
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Qt offers objects of any class to this function; null leaves them to the other factories. The
// object name limits it to the exam list, so other list views keep Qt's own interface. Qt caches
// the interface it gets, so the name has to be set before the list is first asked for one.
QAccessibleInterface *examListFactory(const QString &className, QObject *object) {
    if (className == u"QListView"_s && object->objectName() == u"ExamList"_s)
        if (auto *list = qobject_cast<QListView *>(object))
            return new AccessibleExamList(list);
    return nullptr;
}
} // namespace

StudySearchView::StudySearchView(QWidget *parent)
    : View(parent)
    , _criteria(Criteria::create()) {
    setObjectName(u"VIEW_StudySearch"_s);
    setTabBarVisible(false);
    // The list, its criteria and its title survive a visit to the board or the form.
    setDestructionPolicy(DestructionPolicy::Never);

    TRANS_Push = new SlideTransition(SlideTransition::Direction::Left, this);
    TRANS_Back = new SlideTransition(SlideTransition::Direction::Right, this);

    BTN_Back = new QPushButton(this);
    BTN_Back->setObjectName(u"BTN_Back"_s);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(u"LABEL_Title"_s);
    m_title->setAlignment(Qt::AlignCenter);
    WidgetStyle::setPixelFont(m_title, 16, true);
    WidgetStyle::shrinkToFit(m_title);
    // The title never widens the screen: when it does not fit beside the buttons, placeTitle()
    // gives it a row of its own.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(0);
    BTN_Criteria = new QPushButton(this);
    BTN_Criteria->setObjectName(u"BTN_Criteria"_s);
    BTN_Criteria->setCheckable(false);
    BTN_Search = new QPushButton(this);
    BTN_Search->setObjectName(u"BTN_Search"_s);
    CURSOR_sablier_image1 = new QProgressBar(this);
    CURSOR_sablier_image1->setObjectName(u"CURSOR_sablier_image1"_s);
    // A range of 0 to 0 makes the bar an endless busy indicator, since the length of a search is
    // not known.
    CURSOR_sablier_image1->setRange(0, 0);
    CURSOR_sablier_image1->setTextVisible(false);
    CURSOR_sablier_image1->setMaximumHeight(6);
    CURSOR_sablier_image1->setVisible(false);
    LAB_nbExam = new QLabel(this);
    LAB_nbExam->setTextFormat(Qt::PlainText);
    LAB_nbExam->setObjectName(u"LAB_nbExam"_s);

    m_model = new ExamListModel(this);
    m_renderer = new StudyItemListRenderer(this);
    // The factory is global to the process, so the static variable installs it once, however many
    // of these views are created.
    static const bool listFactoryInstalled = [] {
        QAccessible::installFactory(examListFactory);
        return true;
    }();
    Q_UNUSED(listFactoryInstalled);
    ExamList = new QListView(this);
    ExamList->setObjectName(u"ExamList"_s);
    ExamList->setModel(m_model);
    ExamList->setItemDelegate(m_renderer);
    // Every row has the same height, so the view lays out 10,000 rows without asking each one.
    ExamList->setUniformItemSizes(true);
    ExamList->setSelectionMode(QAbstractItemView::SingleSelection);
    ExamList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ExamList->setLayoutMode(QListView::SinglePass);
    // A new width may change the rows' height (a third line on a narrow list).
    ExamList->setResizeMode(QListView::Adjust);
    ExamList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    setAttribute(Qt::WA_StyledBackground);
    // The selectors go by object name and by the criteriaSelected property, so renaming a widget
    // or that property silently loses its style.
    setStyleSheet(Palette::styleSheet(
        u"#VIEW_StudySearch { background: @paper; }"_s + WidgetStyle::actionBarStyleSheet() +
        u"#ActionBar QPushButton:disabled { color: @paperBorder; }"
        "#ActionBar QPushButton[criteriaSelected=\"true\"] { background: @primaryButton; }"
        "#LAB_nbExam { color: @paperCaption; }"
        "#ExamList { background: @listBackground; border: none; }"
        "#ExamListHeader { background: @paper; border-bottom: 1px solid @paperBorder; }"
        "#ExamListHeader QLabel { color: @paperCaption; }"_s));
    QWidget *bar = WidgetStyle::actionBar(this);
    m_header = new QGridLayout(bar);
    m_header->setContentsMargins(8, 4, 8, 4);
    m_header->setHorizontalSpacing(6);
    m_header->setVerticalSpacing(2);
    for (QWidget *w : {static_cast<QWidget *>(BTN_Back), static_cast<QWidget *>(m_title),
                       static_cast<QWidget *>(BTN_Criteria), static_cast<QWidget *>(BTN_Search)})
        w->setParent(bar);
    // Column 1 takes all spare width. When the title has a row of its own the column is empty
    // beside the buttons and keeps Back at the left, Criteria and Search at the right.
    m_header->setColumnStretch(1, 1);
    m_header->addWidget(BTN_Back, 0, 0);
    m_header->addWidget(m_title, 0, 1);
    m_header->addWidget(BTN_Criteria, 0, 2);
    m_header->addWidget(BTN_Search, 0, 3);
    m_actionBar = bar;
    auto *info = new QHBoxLayout;
    info->setContentsMargins(12, 6, 12, 2);
    info->addWidget(LAB_nbExam, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addLayout(info);
    layout->addWidget(CURSOR_sablier_image1);
    m_columnHeader = new ExamListHeader(ExamList, this);
    m_columnHeader->setVisible(false);
    layout->addWidget(m_columnHeader);
    layout->addWidget(ExamList, 1);
    if (DeviceInfo::current().isLargeScreen()) {
        // Read at arm's length: the rows' texts and the count grow with the device class.
        WidgetStyle::setPixelFont(ExamList, WidgetStyle::devicePixels(12));
        WidgetStyle::setPixelFont(LAB_nbExam, WidgetStyle::devicePixels(12));
        WidgetStyle::setPixelFont(m_title, WidgetStyle::devicePixels(16), true);
        for (QPushButton *b : {BTN_Back, BTN_Criteria, BTN_Search})
            WidgetStyle::setPixelFont(b, WidgetStyle::devicePixels(12));
    }

    connect(BTN_Back, &QPushButton::clicked, this, &StudySearchView::BTN_Back_clickHandler);
    connect(BTN_Criteria, &QPushButton::clicked, this, &StudySearchView::BTN_Criteria_clickHandler);
    connect(BTN_Search, &QPushButton::clicked, this, &StudySearchView::BTN_Search_clickHandler);
    connect(ExamList, &QListView::clicked, this, [this] { ExamList_clickHandler(); });
    // By keyboard: the arrows choose a row, Enter opens it as a tap does.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // The widget context limits the key to the moments when the list itself has the focus, so
        // Enter keeps its usual meaning on the buttons.
        auto *enter = new QShortcut(key, ExamList, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            // The row the keyboard is on is the one chosen, also when no arrow selected it (the
            // first row on arrival, the row opened before on coming back).
            if (const QModelIndex current = ExamList->currentIndex(); current.isValid())
                openExamAt(current.row());
        });
    }
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this,
            &StudySearchView::followLanguage);
    // Comes last because it writes to the widgets and lays out the title in the header grid, all
    // of which must exist by now.
    retranslate();
}

QString StudySearchView::fnTitle() const {
    if (_modeRecherche == kModeDossier)
        return LocalizedStrings::text("TITLE_SEARCH_ORDER") + text(_sInfosDossier);
    return LocalizedStrings::text("TITLE_SEARCH");
}

void StudySearchView::followLanguage() {
    // Before the payload is read the mode is not known, so the title is left as it is.
    if (m_payloadRead)
        _titleView = fnTitle();
    // The rows hold ready-made texts ("Born ...", "No. ...", dates in the language's short
    // form): they are made again from what they were made of, the open list included.
    if (m_rowsFromDemo)
        setRows(Utils::buildExamListForDemo());
    else if (!m_rowSources.isEmpty())
        setRows(createOptimizedList(m_rowSources));
    else
        retranslate();
}

// Rebuilds every caption from _nbExam, _criteriaSelected and _titleView. Code that changes one of
// these has to call it afterwards, or the screen and the screen reader keep the old text.
void StudySearchView::retranslate() {
    BTN_Back->setText(LocalizedStrings::text("BUTTON_BACK"));
    BTN_Search->setText(LocalizedStrings::text("BUTTON_SEARCH"));
    // The criteria mark: a dot after the caption and a bold caption while criteria are in force.
    BTN_Criteria->setText(LocalizedStrings::text("BUTTON_CRITERIA") +
                          (_criteriaSelected ? u" \u25CF"_s : QString()));
    QFont f = BTN_Criteria->font();
    f.setBold(_criteriaSelected);
    BTN_Criteria->setFont(f);
    // A style sheet does not notice a changed property by itself: the button has to be unpolished
    // and polished again. This is done only on a real change, as this method runs often.
    if (BTN_Criteria->property("criteriaSelected").toBool() != _criteriaSelected) {
        BTN_Criteria->setProperty("criteriaSelected", _criteriaSelected);
        BTN_Criteria->style()->unpolish(BTN_Criteria);
        BTN_Criteria->style()->polish(BTN_Criteria);
    }
    LAB_nbExam->setText(LocalizedStrings::text("LIST_EXAM_COUNT").arg(_nbExam));
    // The dot is no word: readers hear that criteria are in force. The list says how many exams
    // were found, and says it again (a new name) after each search while it has the focus.
    BTN_Criteria->setAccessibleName(
        _criteriaSelected
            ? LocalizedStrings::text("A11Y_CRITERIA_IN_FORCE").arg(LocalizedStrings::text("BUTTON_CRITERIA"))
            : LocalizedStrings::text("BUTTON_CRITERIA"));
    ExamList->setAccessibleName(LocalizedStrings::text("A11Y_ExamList_COUNT").arg(_nbExam));
    m_title->setText(_titleView);
    // New captions change the widths of the buttons and the title, so the title's place is decided
    // again.
    placeTitle();
}

void StudySearchView::placeTitle() {
    // Font and size events can arrive while the constructor is still running, before the grid
    // exists.
    if (!m_header)
        return;
    // The title beside the buttons when it fits there at its standard size, else on a row of
    // its own above them: a narrow phone with large texts never cuts it under the buttons.
    const QMargins margins = m_header->contentsMargins();
    const int spacing = m_header->horizontalSpacing();
    // Four columns have three gaps. Buttons of 80, 90 and 70 with gaps of 6 and side margins of 8
    // need 240 + 18 + 16 = 274 pixels; a title of 120 makes 394, which on a width of 360 goes to
    // its own row.
    const int buttons = BTN_Back->sizeHint().width() + BTN_Criteria->sizeHint().width() +
                        BTN_Search->sizeHint().width() + 3 * spacing + margins.left() + margins.right();
    // Measured with enlarged text, the title is brought back to its standard width: 180 pixels at
    // a scale of 1.5 count as 120. Scales below 1 count as 1, so a small text is not taken for a
    // wider one.
    const double scale = std::max(1.0, WidgetStyle::textScale());
    const int title = int(std::ceil(m_title->fontMetrics().horizontalAdvance(m_title->text()) / scale));
    const bool ownRow = buttons + title > width();
    // Resizing calls this repeatedly, so the grid is rebuilt only when the decision changes.
    // m_titleLaidOut makes the first call go through whatever the initial flag says.
    if (ownRow == m_titleOwnRow && m_header->indexOf(m_title) >= 0 && m_titleLaidOut)
        return;
    m_titleLaidOut = true;
    m_titleOwnRow = ownRow;
    // removeWidget() only takes the widgets out of the grid; they keep their parent and state and
    // are added again below.
    for (QWidget *w : {static_cast<QWidget *>(BTN_Back), static_cast<QWidget *>(m_title),
                       static_cast<QWidget *>(BTN_Criteria), static_cast<QWidget *>(BTN_Search)})
        m_header->removeWidget(w);
    if (ownRow) {
        m_header->addWidget(m_title, 0, 0, 1, 4);
        m_header->addWidget(BTN_Back, 1, 0);
        m_header->addWidget(BTN_Criteria, 1, 2);
        m_header->addWidget(BTN_Search, 1, 3);
    } else {
        m_header->addWidget(BTN_Back, 0, 0);
        m_header->addWidget(m_title, 0, 1);
        m_header->addWidget(BTN_Criteria, 0, 2);
        m_header->addWidget(BTN_Search, 0, 3);
    }
}

void StudySearchView::resizeEvent(QResizeEvent *event) {
    View::resizeEvent(event);
    placeTitle();
    placeRowsInColumns();
}

// Renderer and caption row switch together, so that captions never stand above rows of two lines.
void StudySearchView::placeRowsInColumns() {
    // The wide screens of the large tablets show a row's texts in columns under their captions;
    // phones keep their rows of two lines, whatever their width.
    const bool columns = DeviceInfo::current().isLargeScreen() &&
                         width() >= WidgetStyle::scaledPixels(StudyItemListRenderer::kColumnsMinWidth);
    m_renderer->setInColumns(columns);
    m_columnHeader->setVisible(columns);
}

// A new font alters the measured widths without any resize, so the title has to be placed again
// here as well.
void StudySearchView::changeEvent(QEvent *event) {
    View::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeTitle();
}

QWidget *StudySearchView::focusTarget() const {
    if (m_model->rowCount() > 0 && View::canTakeFocus(ExamList)) {
        // The first row is the current one, so that the reader names an exam at once.
        if (!ExamList->currentIndex().isValid())
            ExamList->selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::NoUpdate);
        return ExamList;
    }
    return View::focusTarget();
}

// Asks whether the indicator is shown within this view, not on the screen, so the answer stays
// right while another view covers this one.
bool StudySearchView::isBusy() const {
    return CURSOR_sablier_image1->isVisibleTo(this);
}

void StudySearchView::onViewActivate() {
    VIEW_StudySearch_viewActivateHandler();
}

namespace {
// A record of the payload, as pushed or as restored (a plain set of named fields).
template<typename T> QSharedPointer<T> payloadRecord(const QVariant &value) {
    if (const RecordPtr r = value.value<RecordPtr>())
        return recordCast<T>(r);
    // The exact type is tested because toMap() on any other value would give an empty map, and
    // with it an empty record in place of null.
    if (value.metaType() != QMetaType::fromType<QVariantMap>())
        return {};
    auto record = T::create();
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        (void)record->descriptor().write(*record, it.key(), it.value());
    return record;
}
} // namespace

// The first activation with a payload reads it and searches. Later ones search only if the
// criteria ask for it, so coming back from a board leaves the list as it was.
void StudySearchView::VIEW_StudySearch_viewActivateHandler() {
    const RecordPtr payload = data().value<RecordPtr>();
    if (data().isValid() && !m_payloadRead) {
        // Who searches, from the payload, whether it was just pushed or restored after a restart.
        m_payloadRead = true;
        const bool firstCall = field(u"firstCall"_s).toBool();
        if (firstCall) {
            // Cleared in the payload itself, so that later activations and the saved state do
            // not repeat the first search.
            if (payload) {
                (void)payload->descriptor().write(*payload, u"firstCall"_s, false);
            } else {
                // toMap() returns a copy, so the changed map has to be stored again; the record
                // above is changed in place through its pointer.
                QVariantMap map = data().toMap();
                map.insert(u"firstCall"_s, false);
                setData(map);
            }
        }
        _infosPatient = payloadRecord<RecherchePatient>(field(u"infosPatient"_s));
        _infosMedecin = payloadRecord<RechercheMedecin>(field(u"infosMedecin"_s));
        const QVariant dossier = field(u"sInfosDossier"_s);
        _sInfosDossier = dossier.isValid() && !dossier.isNull() ? OptText(dossier.toString()) : std::nullopt;
        _modeRecherche = field(u"modeRecherche"_s).toString();
        _criteria->set__modeRecherche(_modeRecherche);
        _titleView = fnTitle();
        m_title->setText(_titleView);
        if (firstCall) {
            procRecuperationExamen(true);
        } else if (!AppSettings::bDemoMode()) {
            // Restored after a restart. The doctor's server session is never saved: without it
            // no search can succeed, so the user is told and led back to the sign-in.
            m_restored = true;
            const bool doctor = _modeRecherche != kModeDossier;
            if (doctor && (!_infosMedecin || text(_infosMedecin->m_sUserId()).isEmpty()))
                // Once the activation is over: leaving pops this screen.
                QMetaObject::invokeMethod(this, &StudySearchView::sessionEnded, Qt::QueuedConnection);
            else
                procRecuperationExamen(false);
        } else {
            procRecuperationExamen(false);
        }
    } else if (_criteria->_refreshSearch()) {
        // Cleared before the search, so that one request for a refresh causes one search and not
        // another at each activation.
        _criteria->set__refreshSearch(false);
        procRecuperationExamen(false);
    }
    updateCriteriaSelected();
}

// Reached from activation when the doctor's user id is missing, and from the search answer when
// the server refuses a restored session.
void StudySearchView::sessionEnded() {
    m_restored = false;
    const QString message = LocalizedStrings::text("INFO_SESSION_ENDED");
    ViewNavigator *nav = navigator();
    if (!nav) {
        ZorvanAlertMgr::open(message, this, true);
        return;
    }
    // Back to the sign-in screen at the bottom of the tab, which the alert then covers.
    View *signIn = nav->firstView();
    nav->popViews(nav->length() - 1, TRANS_Back);
    ZorvanAlertMgr::open(message, signIn ? static_cast<QWidget *>(signIn) : nav, true);
}

// A date counts only when its box is ticked, whatever date is stored; the texts count when they
// are not empty.
void StudySearchView::updateCriteriaSelected() {
    const Criteria &c = *_criteria;
    _criteriaSelected = !text(c._studyNumber()).isEmpty() || c._studyDateStartChecked() ||
                        c._studyDateEndChecked() || c._patientBirthDateChecked() ||
                        !text(c._patientName()).isEmpty() || !text(c._studyModality()).isEmpty();
    retranslate();
}

QDateTime StudySearchView::changeDatesForUTC(const QDateTime &date) {
    return Criteria::changeDatesForUTC(date);
}

RechercheExamenCriteriaPtr StudySearchView::buildSearchCriteria(const Criteria &c) {
    return Criteria::buildSearchCriteria(c);
}

QString StudySearchView::chooseScheme() {
    const QString scheme = AppSettings::bSSLFirst() ? u"https"_s : u"http"_s;
    _sHeaderUrlEnCours = scheme + u"://"_s;
    return scheme + u"://"_s + AppSettings::sServerURL();
}

void StudySearchView::procRecuperationExamen(bool firstCall) {
    if (AppSettings::bDemoMode()) {
        // Without sources and with the demo flag set, followLanguage() rebuilds the demo rows
        // instead of those of an earlier search.
        m_rowSources.clear();
        m_rowsFromDemo = true;
        setRows(Utils::buildExamListForDemo());
        return;
    }
    // The request is built from the dates as they stand; the criteria's own dates are changed only
    // after it.
    const RechercheExamenCriteriaPtr criteres = buildSearchCriteria(*_criteria);
    // The criteria's own dates move to noon as well.
    _criteria->set__patientBirthDate(changeDatesForUTC(_criteria->_patientBirthDate()));
    _criteria->set__studyDateStart(changeDatesForUTC(_criteria->_studyDateStart()));
    _criteria->set__studyDateEnd(changeDatesForUTC(_criteria->_studyDateEnd()));
    // From here until the answer or the fault no second search can be started and no row opened.
    procDisableInterface();
    const QString base = chooseScheme();
    ServiceMedecin *service = ServiceManager::getServiceMedecin(base);
    const PendingCallPtr call = service->RechercherExamens(_modeRecherche, criteres, _infosMedecin,
                                                           _infosPatient, _sInfosDossier, firstCall);
    Promise::fromCall(call, this)
        .then<ResuRechercheExamens>(this,
                                    [this](const ResuRechercheExamensPtr &r) { onRechercherExamenResult(r); })
        .onFault(this, [this](const Fault &f) { onRechercherExamenFault(f); });
}

// m_rowsFromDemo has to be right before the call, since the badge is drawn from it. retranslate()
// comes last because it reads the new count.
void StudySearchView::setRows(const QList<ExamForListPtr> &rows) {
    _examList = rows;
    _nbExam = int(rows.size());
    m_model->setRows(rows);
    DemoBadge::setShown(this, m_rowsFromDemo);
    retranslate();
}

void StudySearchView::onRechercherExamenResult(const ResuRechercheExamensPtr &result) {
    // An empty answer leaves the rows, the criteria and m_restored untouched and only releases the
    // controls.
    if (!result) {
        procEnableInterface();
        return;
    }
    if (result->m_CodeRet() == kRetOk) {
        // The server's items are kept beside the rows made from them, so a change of language
        // needs no new search.
        m_rowSources = result->m_ListeExamensItems();
        m_rowsFromDemo = false;
        setRows(createOptimizedList(m_rowSources));
        if (result->m_bAvecFiltres() && result->m_bRechParDefaut()) {
            // The server applied its default filter: the form shows it as two ticked dates.
            const QDateTime def = result->m_dateRechDefaut();
            _criteria->set__studyDateStartChecked(true);
            _criteria->set__studyDateEndChecked(true);
            // Both ends get the same day, so a default of 5 March shows as a range of that one
            // day. The text fields are set along with the dates to keep the two forms equal.
            _criteria->set__studyDateStart(QDateTime(def));
            _criteria->set__studyDateEnd(QDateTime(def));
            _criteria->set__studyDateStartAsString(def.toString(kDayFirst));
            _criteria->set__studyDateEndAsString(def.toString(kDayFirst));
            // updateCriteriaSelected() runs only on activation, so without this the mark would be
            // missing until the user came back to this view.
            _criteriaSelected = true;
            retranslate();
        }
    } else if (m_restored && result->m_CodeRet() == u"RET_WRONG_ID"_s) {
        // A list restored after a restart whose server session is gone.
        procEnableInterface();
        sessionEnded();
        return;
    } else {
        // A refused search changes no rows: the list of the last successful one stays on screen
        // under the message.
        Toast::spawn(this, fnGetMessageErreurConnexionExamen(text(result->m_CodeRet())));
    }
    m_restored = false;
    procEnableInterface();
}

// m_restored is left as it is, so if the first search after a restart ends in a fault, a second
// one can still find that the session is gone.
void StudySearchView::onRechercherExamenFault(const Fault &fault) {
    ZorvanAlertMgr::open(u"RechercherExamen:"_s + FaultText::forAlert(fault), this, true);
    procEnableInterface();
}

QString StudySearchView::fnGetMessageErreurConnexionExamen(const QString &code, const OptText &message) {
    return FaultText::forResultCode(code, message);
}

// The common way in for Enter and for the reader's action. An out-of-range row gives an invalid
// index and is ignored, as is any row while the list is disabled.
void StudySearchView::openExamAt(int row) {
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid() || !ExamList->isEnabled())
        return;
    // The row must be selected as well as current, because ExamList_clickHandler() refuses one
    // that is not.
    ExamList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ExamList_clickHandler();
}

void StudySearchView::ExamList_clickHandler() {
    const QModelIndex index = ExamList->currentIndex();
    const ExamForListPtr row = index.isValid() ? m_model->rowAt(index.row()) : ExamForListPtr();
    // A click can leave a row current but unselected, for instance a Ctrl-click that deselects it,
    // and such a row is not opened.
    if (!row || !ExamList->selectionModel()->isSelected(index))
        return;
    // Taken from the source value and not from the row's display text, which changes with the
    // language.
    const QDateTime birth = row->_patientDateNaissanceSource();
    const QString birthText = birth.isValid() ? birth.toString(kDayFirst) : QString(u""_s);
    procLancerTentativeConnexionExamen(text(row->_examenNumeroSource()), birthText, text(row->_examenId()));
    // Takes away the highlight but not the current row, so after coming back Enter opens the same
    // exam again.
    ExamList->clearSelection();
}

void StudySearchView::procLancerTentativeConnexionExamen(const QString &numeroExamen,
                                                         const QString &dateNaissance,
                                                         const QString &idExamen) {
    if (AppSettings::bDemoMode()) {
        auto payload = CustomDataForView::create(Utils::buildExamDemo(),
                                                 CustomContext::create(0, tabBarVisible(), u"samples"_s));
        if (navigator())
            navigator()->pushView(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(payload), TRANS_Push);
        return;
    }
    // The birth date is required together with either the number or the id: an exam with an id and
    // a birth date but no number is still requested, one without a birth date ends in the message
    // below.
    if ((!numeroExamen.isEmpty() || !idExamen.isEmpty()) && !dateNaissance.isEmpty()) {
        procDisableInterface();
        const QString base = chooseScheme();
        ServiceConnexion *service = ServiceManager::getServiceConnexion(base);
        const PendingCallPtr call =
            service->ConnexionExamen(numeroExamen, dateNaissance, AppSettings::bBookmarksOnly(), idExamen);
        Promise::fromCall(call, this)
            .then<RetourExamen>(this, [this](const RetourExamenPtr &r) { onConnexionExamenResult(r); })
            .onFault(this, [this](const Fault &f) { onConnexionExamenFault(f); });
        return;
    }
    Toast::spawn(this, LocalizedStrings::text("ERROR_MISSING_CREDENTIALS"));
}

void StudySearchView::onConnexionExamenResult(const RetourExamenPtr &result) {
    if (result && result->m_CodeRet() == kRetOk) {
        const OptText message = result->m_sExceptionMsg();
        // With RET_OK the message is not an error: it is put into the exam's
        // m_sContenuCompteRendu, before the exam is handed to the board.
        if (!text(message).isEmpty() && result->m_Examen())
            result->m_Examen()->set_m_sContenuCompteRendu(message);
        procOuvrirUniteExamen(result);
    } else {
        ZorvanAlertMgr::open(
            result ? fnGetMessageErreurConnexionExamen(text(result->m_CodeRet()), result->m_sExceptionMsg())
                   : LocalizedStrings::text("ERROR_LOGIN_DEFAULT"),
            this, true);
    }
    // Runs after success too: this view stays alive beneath the board and would otherwise still be
    // disabled on return.
    procEnableInterface();
}

void StudySearchView::procOuvrirUniteExamen(const RetourExamenPtr &result) {
    // The stacks are saved first, so that a restart comes back to this exam's board.
    emit saveStateRequested();
    auto payload = CustomDataForView::create(
        result->m_Examen(),
        CustomContext::create(0, tabBarVisible(), _sHeaderUrlEnCours + AppSettings::sServerURL()));
    if (navigator())
        navigator()->pushView(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(payload), TRANS_Push);
}

void StudySearchView::onConnexionExamenFault(const Fault &fault) {
    ZorvanAlertMgr::open(u"ConnexionExamen:"_s + FaultText::forAlert(fault), this, true);
    procEnableInterface();
}

// Shows no message and does not look at the event; it only makes sure the controls do not stay
// disabled.
void StudySearchView::serviceFault(const FaultEvent &) {
    procEnableInterface();
}

void StudySearchView::BTN_Search_clickHandler() {
    procRecuperationExamen(false);
}

void StudySearchView::BTN_Criteria_clickHandler() {
    // The form receives the criteria object itself and not a copy, so what is changed there, the
    // refresh mark included, is seen here at the next activation.
    if (navigator())
        navigator()->pushView(u"VIEW_Search"_s, QVariant::fromValue<RecordPtr>(_criteria), TRANS_Push);
}

void StudySearchView::BTN_Back_clickHandler() {
    if (navigator())
        navigator()->popView(TRANS_Back);
}

// The order mirrors procDisableInterface(): the controls are enabled first, as a disabled widget
// cannot take the focus back, and the indicator is hidden last, once the focus has left it.
void StudySearchView::procEnableInterface() {
    for (QWidget *w : {static_cast<QWidget *>(BTN_Search), static_cast<QWidget *>(BTN_Back),
                       static_cast<QWidget *>(BTN_Criteria), static_cast<QWidget *>(ExamList)})
        w->setEnabled(true);
    unparkFocus();
    CURSOR_sablier_image1->setVisible(false);
}

void StudySearchView::procDisableInterface() {
    // Shown before the focus is parked on it, since a hidden widget cannot hold the focus.
    // isBusy() also reads this visibility, so it has to cover the whole call.
    CURSOR_sablier_image1->setVisible(true);
    // The focus waits on the busy indicator while the controls are disabled.
    parkFocus(CURSOR_sablier_image1);
    // Disabled only after the focus has moved; disabling the focused control first would let Qt
    // send the focus elsewhere.
    for (QWidget *w : {static_cast<QWidget *>(BTN_Search), static_cast<QWidget *>(BTN_Back),
                       static_cast<QWidget *>(BTN_Criteria), static_cast<QWidget *>(ExamList)})
        w->setEnabled(false);
}

} // namespace mirelo
