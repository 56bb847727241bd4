/*
 * Turns palette entries into colours for painting and fills them into style sheets. color parses
 * one entry's text; styleSheet copies its source, looking up each @name in a table built once from
 * the palette macro.
 */
#include "skins/Palette.h"

#include "utils/UiLogging.h"

#include <QHash>
#include <QRegularExpression>

namespace mirelo::Palette {

using namespace Qt::StringLiterals;

namespace {

const QHash<QString, const Colour *> &table() {
#define MIRELO_PALETTE_ROW(n, v) {QStringLiteral(#n), &n},
    static const QHash<QString, const Colour *> colours{MIRELO_PALETTE(MIRELO_PALETTE_ROW)};
#undef MIRELO_PALETTE_ROW
    return colours;
}

bool isNameChar(QChar c) {
    return c.isLetterOrNumber();
}

} // namespace

QColor color(const Colour &colour) {
    const QString value = css(colour);
    if (value.startsWith(u'#'))
        return QColor(value);
    // Alpha is an integer from 0 to 255: "rgba(0, 0, 0, 150)" gives black at alpha 150. A gradient
    // doesn't match and ends as an invalid colour.
    static const QRegularExpression rgba(u"^rgba\\((\\d+), (\\d+), (\\d+), (\\d+)\\)$"_s);
    if (const auto m = rgba.match(value); m.hasMatch())
        return QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                      m.captured(4).toInt());
    return {};
}

QString styleSheet(QStringView source) {
    QString out;
    out.reserve(source.size() + source.size() / 2);
    qsizetype i = 0;
    while (i < source.size()) {
        const qsizetype at = source.indexOf(u'@', i);
        if (at < 0) {
            out += source.mid(i);
            break;
        }
        out += source.mid(i, at - i);
        qsizetype end = at + 1;
        // The name is the longest run of letters and digits, so "@paperInk;" looks up paperInk,
        // not paper, and keeps the semicolon. A lone "@" gives an empty name and is copied
        // unchanged.
        while (end < source.size() && isNameChar(source.at(end)))
            ++end;
        const QString name = source.mid(at + 1, end - at - 1).toString();
        if (const Colour *colour = table().value(name)) {
            out += css(*colour);
        } else {
            qCWarning(lcUi) << "style sheet names an unknown colour" << name;
            out += source.mid(at, end - at);
        }
        i = end;
    }
    return out;
}

} // namespace mirelo::Palette
