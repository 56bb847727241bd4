/*
 * Turns the technical text of a failure into a kind with its details, and from there into a
 * sentence from LocalizedStrings. Each form in kTable becomes, through patternOf(), a regular
 * expression that recovers the details from a finished text. read() tries these in table order,
 * and localized() puts the details into the sentence with fill(). fill() calls localized() on each
 * detail in turn, so a failure quoted inside another gets its sentence as well. A text that fits
 * no form comes back unchanged.
 */
#include "utils/FailureReason.h"

#include "utils/LocalizedStrings.h"

#include <QRegularExpression>

namespace mirelo::FailureReason {

using namespace Qt::StringLiterals;

namespace {

// The technical forms, the more particular before the more general one they also match.
const QList<Kind> kTable = {
    // Two forms failed: the DICOM object, then the server's picture.
    {"REASON_BOTH_FORMS", u"%1; the picture form: %2"_s},
    {"REASON_IN_FRAME", u"frame %1: %2"_s},
    // The DICOM object as a whole.
    {"REASON_DICOM_EMPTY", u"the DICOM object is empty"_s},
    {"REASON_DICOM_TOO_LARGE", u"the DICOM object is larger than %1 MiB"_s},
    {"REASON_NOT_DICOM", u"this is not a DICOM file (no DICM marker after the preamble)"_s},
    {"REASON_DICOM_UNREADABLE", u"the DICOM object cannot be read (%1)"_s},
    {"REASON_NO_DATA_SET", u"the DICOM object holds no data set"_s},
    {"REASON_NESTING", u"the DICOM object nests more than %1 sequences"_s},
    {"REASON_META_NOT_EXPLICIT", u"the meta header is not in explicit VR"_s},
    {"REASON_META_TRUNCATED", u"the meta header runs past the end of the object"_s},
    {"REASON_DEFLATE_FAILED", u"the deflated data set cannot be inflated (zlib)"_s},
    {"REASON_DEFLATE_CORRUPT", u"the deflated data set is corrupt"_s},
    {"REASON_SYNTAX_UNKNOWN", u"the transfer syntax of the object is unknown"_s},
    {"REASON_SYNTAX", u"the transfer syntax %1 is not supported"_s},
    // What the object holds.
    {"REASON_FLOAT_PIXELS", u"floating-point pixel data (a dose grid or a parametric map) is not shown"_s},
    {"REASON_NO_IMAGE", u"there is no image in this object"_s},
    {"REASON_PHOTOMETRIC", u"the photometric interpretation %1 with %2 samples a pixel is not shown"_s},
    {"REASON_JPEG2000_ONLY", u"%1 is only valid inside JPEG 2000"_s},
    {"REASON_NO_SIZE", u"the picture has no size (rows and columns)"_s},
    {"REASON_ONE_BIT", u"1-bit pixels (a segmentation or an overlay) are not shown"_s},
    {"REASON_BITS_ALLOCATED", u"%1 bits allocated a pixel are not supported (8 or 16)"_s},
    {"REASON_COLOUR_BITS", u"colour pictures of %1 bits a sample are not shown (8)"_s},
    {"REASON_PICTURE_TOO_LARGE",
     u"the picture is too large: %1 x %2 pixels (at most %3 a side, %4 pixels and %5 MiB a frame)"_s},
    {"REASON_FRAME_COUNT", u"the object says it holds %1 frames (1 to %2)"_s},
    {"REASON_BITS_STORED", u"%1 bits stored in %2 allocated is not a valid pixel format"_s},
    {"REASON_HIGH_BIT", u"high bit %1 does not fit %2 bits stored in %3 allocated"_s},
    {"REASON_RESCALE_RANGE", u"the rescale (slope %1, intercept %2) gives values out of range"_s},
    {"REASON_PALETTE_DESCRIPTOR", u"the %1 palette has no descriptor (segmented palettes are not shown)"_s},
    {"REASON_PALETTE_TABLE", u"the %1 palette has no table (segmented palettes are not shown)"_s},
    // Its pixel data.
    {"REASON_NO_PIXEL_DATA", u"the object holds no pixel data"_s},
    {"REASON_PIXELS_SHORT_FRAMES", u"the pixel data is shorter than %1 x %2 pixels x %3 frames"_s},
    {"REASON_PIXELS_SHORT", u"the pixel data is shorter than %1 x %2 pixels"_s},
    {"REASON_NO_FRAME", u"the object has no frame %1 (it holds %2)"_s},
    {"REASON_FRAME_SIZE", u"the size of a frame cannot be told"_s},
    {"REASON_FRAME_TOO_LARGE", u"a frame is larger than %1 MiB"_s},
    {"REASON_PIXELS_UNDECOMPRESSED", u"the pixel data cannot be decompressed (%1)"_s},
    {"REASON_PIXELS_UNREADABLE", u"the pixel data cannot be read (%1)"_s},
    {"REASON_COMPRESSED_UNREADABLE", u"the compressed pixel data cannot be read"_s},
    {"REASON_NO_FRAGMENT", u"the compressed pixel data holds no fragment"_s},
    {"REASON_FRAGMENTS_MISSING", u"the fragments of frame %1 cannot be found"_s},
    {"REASON_FRAGMENT_UNREADABLE", u"a fragment of the compressed pixel data cannot be read"_s},
    {"REASON_JPEG_TEM", u"the JPEG data is malformed (a TEM marker before its frame header)"_s},
    {"REASON_RLE_SEGMENTS", u"the RLE data is malformed (its segments)"_s},
    {"REASON_RLE_SHORT", u"the RLE data is shorter than its frame (segment %1)"_s},
    {"REASON_NO_MEMORY", u"no memory for a %1 x %2 colour picture"_s},
    {"REASON_JPEG2000_SHORT", u"the JPEG 2000 data is too short"_s},
    {"REASON_JPEG2000_NO_CODESTREAM", u"the JPEG 2000 data starts with no codestream"_s},
    {"REASON_JPEG2000_START", u"the JPEG 2000 decoder cannot start"_s},
    {"REASON_JPEG2000_HEADER", u"the JPEG 2000 header cannot be read"_s},
    {"REASON_JPEG2000_NO_SIZE", u"the JPEG 2000 picture has no valid size (%1 x %2)"_s},
    {"REASON_JPEG2000_UNDECODABLE", u"the JPEG 2000 data cannot be decoded"_s},
    {"REASON_JPEG2000_PRECISION", u"JPEG 2000 samples of %1 bits are not shown"_s},
    {"REASON_JPEG2000_COMPONENTS", u"the JPEG 2000 components differ in size or precision"_s},
    {"REASON_JPEG2000_HEADER_DIFFERS",
     u"the JPEG 2000 picture (%1 x %2, %3 components) differs from the object's header"_s},
    {"REASON_JPEG2000_ALLOCATED", u"JPEG 2000 samples of %1 bits in %2 bits allocated"_s},
    // The picture cache.
    {"REASON_NO_DICOM_FORM", u"the server does not send the DICOM object (HTTP %1)"_s},
    {"REASON_PICTURE_INSTEAD", u"the server sent a picture in place of the DICOM object"_s},
    {"REASON_PICTURE_EMPTY", u"not an image: empty"_s},
    {"REASON_PICTURE_FORMAT", u"not an image: only JPEG and PNG pictures are shown"_s},
    {"REASON_PICTURE_TRUNCATED", u"truncated JPEG picture"_s},
    {"REASON_PICTURE_UNREADABLE", u"not an image: %1"_s},
    {"REASON_FILE_UNREADABLE", u"cannot read the file: %1"_s},
    {"REASON_FILE_TOO_LARGE", u"the file is too large"_s},
    {"REASON_NO_FILE", u"no such file: %1"_s},
    {"REASON_OUTSIDE_SAMPLES", u"refused: the file is outside the samples folder"_s},
    {"REASON_NOT_A_FILE", u"refused: not a file"_s},
    {"REASON_BAD_ADDRESS", u"refused: invalid address"_s},
    {"REASON_NO_HOST", u"refused: no host in the address"_s},
    {"REASON_SCHEME", u"refused: only http, https and sample files are read"_s},
    {"REASON_CANCELLED", u"cancelled"_s},
    // The transfer.
    {"REASON_TRANSFER_START", u"HTTP request to %1 failed: cannot start the transfer"_s},
    {"REASON_ANSWER_TOO_LARGE", u"the answer is larger than %1 MB and was abandoned"_s},
    {"REASON_TIMED_OUT", u"the request timed out (%1)"_s},
    {"REASON_UNREACHABLE", u"HTTP request to %1 failed: %2"_s},
    {"REASON_CUT_OFF_BYTES", u"the answer from %1 was cut off: %2 of %3 bytes arrived"_s},
    {"REASON_CUT_OFF", u"the answer from %1 was cut off: %2"_s},
    {"REASON_REDIRECT_ELSEWHERE", u"refused: %1 redirects to another scheme, host or port"_s},
    {"REASON_REDIRECTS", u"refused: too many redirects from %1"_s},
    {"REASON_HTTP_STATUS", u"HTTP %1"_s},
};

// "%1".."%9" of a text, each one replaced by its detail; a detail that is itself a failure's text
// in its sentence too. Details are put in one pass: one holding "%2" stays as it is.
QString fill(const QString &sentence, const QStringList &details) {
    // Details are looked up by number, not by position, so a sentence may put "%2" before "%1",
    // repeat one or leave one out. A number beyond the details adds nothing, since value() then
    // gives an empty text.
    QString out;
    out.reserve(sentence.size() + 64);
    for (qsizetype i = 0; i < sentence.size(); ++i) {
        const QChar c = sentence.at(i);
        // A percent sign without a digit from 1 to 9 after it is ordinary text. Only one digit is
        // read: "%12" is detail 1 followed by a 2.
        if (c == u'%' && i + 1 < sentence.size() && sentence.at(i + 1) >= u'1' &&
            sentence.at(i + 1) <= u'9') {
            const int n = sentence.at(i + 1).digitValue();
            // The recursion ends because a detail is shorter than the text it came from: every
            // form with a placeholder also holds literal characters. In "frame 3: no such file:
            // a.dcm" the detail "3" fits no form and stays, while "no such file: a.dcm" gets its
            // own sentence around "a.dcm".
            out += localized(details.value(n - 1));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

struct Pattern {
    QRegularExpression expression;
    QList<int> order; // the detail number of each captured group
};

// The technical form as an expression: each "%N" any text (the shortest that lets the rest
// match), everything else literally.
Pattern patternOf(const QString &technical) {
    static const QRegularExpression placeholder(u"%([1-9])"_s);
    Pattern p;
    QString expression = u"^"_s;
    qsizetype at = 0;
    for (auto it = placeholder.globalMatch(technical); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The literal stretch is escaped because forms hold parentheses, which would add groups of
        // their own and shift the numbering. The group needs at least one character, so "no such
        // file: " with nothing after it is not recognised.
        expression += QRegularExpression::escape(technical.mid(at, m.capturedStart() - at)) + u"(.+?)"_s;
        p.order << m.captured(1).toInt();
        at = m.capturedEnd();
    }
    // The closing anchor matters for a form that ends in a placeholder: without it the lazy group
    // would stop after one character, and "HTTP 404" would give "4".
    expression += QRegularExpression::escape(technical.mid(at)) + u"$"_s;
    p.expression.setPattern(expression);
    // Lets a detail run over line breaks.
    p.expression.setPatternOptions(QRegularExpression::DotMatchesEverythingOption);
    return p;
}

// Built on the first call, in the order of kTable, so that one index serves both lists. A first
// call during the static initialisation of another source file could find kTable still empty and
// keep an empty list.
const QList<Pattern> &patterns() {
    static const QList<Pattern> all = [] {
        QList<Pattern> out;
        for (const Kind &k : kTable)
            out << patternOf(k.technical);
        return out;
    }();
    return all;
}

} // namespace

// The order carries meaning: it is the one in which read() tries the forms.
const QList<Kind> &kinds() {
    return kTable;
}

// The whole text has to fit a form, not just a part of it. The details come back in their
// technical wording; only fill() localizes them.
std::optional<Reason> read(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    const QList<Pattern> &all = patterns();
    // The first match wins, so a new form goes above any broader one. "the answer from h was cut
    // off: 10 of 20 bytes arrived" gives REASON_CUT_OFF_BYTES three details; REASON_CUT_OFF
    // further down would fit too, with "10 of 20 bytes arrived" as its second.
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QRegularExpressionMatch m = all.at(i).expression.match(text);
        if (!m.hasMatch())
            continue;
        Reason r{QString::fromLatin1(kTable.at(i).key), {}};
        const QList<int> &order = all.at(i).order;
        // Sorts the captures by detail number: for a form "%2 of %1" the order is 2, 1, so detail
        // 1 comes from group 2. The numbers of a form must run from 1 without gaps or repeats: for
        // a missing one indexOf() gives -1, and group 0 is the whole text, on which fill() could
        // recurse without end.
        for (int n = 1; n <= order.size(); ++n)
            r.details << m.captured(int(order.indexOf(n)) + 1);
        return r;
    }
    return std::nullopt;
}

// Falls back to the technical text when no form matches and also when LocalizedStrings gives an
// empty sentence for the kind, so a failure without a translation still shows its wording.
QString localized(const QString &text) {
    const std::optional<Reason> r = read(text);
    if (!r)
        return text;
    const QString sentence = LocalizedStrings::text(r->kind);
    return sentence.isEmpty() ? text : fill(sentence, r->details);
}

} // namespace mirelo::FailureReason
