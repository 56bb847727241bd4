#include "components/ZorvanConnectView.h"

#include "components/CaptionTextInput.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "services/soap/Fault.h"
#include "services/soap/FaultText.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/Toast.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

ZorvanConnectView::ZorvanConnectView(QWidget *parent)
    : View(parent)
    , m_retryTimer(new QTimer(this)) {
    // Kept alive while covered: the fields and the fallback flag last as long as the run.
    setDestructionPolicy(DestructionPolicy::Never);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryDelayMs);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        retrySignIn();
        if (!isBusy()) // no call was made (a field emptied meanwhile): the retry is over
            m_retryTls.reset();
    });
    connect(AppSettings::instance(), &AppSettings::propertyChanged, this,
            [this](const QString &name) { settingChanged(name); });
    TRANS_Push = new SlideTransition(SlideTransition::Direction::Left, this);

    setStyleSheet(Palette::styleSheet(
        u"mirelo--ZorvanConnectView, #SignInScreen { background: @darkScreen; }"_s +
        WidgetStyle::actionBarStyleSheet() +
        u"#GRP_fond { background: @paper; border: 1px solid @paperBorder; border-radius: 12px; }"
        "#IMG_halo { background: @signInHalo; }"
        "#LABEL_Warning { color: @warningInk; background: transparent; }"
        "#BTN_Connexion { color: @white; font-weight: bold; border: 2px solid @primaryBorder; "
        "border-radius: 8px; background: @primaryButton; padding: 4px 6px; }"
        "#BTN_Connexion:disabled { background: @primaryDisabled; border-color: @primaryDisabledBorder; }"
        "#BTN_Connexion:pressed { background: @primaryPressed; }"_s));
    setAttribute(Qt::WA_StyledBackground);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const WidgetStyle::BrandedBar bar = WidgetStyle::brandedBar(this);
    m_title = bar.title;
    IMG_logoOstrel = bar.logo;
    IMG_ruban = bar.ribbon;
    root->addWidget(bar.bar);

    // The halo sits behind the panel, which carries the fields, the indicator, the button and
    // the warning.
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 28, 16, 16);
    IMG_halo = new QLabel(body);
    IMG_halo->setTextFormat(Qt::PlainText);
    IMG_halo->setObjectName(u"IMG_halo"_s);
    IMG_halo->setAttribute(Qt::WA_StyledBackground);
    IMG_halo->lower();

    GRP_fond = new QWidget(body);
    GRP_fond->setObjectName(u"GRP_fond"_s);
    GRP_fond->setAttribute(Qt::WA_StyledBackground);
    // The halo follows the panel wherever the layout puts it.
    GRP_fond->installEventFilter(this);
    auto *form = new QVBoxLayout(GRP_fond);
    form->setContentsMargins(18, 22, 18, 18);
    form->setSpacing(14);

    TXT_Identifiant = new CaptionTextInput(GRP_fond);
    TXT_Identifiant->setObjectName(u"TXT_Identifiant"_s);
    TXT_Password = new CaptionTextInput(GRP_fond);
    TXT_Password->setObjectName(u"TXT_Password"_s);
    TXT_Password->setIsPassword(true);
    for (CaptionTextInput *field : {TXT_Identifiant, TXT_Password}) {
        field->setFixedSize(280, 40);
        WidgetStyle::setPixelFont(field, 16);
    }
    CURSOR_sablier = new QProgressBar(GRP_fond);
    CURSOR_sablier->setObjectName(u"CURSOR_sablier"_s);
    CURSOR_sablier->setRange(0, 0);
    CURSOR_sablier->setTextVisible(false);
    CURSOR_sablier->setFixedSize(120, 6);
    CURSOR_sablier->setVisible(false);
    BTN_Connexion = new QPushButton(GRP_fond);
    BTN_Connexion->setObjectName(u"BTN_Connexion"_s);
    // At least 140 x 40, larger when the system's texts are.
    BTN_Connexion->setMinimumSize(140, 40);
    BTN_Connexion->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    WidgetStyle::setPixelFont(BTN_Connexion, 16, true);
    LABEL_Warning = new QLabel(GRP_fond);
    LABEL_Warning->setTextFormat(Qt::PlainText);
    LABEL_Warning->setObjectName(u"LABEL_Warning"_s);
    LABEL_Warning->setWordWrap(true);
    LABEL_Warning->setAlignment(Qt::AlignCenter);
    LABEL_Warning->setFixedWidth(240);
    WidgetStyle::setPixelFont(LABEL_Warning, 11);
    LABEL_Warning->installEventFilter(this);

    form->addWidget(TXT_Identifiant, 0, Qt::AlignHCenter);
    form->addWidget(TXT_Password, 0, Qt::AlignHCenter);
    form->addWidget(CURSOR_sablier, 0, Qt::AlignHCenter);
    form->addWidget(BTN_Connexion, 0, Qt::AlignHCenter);
    form->addWidget(LABEL_Warning, 0, Qt::AlignHCenter);

    bodyLayout->addWidget(GRP_fond, 0, Qt::AlignHCenter | Qt::AlignTop);
    bodyLayout->addStretch(1);
    root->addWidget(body, 1);

    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this,
            &ZorvanConnectView::retranslate);
}

