// Palette: every colour of the application's look, by name. Style sheets name them as "@name"
// and go through Palette::styleSheet(); painting code takes Palette::color(). A colour changes
// here, once, for every screen that shows it.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

namespace mirelo::Palette {

struct Colour {
    const char *name; // as style sheets write it, after the "@"
    const char *css;  // a style-sheet value: "#rrggbb", "rgba(r, g, b, a)" or a gradient
};

// X(name, value): the table of colours.
#define MIRELO_PALETTE(X)                                                                                    \
    /* The light screens and cards: sign-in, settings, search form, exam list. */                            \
    X(paper, "#f4f5f6")                                                                                      \
    X(paperBorder, "#9aa0a7")                                                                                \
    X(paperInk, "#1f2328")                                                                                   \
    X(paperCaption, "#3a424c")                                                                               \
    X(listBackground, "#ffffff")                                                                             \
    X(warningInk, "#7a2018")                                                                                 \
    X(white, "#ffffff")                                                                                      \
    X(black, "#000000")                                                                                      \
    /* The dark backdrop behind the sign-in and settings cards. */                                           \
    X(darkScreen, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2b3038, stop:1 #0d0f12)")                 \
    X(versionInk, "#c9ced4")                                                                                 \
    X(signInHalo,                                                                                            \
      "qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 rgba(120,190,255,150), "           \
      "stop:1 rgba(120,190,255,0))")                                                                         \
    /* The main button of a screen (sign in, search). */                                                     \
    X(primaryButton, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a78b0, stop:1 #2a6298)")              \
    X(primaryBorder, "#1d4f7a")                                                                              \
    X(primaryPressed, "#23547f")                                                                             \
    X(primaryDisabled, "#8aa3b8")                                                                            \
    X(primaryDisabledBorder, "#6b7f90")                                                                      \
    /* The button that deletes (empty the cache). */                                                         \
    X(dangerButton, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d4574b, stop:1 #9e2b20)")               \
    X(dangerBorder, "#5c1a14")                                                                               \
    X(dangerPressed, "#8a241b")                                                                              \
    /* The action bar of the exam screens and forms. */                                                      \
    X(actionBar,                                                                                             \
      "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5a6470, stop:0.5 #3a424c, stop:1 #262c33)")           \
    X(actionBarEdge, "#11151a")                                                                              \
    X(actionButton, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6d7884, stop:1 #3b434d)")               \
    X(actionButtonBorder, "#15191e")                                                                         \
    X(viewerBar, "#1c1c1c")                                                                                  \
    X(viewerBarPressed, "rgba(255, 255, 255, 50)")                                                           \
    X(viewerToolStrip, "rgba(28, 28, 28, 200)")                                                              \
    X(viewerToolChecked, "rgba(255, 255, 255, 60)")                                                          \
    X(progressPlate, "rgba(0, 0, 0, 150)")                                                                   \
    /* The tab bar. */                                                                                       \
    X(tabBar, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a3d42, stop:0.5 #22252a, stop:1 #111316)")   \
    X(tabBarEdge, "#55595f")                                                                                 \
    X(tabInk, "#9aa1a9")                                                                                     \
    X(tabSelected, "rgba(120, 170, 210, 60)")                                                                \
    /* The alert and the toast. */                                                                           \
    X(alertChrome, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfbfb, stop:1 #e4e6e8)")                \
    X(alertInk, "#242424")                                                                                   \
    X(alertButton, "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4d8fb4, stop:1 #235d80)")                \
    X(alertButtonBorder, "#1d3c4f")                                                                          \
    X(alertButtonPressed, "#1d4e6b")                                                                         \
    /* The mark of the sample data's screens: white on a deep red, 6.5:1. */                                 \
    X(demoBadge, "#b3261e")                                                                                  \
    X(demoBadgeInk, "#ffffff")                                                                               \
    X(toast, "#AAD7CE")                                                                                      \
    /* Dark ink on the pale toast: 9:1 on its own colour, above 7:1 over black beneath it. */                \
    X(toastInk, "#0e2c26")                                                                                   \
    /* The dark screens: board, viewer, report. */                                                           \
    X(darkWindow, "#15181c")                                                                                 \
    X(darkWindowInk, "#e8eaed")                                                                              \
    X(viewerInk, "#e8e8e8")                                                                                  \
    X(viewerControl, "#2b2b2b")                                                                              \
    X(viewerControlBorder, "#6a6a6a")                                                                        \
    X(viewerControlPressed, "#4a4a4a")                                                                       \
    X(focusOutline, "#8cc8ff")                                                                               \
    X(scrollTrack, "#101010")                                                                                \
    X(scrollHandle, "#5a5a5a")                                                                               \
    X(badge, "rgba(0, 0, 0, 200)")                                                                           \
    X(notBookmarkedBadge, "rgba(20, 20, 20, 190)")                                                           \
    X(busyOnDark, "#c0c0c0")                                                                                 \
    X(busyOnThumbnail, "#d8d8d8")                                                                            \
    X(thumbnail, "#101010")                                                                                  \
    X(thumbnailEdge, "#404040")                                                                              \
    X(thumbnailPressed, "rgba(255, 255, 255, 40)")                                                           \
    X(thumbnailDisabled, "rgba(0, 0, 0, 120)")                                                               \
    X(imageDimmed, "rgba(0, 0, 0, 110)") /* also the shade under a modal alert */                            \
    X(overlayPlate, "rgba(0, 0, 0, 178)")                                                                    \
    /* The length measurement drawn over a picture: a warm yellow that no grey window gives, on a */         \
    /* dark outline that keeps it seen over white bone, its length on the overlay's plate. */                \
    X(measureLine, "#ffd23c")                                                                                \
    X(measureOutline, "rgba(0, 0, 0, 200)")                                                                  \
    X(pictureWaiting, "#9a9a9a")                                                                             \
    X(pictureFailed, "#c85a5a")                                                                              \
    X(pictureInk, "#d0d0d0")                                                                                 \
    /* Text fields. */                                                                                       \
    X(captionInk, "#A8A8A8")                                                                                 \
    X(fieldInk, "#000000")                                                                                   \
    X(invalidField, "#b3261e")                                                                               \
    X(invalidFieldBackground, "#fdecea")                                                                     \
    /* Controls drawn by hand: toggle switch, spinner wheel, focus ring. */                                  \
    X(switchOn, "#2f7db8")                                                                                   \
    X(switchOnLight, "#4fa3de")                                                                              \
    X(switchOff, "#b9bdc2")                                                                                  \
    X(switchOffLight, "#dcdfe2")                                                                             \
    X(switchEdge, "#4a4e54")                                                                                 \
    X(switchKnobShade, "#cfd3d8")                                                                            \
    X(switchKnobEdge, "#5c6168")                                                                             \
    X(switchKnobPressed, "rgba(255, 255, 255, 120)")                                                         \
    X(wheelEdge, "#8d9298")                                                                                  \
    X(wheelCentre, "#fafafa")                                                                                \
    X(wheelFrame, "#3c4045")                                                                                 \
    X(wheelSelection, "#2f7db8")                                                                             \
    X(wheelSelectionFill, "rgba(79, 163, 222, 50)")                                                          \
    X(focusRingShadow, "#1a1a1a")                                                                            \
    X(focusRing, "#ffbf47")

#define MIRELO_PALETTE_ENTRY(n, v) inline constexpr Colour n{#n, v};
MIRELO_PALETTE(MIRELO_PALETTE_ENTRY)
#undef MIRELO_PALETTE_ENTRY

// The colour of a plain entry ("#rrggbb" or "rgba(...)"); for a gradient, an invalid colour.
QColor color(const Colour &colour);
// The value as a style sheet writes it.
inline QString css(const Colour &colour) {
    return QString::fromLatin1(colour.css);
}
// source with each "@name" replaced by the value of that colour. An unknown name stays as it is
// and is reported on the log: Qt would then ignore the rule, and the screen would show it.
QString styleSheet(QStringView source);

} // namespace mirelo::Palette
