// XmlElement: a small element tree of an XML document (a request the client sent, an answer the
// server wrote), enough to read fields by name.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace testing {

struct XmlElement {
    QString name; // local name
    QString ns;
    QString text;
    bool nil = false;
    QList<XmlElement> children;

    const XmlElement *child(const QString &n) const {
        for (const XmlElement &c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
    QStringList childNames() const {
        QStringList out;
        for (const XmlElement &c : children)
            out << c.name;
        return out;
    }
    // Text of a child field; "<nil>" for a nil one, "<missing>" when there is none.
    QString field(const QString &n) const {
        const XmlElement *c = child(n);
        return !c ? QStringLiteral("<missing>") : c->nil ? QStringLiteral("<nil>") : c->text;
    }
    // This element or the first below it of that name.
    const XmlElement *find(const QString &n) const {
        if (name == n)
            return this;
        for (const XmlElement &c : children)
            if (const XmlElement *f = c.find(n))
                return f;
        return nullptr;
    }

    // The document's root element; an empty one when there is none.
    static XmlElement parse(const QByteArray &xml) {
        QXmlStreamReader r(xml);
        while (!r.atEnd() && !r.isStartElement())
            r.readNext();
        return r.isStartElement() ? read(r) : XmlElement();
    }

private:
    static XmlElement read(QXmlStreamReader &r) {
        XmlElement e;
        e.name = r.name().toString();
        e.ns = r.namespaceUri().toString();
        e.nil = r.attributes().value(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                                     QStringLiteral("nil")) == QStringLiteral("true");
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement())
                e.children.append(read(r));
            else if (r.isCharacters())
                e.text += r.text();
            else if (r.isEndElement())
                break;
        }
        return e;
    }
};

} // namespace testing