void ZorvanConnectView::retranslate() {
    m_title->setText(LocalizedStrings::text(titleKey()));
    TXT_Identifiant->setCaption(LocalizedStrings::text("SIGNIN_CAPTION_ID"));
    TXT_Password->setCaption(LocalizedStrings::text("SIGNIN_CAPTION_PASSWORD"));
    BTN_Connexion->setText(LocalizedStrings::text("SIGNIN_BUTTON"));
    LABEL_Warning->setText(LocalizedStrings::text("SIGNIN_WARNING"));
    // This comes last because the height depends on the text just set.
    fitWarning();
}

void ZorvanConnectView::fitWarning() {
    // The warning wraps: its height is what its lines need at its width, so that a longer
    // translation or larger system texts are not cut. The large layout keeps its 48 pixels
    // at the standard text size.
    const int needed = LABEL_Warning->heightForWidth(LABEL_Warning->width());
    // With enlarged system texts, 70 needed pixels give a height of 70, while 36 still give 48. In
    // the normal layout the value is just a minimum, so the form may give the label more.
    if (m_largeLayout) {
        if (WidgetStyle::textScale() > 1.0)
            LABEL_Warning->setFixedHeight(qMax(48, needed));
    } else {
        LABEL_Warning->setMinimumHeight(needed);
    }
}

void ZorvanConnectView::onViewActivate() {
    viewActivateHandler();
}

// This entry point is final; a screen reacts to faults by overriding onServiceFault().
void ZorvanConnectView::serviceFault(const FaultEvent &event) {
    onServiceFault(event);
}

// Runs on every activation, so everything it calls must bear repeating; the layout code sets
// absolute sizes for that reason. Language index 1 selects French, any other value English.
void ZorvanConnectView::viewActivateHandler() {
    LocalizedStrings::setLocaleChain({AppSettings::iLanguageIndex() == 1 ? u"fr_FR"_s : u"en_US"_s});
    procEnableInterface();
    adapterTaillesComposants();
}

// The second set of values is the first one halved, so both describe the same physical size: 1536
// / 264 and 768 / 132 are each about 5.8 inches.
bool ZorvanConnectView::isReferenceScreen(int width, int height, int dpi) {
    return DeviceInfo(width, height, dpi).matches(1536, 2048, 264) ||
           DeviceInfo(width, height, dpi).matches(768, 1024, 132);
}

// The two fields are given the screen's values on every device, but the large layout is asked for
// on a reference screen alone. The base handler is empty; a screen that wants the shared large
// sizes calls applyLargeLayout() from its override.
void ZorvanConnectView::adapterTaillesComposants() {
    const DeviceInfo device = DeviceInfo::current();
    const int x = device.width();
    const int y = device.height();
    const int dpi = device.dpi();
    TXT_Identifiant->adaptSize(x, y, dpi, 1536, 2048, 264, 768, 1024, 132);
    TXT_Password->adaptSize(x, y, dpi, 1536, 2048, 264, 768, 1024, 132);
    if (isReferenceScreen(x, y, dpi))
        adapterComposantsGrandeTaille();
}

