#include "services/soap/XmlPrescan.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Position just after the first occurrence of the marker at or after from, or the end.
qsizetype after(const QByteArray &doc, qsizetype from, const char *marker) {
    const qsizetype at = doc.indexOf(marker, from);
    return at < 0 ? doc.size() : at + qsizetype(std::strlen(marker));
}
// The bytes that end a run of plain characters inside a start tag.
constexpr std::array<bool, 256> kTagStops = [] {
    std::array<bool, 256> stops{};
    stops[uchar('"')] = stops[uchar('\'')] = stops[uchar('=')] = stops[uchar('>')] = true;
    return stops;
}();
// The first byte of d[k..n) that ends a run of plain characters inside a start tag, or n.
// Sixteen bytes at a time where the processor has SSE2 (most tags end within one or two such
// blocks), byte by byte elsewhere and for the last bytes.
qsizetype nextTagStop(const char *d, qsizetype k, qsizetype n) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"'), apostrophe = _mm_set1_epi8('\''), equals = _mm_set1_epi8('='),
                  close = _mm_set1_epi8('>');
    for (; n - k >= 16; k += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + k));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)),
                         _mm_or_si128(_mm_cmpeq_epi8(block, equals), _mm_cmpeq_epi8(block, close)));
        if (const int mask = _mm_movemask_epi8(hits))
            return k + __builtin_ctz(unsigned(mask));
    }
#endif
    while (k < n && !kTagStops[uchar(d[k])])
        ++k;
    return k;
}
// The line of a position, counted only for the message of a refusal.
int lineAt(const char *d, qsizetype pos) {
    return 1 + int(std::count(d, d + pos, '\n'));
}
} // namespace

QString XmlPrescan::check(const QByteArray &doc, int maxAttributes) {
    const qsizetype n = doc.size();
    const char *d = doc.constData();
    qsizetype i = 0;
    while (i < n) {
        const char *lt = static_cast<const char *>(std::memchr(d + i, '<', size_t(n - i)));
        if (!lt)
            break;
        const qsizetype tag = lt - d;
        qsizetype next = tag + 1;
        const char second = n - tag >= 2 ? d[tag + 1] : '/'; // a '<' at the very end: nothing follows
        if (second == '/') {
            // An end tag: its name holds no attribute.
        } else if (second == '!' && n - tag >= 4 && std::memcmp(d + tag, "<!--", 4) == 0) {
            next = after(doc, tag + 4, "-->");
        } else if (second == '!' && n - tag >= 9 && std::memcmp(d + tag, "<![CDATA[", 9) == 0) {
            next = after(doc, tag + 9, "]]>");
        } else if (second == '!') {
            // Outside comments and CDATA, "<!" begins a document type declaration or one of the
            // declarations that only a DTD holds (<!ATTLIST, <!ENTITY, <!ELEMENT).
            const qsizetype nameEnd = std::min(n, tag + 10);
            qsizetype k = tag + 2;
            while (k < nameEnd && d[k] >= 'A' && d[k] <= 'Z')
                ++k;
            const QString keyword = QString::fromLatin1(d + tag + 2, k - tag - 2);
            // A web page (a captive portal, a proxy's error) says so in its first bytes.
            const bool html = keyword == u"DOCTYPE"_s && n - k > 5 &&
                              QByteArray(d + k, 5).trimmed().toLower().startsWith("html");
            return u"the document %1 (<!%2 at line %3); SOAP messages and service descriptions carry none"_s
                .arg(html ? u"is an HTML page with a document type declaration"_s
                          : u"holds a document type declaration"_s,
                     keyword)
                .arg(lineAt(d, tag));
        } else if (second == '?') {
            // A processing instruction (the XML declaration): the reader judges it.
            next = after(doc, tag + 2, "?>");
        } else {
            // A start tag: every '=' outside a quoted value begins one attribute.
            int attributes = 0;
            qsizetype k = tag + 1;
            for (; (k = nextTagStop(d, k, n)) < n; ++k) {
                const char c = d[k];
                if (c == '>')
                    break;
                if (c == '=') {
                    if (++attributes > maxAttributes)
                        return u"an element at line %1 has more than %2 attributes"_s.arg(lineAt(d, tag))
                            .arg(maxAttributes);
                    continue;
                }
                // A quoted value: nothing in it counts, up to the same quote.
                const void *close = std::memchr(d + k + 1, c, size_t(n - k - 1));
                if (!close) {
                    k = n;
                    break;
                }
                k = static_cast<const char *>(close) - d;
            }
            next = k + 1;
        }
        i = next;
    }
    return {};
}

} // namespace mirelo
