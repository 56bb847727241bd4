// WireLexicon: the forms in which texts of the SOAP wire carry flags, integers, date-times and
// absent values (XML Schema boolean, int, dateTime, xsi:nil). The client's request writer and
// answer reader and the server's request reader and answer writer all go through it, so the two
// peers write one spelling and read the same set of spellings.
//
// Written: "true" / "false"; the integer in decimal; a date-time as yyyy-MM-ddTHH:mm:ss, then
// ".zzz" when it has milliseconds, then its offset ("Z" for UTC, else "+01:00"); an absent value
// as an empty element with i:nil="true".
// Read (blanks around the text ignored): "true", "1", "false", "0"; a decimal int; a date-time
// with or without fractional seconds (kept to the millisecond) and with or without offset, a
// date-time without offset being the reader's local time (what earlier servers wrote); nil as
// "true" or "1".
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace mirelo::wire {

inline constexpr auto kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

QString flagText(bool value);
std::optional<bool> readFlag(QStringView text);

QString integerText(int value);
std::optional<int> readInteger(QStringView text);

// The value of an xsi:nil attribute: true when the element stands for an absent value.
bool isNil(QStringView attribute);

QString dateTimeText(const QDateTime &value);
// Invalid QDateTime on any error. Without offset the time is local, and the value carries the
// offset from UTC that local time has then (Qt::OffsetFromUTC).
QDateTime readDateTime(QStringView text);
// The same for the many dates of one answer: the time zone (TZ) is looked up once, by
// refreshLocalZone() on the same thread before them, instead of once a date.
void refreshLocalZone();
QDateTime readDateTimeInKnownZone(QStringView text);

} // namespace mirelo::wire