void ZorvanConnectView::applyLargeLayout() {
    // Set first, because the font change further down can reach fitWarning() through the event
    // filter, and that must already take the large branch. Nothing sets the flag back.
    m_largeLayout = true;
    BTN_Connexion->setFixedSize(202, 66);
    WidgetStyle::setPixelFont(BTN_Connexion, 24, true);
    // The new width has to be in place before fitWarning() measures the text.
    LABEL_Warning->setFixedSize(131, 48);
    WidgetStyle::setPixelFont(LABEL_Warning, 14);
    fitWarning();
    CURSOR_sablier->setFixedSize(200, 8);
    if (auto *form = qobject_cast<QVBoxLayout *>(GRP_fond->layout())) {
        form->setContentsMargins(40, 44, 40, 36);
        form->setSpacing(26);
    }
    WidgetStyle::setPixelFont(m_title, 30, true);
    if (auto *bodyLayout = qobject_cast<QVBoxLayout *>(GRP_fond->parentWidget()->layout()))
        bodyLayout->setContentsMargins(40, 120, 40, 40);
    // The fields grew after the panel was laid out: lay it out again now.
    for (QWidget *w : {GRP_fond, GRP_fond->parentWidget(), static_cast<QWidget *>(this)}) {
        // The order runs from the panel outwards. invalidate() drops the cached size hints, and
        // activate() applies the layout now instead of at the next event loop pass, so placeHalo()
        // reads the final panel geometry.
        if (QLayout *l = w->layout()) {
            l->invalidate();
            l->activate();
        }
    }
    placeHalo();
}

void ZorvanConnectView::placeHalo() {
    // The halo is centred on the panel, wider than it, behind it.
    QWidget *body = GRP_fond->parentWidget();
    const QRect panel = GRP_fond->geometry();
    // For a body of 768 x 900 and a panel of 360 x 400, the width is max(768, 720) = 768 and the
    // height max(800, 600) = 800. Parts that reach beyond the body are clipped, since the halo is
    // its child.
    const int w = qMax(body->width(), panel.width() * 2);
    const int h = qMax(panel.height() * 2, body->height() * 2 / 3);
    IMG_halo->setGeometry(panel.center().x() - w / 2, panel.center().y() - h / 2, w, h);
    IMG_halo->lower();
}

// The events are watched and passed on, not consumed. Neither reaction can trigger itself:
// placeHalo() does not move the panel, and fitWarning() does not change the font.
bool ZorvanConnectView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == GRP_fond && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeHalo();
    else if (watched == LABEL_Warning && event->type() == QEvent::FontChange)
        fitWarning();
    return View::eventFilter(watched, event);
}

void ZorvanConnectView::resizeEvent(QResizeEvent *event) {
    View::resizeEvent(event);
    // Without this the panel could still have its old position when the halo is placed.
    if (QLayout *l = layout())
        l->activate();
    placeHalo();
}

void ZorvanConnectView::onServiceCallFault(const Fault &fault) {
    // The question whether to sign in without encryption stays: it says more than the fault.
    if (!m_awaitingConsent) {
        const QString text = FaultText::forAlert(fault);
        ZorvanAlertMgr::open(text, this, true);
        if (m_retryTimer->isActive())
            m_firstAttemptAlert = text;
    }
    procEnableInterface();
}

QString ZorvanConnectView::fnGetMessageErreurConnexionExamen(const QString &code, const OptText &message) {
    return FaultText::forResultCode(code, message);
}

QString ZorvanConnectView::signInBaseAddress() {
    m_callTls = m_retryTls.value_or(AppSettings::bSSLFirst());
    m_callServer = AppSettings::sServerURL();
    return signInScheme() + m_callServer;
}

QString ZorvanConnectView::signInScheme() const {
    return m_callTls.value_or(AppSettings::bSSLFirst()) ? u"https://"_s : u"http://"_s;
}

void ZorvanConnectView::signInAnswered() {
    const bool tls = m_callTls.value_or(AppSettings::bSSLFirst());
    if (tls)
        AppSettings::rememberAnsweredOverHttps(m_callServer);
    if (!m_retryTls)
        return;
    // The retry's scheme reached the server: from now on it is the scheme of every call.
    if (*m_retryTls == tls)
        AppSettings::setBSSLFirst(tls);
    m_retryTls.reset();
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    if (alert->isOpen() && !alert->isAsking() && alert->openedOver() == this &&
        alert->errorText() == m_firstAttemptAlert)
        alert->close();
    m_firstAttemptAlert.clear();
}

