#include "wire/WireLexicon.h"

#include <QHash>

#include <cstdlib>

namespace mirelo::wire {

using namespace Qt::StringLiterals;

namespace {

int digits(QStringView s, qsizetype pos, int count, bool *ok) {
    if (pos + count > s.size()) {
        *ok = false;
        return 0;
    }
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s.at(pos + i);
        if (c < u'0' || c > u'9') {
            *ok = false;
            return 0;
        }
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// The local-time offsets of the days met on this thread, for the time zone they were resolved in.
struct Days {
    bool resolved = false;
    bool zoneSet = false; // TZ as it was when the days were resolved: unset differs from ""
    QByteArray zone;
    QHash<qint64, std::optional<int>> offsets;
};
thread_local Days days;

// The offset from UTC that local time has all through a calendar day, or nullopt for a day on
// which it changes (a daylight-saving switch). Asked once per day met and per thread: building
// a local-time value makes the C library look at the time zone again (tzset and mktime), which
// costs more than the rest of a date's decoding together.
std::optional<int> steadyLocalOffset(const QDate &date) {
    const auto it = days.offsets.constFind(date.toJulianDay());
    if (it != days.offsets.cend())
        return *it;
    const int start = QDateTime(date, QTime(0, 0), Qt::LocalTime).offsetFromUtc();
    const int end = QDateTime(date, QTime(23, 59, 59, 999), Qt::LocalTime).offsetFromUtc();
    const std::optional<int> steady = start == end ? std::optional<int>(start) : std::nullopt;
    if (days.offsets.size() > 20000) // a hostile answer with dates over many centuries
        days.offsets.clear();
    days.offsets.insert(date.toJulianDay(), steady);
    return steady;
}
} // namespace

QString flagText(bool value) {
    return value ? u"true"_s : u"false"_s;
}

std::optional<bool> readFlag(QStringView text) {
    const QStringView t = text.trimmed();
    if (t == u"true" || t == u"1")
        return true;
    if (t == u"false" || t == u"0")
        return false;
    return std::nullopt;
}

QString integerText(int value) {
    return QString::number(value);
}

std::optional<int> readInteger(QStringView text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool isNil(QStringView attribute) {
    return attribute == u"true" || attribute == u"1";
}

QString dateTimeText(const QDateTime &dateTime) {
    const bool ms = dateTime.time().msec() != 0;
    const QString fmt = ms ? u"yyyy-MM-ddTHH:mm:ss.zzz"_s : u"yyyy-MM-ddTHH:mm:ss"_s;
    if (dateTime.timeSpec() == Qt::UTC)
        return dateTime.toString(fmt) + u'Z';
    const int offset = dateTime.offsetFromUtc();
    const int a = qAbs(offset) / 60;
    return dateTime.toString(fmt) + (offset < 0 ? u'-' : u'+') +
           u"%1:%2"_s.arg(a / 60, 2, 10, QChar(u'0')).arg(a % 60, 2, 10, QChar(u'0'));
}

void refreshLocalZone() {
    // Forgets the days when TZ changed since they were resolved.
    const char *tz = std::getenv("TZ");
    if (!days.resolved || days.zoneSet != (tz != nullptr) || (tz && days.zone != tz)) {
        days.resolved = true;
        days.zoneSet = tz != nullptr;
        days.zone = tz ? QByteArray(tz) : QByteArray();
        days.offsets.clear();
    }
}

QDateTime readDateTime(QStringView text) {
    refreshLocalZone();
    return readDateTimeInKnownZone(text);
}

QDateTime readDateTimeInKnownZone(QStringView s) {
    s = s.trimmed();
    bool ok = true;
    // yyyy-MM-ddTHH:mm:ss
    if (s.size() < 19 || s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':' ||
        s.at(16) != u':')
        return {};
    const int year = digits(s, 0, 4, &ok), month = digits(s, 5, 2, &ok), day = digits(s, 8, 2, &ok);
    const int hour = digits(s, 11, 2, &ok), minute = digits(s, 14, 2, &ok), second = digits(s, 17, 2, &ok);
    if (!ok)
        return {};
    qsizetype pos = 19;
    int msec = 0;
    if (pos < s.size() && s.at(pos) == u'.') {
        ++pos;
        int scale = 100, count = 0;
        while (pos < s.size() && s.at(pos) >= u'0' && s.at(pos) <= u'9') {
            msec += (s.at(pos).unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0)
            return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return {};
    if (pos == s.size()) {
        // No offset: local time, carried with the offset that local time has at that moment.
        if (const std::optional<int> offset = steadyLocalOffset(date))
            return QDateTime(date, time, Qt::OffsetFromUTC, *offset);
        const QDateTime local(date, time, Qt::LocalTime); // the day of a switch: asked per value
        if (local.isValid())
            return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, local.offsetFromUtc());
        // A wall-clock time that the switch skips (02:30 when clocks jump from 02:00 to 03:00)
        // names no local instant; a server still writes it, for a birth date say. Read it with
        // the offset in force before the switch rather than refuse the whole answer.
        const int before = QDateTime(date.addDays(-1), QTime(23, 0), Qt::LocalTime).offsetFromUtc();
        return QDateTime(date, time, Qt::OffsetFromUTC, before);
    }
    if (s.at(pos) == u'Z' && pos + 1 == s.size())
        return QDateTime(date, time, Qt::UTC);
    if ((s.at(pos) == u'+' || s.at(pos) == u'-') && pos + 6 == s.size() && s.at(pos + 3) == u':') {
        const int oh = digits(s, pos + 1, 2, &ok), om = digits(s, pos + 4, 2, &ok);
        if (!ok || oh > 14 || om > 59)
            return {};
        const int offset = (oh * 3600 + om * 60) * (s.at(pos) == u'-' ? -1 : 1);
        return QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    return {};
}

} // namespace mirelo::wire
