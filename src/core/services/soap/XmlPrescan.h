// XmlPrescan: one linear pass over a document before QXmlStreamReader sees it, refusing an
// element with more attributes than a SOAP answer or a service description ever needs (the
// reader checks the attributes of one element against each other in quadratic time, so a flood
// of them would hold the thread for a minute), and any document type declaration: SOAP messages
// and service descriptions carry no DTD, and the attribute defaults a DTD declares would reach
// the reader's quadratic check without being written in any tag.
#pragma once

#include <QByteArray>
#include <QString>

namespace mirelo {

class XmlPrescan {
public:
    // Attributes and namespace declarations of one element; real documents carry a dozen.
    static constexpr int kMaxAttributesPerElement = 256;

    // An empty text when the document may go to the reader, otherwise why it may not (with the
    // line of the element or the declaration). Malformed markup is left for the reader to report.
    static QString check(const QByteArray &document, int maxAttributes = kMaxAttributesPerElement);
};

} // namespace mirelo