bool ZorvanConnectView::startProtocolFallback(const FaultEvent &event) {
    if (m_retryTls && !m_retryTimer->isActive() && !m_awaitingConsent) {
        // The retry failed as well: nothing was learned, and the stored scheme never changed.
        m_retryTls.reset();
        m_firstAttemptAlert.clear();
    }
    const Fault &fault = event.fault;
    if (fault.faultCode != FaultCodes::Request || !fault.noConnection || !_tryOtherProtocole)
        return false;
    const bool wasTls = m_callTls.value_or(AppSettings::bSSLFirst());
    const QString server = m_callTls ? m_callServer : AppSettings::sServerURL();
    if (wasTls) {
        // A server that answered over https once is never offered http: its failing TLS now is
        // an outage or someone on the path.
        if (AppSettings::answeredOverHttps(server))
            return false;
        _tryOtherProtocole = false;
        askConsentToDowngrade();
        return true;
    }
    // From http to https the retry only raises security: no question.
    _tryOtherProtocole = false;
    m_retryTls = true;
    m_retryTimer->start();
    return true;
}

void ZorvanConnectView::askConsentToDowngrade() {
    m_awaitingConsent = true;
    QPointer<ZorvanConnectView> self(this);
    ZorvanAlertMgr::ask(LocalizedStrings::text("SIGNIN_INSECURE_QUESTION"),
                        LocalizedStrings::text("SIGNIN_INSECURE_CONFIRM"), this, [self](bool accepted) {
                            if (!self)
                                return;
                            self->m_awaitingConsent = false;
                            if (!accepted) {
                                // Nothing was tried: the fallback stays available, and asks again.
                                self->_tryOtherProtocole = true;
                                self->procEnableInterface();
                                return;
                            }
                            self->m_retryTls = false;
                            self->retrySignIn();
                            if (!self->isBusy())
                                self->m_retryTls.reset();
                        });
}

void ZorvanConnectView::settingChanged(const QString &name) {
    if (name != u"sServerURL"_s)
        return;
    // Another server: what the fallback learnt or tried on the last one does not hold for it.
    _tryOtherProtocole = true;
    m_retryTls.reset();
    m_retryTimer->stop();
    m_firstAttemptAlert.clear();
}

void ZorvanConnectView::handleSignInFault(const FaultEvent &event, const QString &serviceName) {
    if (startProtocolFallback(event))
        return;
    // Over the application's top-level container, as every fault handed on by a screen.
    ZorvanAlertMgr::open(FaultText::forServiceAlert(serviceName, event.fault), window(), true);
    procEnableInterface();
}

// True means the caller should not sign in. Texts are not trimmed, so a field holding just spaces
// counts as filled.
bool ZorvanConnectView::credentialsMissing(const QString &identifiant, const QString &password) {
    if (!identifiant.isEmpty() && !password.isEmpty())
        return false;
    Toast::spawn(this, LocalizedStrings::text("ERROR_MISSING_CREDENTIALS"));
    return true;
}

// Without an answer, code and message are ignored and the default text is used. With an answer but
// no code, an empty string goes to the lookup together with the optional message.
void ZorvanConnectView::showSignInRefused(bool answered, const OptText &code, const OptText &message) {
    ZorvanAlertMgr::open(answered ? fnGetMessageErreurConnexionExamen(code.value_or(QString()), message)
                                  : LocalizedStrings::text("ERROR_LOGIN_DEFAULT"),
                         this, true);
    procEnableInterface();
}

void ZorvanConnectView::setControlsEnabled(bool enabled) {
    // While the call is out the focus waits on the busy indicator, which says what happens; the
    // controls being disabled would otherwise send it to the tab bar.
    if (!enabled) {
        CURSOR_sablier->setVisible(true);
        parkFocus(CURSOR_sablier);
    }
    BTN_Connexion->setEnabled(enabled);
    TXT_Identifiant->setEnabled(enabled);
    TXT_Password->setEnabled(enabled);
    if (enabled) {
        unparkFocus();
        CURSOR_sablier->setVisible(false);
    }
}

bool ZorvanConnectView::isBusy() const {
    // isVisibleTo() ignores whether the view itself is shown, so a sign-in still counts as busy
    // while the screen is covered.
    return CURSOR_sablier->isVisibleTo(this);
}

} // namespace mirelo
