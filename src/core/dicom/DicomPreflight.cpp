/*
 * Turns a Part 10 object into the bytes DCMTK will parse and measures its nesting beforehand.
 * prepare() drives the rest: readMeta() splits off the meta header, the transfer syntax found
 * there picks one of three routes (inflate, relabel or pass through), and walk() then runs over
 * the resulting bytes. Offsets in the result therefore refer to Prepared::bytes, not to the input.
 * A malformed meta header, a failed inflation or too deep a nesting ends in an error, while a data
 * set that stops parsing only ends the walk.
 */
#include "DicomPreflight.h"

#include <QList>

#include <zlib.h>

#include <vector>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 kUndefined = 0xffffffffu;
constexpr char kImplicitLittle[] = "1.2.840.10008.1.2";
constexpr char kExplicitBig[] = "1.2.840.10008.1.2.2";
constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";
constexpr char kExplicitLittle[] = "1.2.840.10008.1.2.1";
constexpr char kJpeg2000[] = "1.2.840.10008.1.2.4.91";

// Reads numbers in the data set's byte order: FE FF is 0xfffe when big is false and 0xfeff when it
// is true. Neither method checks at against size, so callers first test that the header fits.
struct Reader {
    const uchar *data;
    qsizetype size;
    bool big;
    quint16 u16(qsizetype at) const {
        return big ? quint16(data[at] << 8 | data[at + 1]) : quint16(data[at] | data[at + 1] << 8);
    }
    // The shifted bytes are widened to quint32 first: a byte promotes to int, and 0x80 or more
    // shifted by 24 would reach the sign bit.
    quint32 u32(qsizetype at) const {
        return big ? quint32(data[at]) << 24 | quint32(data[at + 1]) << 16 | quint32(data[at + 2]) << 8 |
                         data[at + 3]
                   : quint32(data[at]) | quint32(data[at + 1]) << 8 | quint32(data[at + 2]) << 16 |
                         quint32(data[at + 3]) << 24;
    }
};

// The explicit VRs whose length takes four bytes after two reserved ones.
bool longVr(const uchar *vr) {
    static const char *const kinds[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                        "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char *k : kinds)
        if (vr[0] == uchar(k[0]) && vr[1] == uchar(k[1]))
            return true;
    return false;
}

// Tests only the shape, two capital letters. An unfamiliar pair passes and, unless longVr() lists
// it, is read with a two-byte length.
bool isVr(const uchar *vr) {
    return vr[0] >= 'A' && vr[0] <= 'Z' && vr[1] >= 'A' && vr[1] <= 'Z';
}

struct MetaHeader {
    qsizetype end = 0; // offset of the data set
    QString transferSyntax;
    // The raw bytes of each meta element but the group length and the transfer syntax, in order.
    QList<QByteArray> others;
};

// The meta header is explicit little endian whatever the data set uses, hence the fixed false.
// Reading stops at the first element outside group 0002, whose offset becomes end. Input too short
// for one element gives an empty transfer syntax and end 132, not an error.
Result<MetaHeader> readMeta(const QByteArray &bytes) {
    const Reader r{reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), false};
    MetaHeader meta;
    qsizetype pos = 132;
    while (pos + 8 <= r.size && r.u16(pos) == 0x0002) {
        const quint16 element = r.u16(pos + 2);
        const uchar *vr = r.data + pos + 4;
        if (!isVr(vr))
            return makeError(u"the meta header is not in explicit VR"_s);
        qsizetype header = 8;
        qint64 length = r.u16(pos + 6);
        if (longVr(vr)) {
            if (pos + 12 > r.size)
                break;
            header = 12;
            length = r.u32(pos + 8);
        }
        if (length == kUndefined || pos + header + length > r.size)
            return makeError(u"the meta header runs past the end of the object"_s);
        // UIDs are padded to an even length with a NUL, which would defeat the comparisons in
        // prepare() if it stayed.
        if (element == 0x0010)
            meta.transferSyntax =
                QString::fromLatin1(bytes.mid(pos + header, length)).remove(QChar(0)).trimmed();
        else if (element != 0x0000)
            meta.others.append(bytes.mid(pos, header + length));
        pos += header + length;
    }
    meta.end = pos;
    return meta;
}

// Writes the two-byte length form, so vr must not be one longVr() accepts and value must stay
// below 65536 bytes. A 20-byte UID as element 0x0010 begins 02 00 10 00 55 49 14 00.
QByteArray element16(quint16 element, const char vr[2], const QByteArray &value) {
    QByteArray out;
    out.append(char(0x02)).append(char(0x00)).append(char(element & 0xff)).append(char(element >> 8));
    out.append(vr, 2);
    const quint16 n = quint16(value.size());
    out.append(char(n & 0xff)).append(char(n >> 8));
    return out + value;
}

// A Part 10 object with the meta header of meta, the transfer syntax uid and data set body.
QByteArray rebuild(const MetaHeader &meta, const QByteArray &uid, const QByteArray &body) {
    QByteArray value = uid;
    if (value.size() % 2)
        value.append('\0');
    QByteArray elements;
    for (const QByteArray &e : meta.others)
        elements += e;
    elements += element16(0x0010, "UI", value);
    QByteArray length(4, '\0');
    // The group length counts the bytes after its own element, so the other elements must be
    // joined before it is written.
    const quint32 n = quint32(elements.size());
    for (int i = 0; i < 4; ++i)
        length[i] = char((n >> (8 * i)) & 0xff);
    QByteArray out(128, '\0');
    out += "DICM";
    out += element16(0x0000, "UL", length);
    out += elements;
    out += body;
    return out;
}

Result<QByteArray> inflateRaw(const char *data, qsizetype size, qint64 maxBytes) {
    z_stream z{};
    // A negative window size makes zlib expect raw deflate data, without the zlib header and
    // checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return makeError(u"the deflated data set cannot be inflated (zlib)"_s);
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(size);
    int status = Z_OK;
    char chunk[64 * 1024];
    while (status != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&z);
            return makeError(u"the deflated data set is corrupt"_s);
        }
        out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        // Tested after each 64 KiB chunk, so a small input that expands enormously is dropped at
        // most one chunk past the limit.
        if (out.size() > maxBytes) {
            inflateEnd(&z);
            return makeError(
                u"the deflated data set inflates to more than %1 MiB"_s.arg(maxBytes / (1024 * 1024)));
        }
        // A full chunk may leave output pending inside zlib, so exhausted input ends the loop only
        // when the chunk has room left.
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break; // the stream stops without its end: what came is what DCMTK gets
    }
    inflateEnd(&z);
    return out;
}

} // namespace

// prepare() also uses this as a test: a UID with a name here is relabelled as JPEG 2000. Adding a
// name therefore changes how such objects are handed on.
QString DicomPreflight::syntaxName(const QString &uid) {
    if (uid == u"1.2.840.10008.1.2.4.201"_s)
        return u"High-Throughput JPEG 2000 Lossless"_s;
    if (uid == u"1.2.840.10008.1.2.4.202"_s)
        return u"High-Throughput JPEG 2000 with RPCL Options Lossless"_s;
    if (uid == u"1.2.840.10008.1.2.4.203"_s)
        return u"High-Throughput JPEG 2000"_s;
    return {};
}

Result<DicomPreflight::Walk> DicomPreflight::walk(const QByteArray &bytes, qsizetype start, bool explicitVr,
                                                  bool bigEndian) {
    // Each pass reads one element or item header and moves pos on by at least 8 bytes, so the loop
    // ends on any input. Every break keeps the depth and pixel position found so far.
    Walk out;
    const Reader r{reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), bigEndian};
    struct Frame {
        qsizetype end; // -1: undefined length, closed by a delimiter
        bool sequence;
        bool pixels; // encapsulated pixel data: its items are fragments, not data sets
        bool explicitVr;
    };
    std::vector<Frame> stack;
    int depth = 0, deepest = 0;
    // Items sit on the stack but do not count as depth: a sequence inside an item of another
    // sequence makes three frames and depth 2.
    const auto pop = [&] {
        if (stack.back().sequence || stack.back().pixels)
            --depth;
        stack.pop_back();
    };
    qsizetype pos = start;
    for (;;) {
        // Several levels can end at the same offset, so all of them are closed before the next
        // header is read. An item of length 0 is closed here at once.
        while (!stack.empty() && stack.back().end >= 0 && pos >= stack.back().end)
            pop();
        if (pos + 8 > r.size)
            break;
        const quint16 group = r.u16(pos), element = r.u16(pos + 2);
        const bool explicitHere = stack.empty() ? explicitVr : stack.back().explicitVr;
        if (group == 0xfffe) {
            const quint32 length = r.u32(pos + 4);
            pos += 8;
            if (element == 0xe000) {
                if (!stack.empty() && stack.back().pixels) {
                    // Fragments are skipped whole, since compressed bytes could look like tags.
                    if (length == kUndefined || pos + qint64(length) > r.size)
                        break;
                    pos += length;
                    continue;
                }
                stack.push_back(
                    {length == kUndefined ? -1 : pos + qsizetype(length), false, false, explicitHere});
            } else if (element == 0xe00d) {
                // A stray item delimiter, with a sequence or pixel data on top, must not close
                // that level.
                if (!stack.empty() && !stack.back().sequence && !stack.back().pixels)
                    pop();
            } else if (element == 0xe0dd) {
                // Items left open without their own delimiter are closed first, then the one
                // sequence or pixel data this delimiter belongs to.
                while (!stack.empty() && !stack.back().sequence && !stack.back().pixels)
                    pop();
                if (!stack.empty())
                    pop();
            }
            continue;
        }
        qsizetype header = 8;
        qint64 length = 0;
        bool sequence = false, unknown = false;
        if (explicitHere) {
            const uchar *vr = r.data + pos + 4;
            if (!isVr(vr))
                break;
            if (longVr(vr)) {
                if (pos + 12 > r.size)
                    break;
                header = 12;
                length = r.u32(pos + 8);
            } else {
                length = r.u16(pos + 6);
            }
            unknown = vr[0] == 'U' && vr[1] == 'N';
            // A UN of known length is not opened; its value is skipped like any other.
            sequence = (vr[0] == 'S' && vr[1] == 'Q') || (unknown && length == kUndefined);
        } else {
            length = r.u32(pos + 4);
            // Implicit VR carries no type, so a sequence of known length is recognised by its
            // value starting with an item tag. An empty one passes as an ordinary empty value.
            sequence = length == kUndefined || (length >= 8 && pos + 12 <= r.size &&
                                                r.u16(pos + 8) == 0xfffe && r.u16(pos + 10) == 0xe000);
        }
        pos += header;
        if (group == 0x7fe0 && element == 0x0010 && length == kUndefined) {
            stack.push_back({-1, false, true, explicitHere});
            // Encapsulated pixel data counts as a level but is not held to the limit, as its
            // fragments open no further ones.
            deepest = std::max(deepest, ++depth);
            continue;
        }
        if (sequence) {
            // An undefined-length UN is a sequence in implicit VR.
            stack.push_back(
                {length == kUndefined ? -1 : pos + qsizetype(length), true, false, explicitHere && !unknown});
            deepest = std::max(deepest, ++depth);
            // Depth 64 still passes; the 65th open sequence is refused.
            if (depth > kMaxSequenceDepth)
                return makeError(u"the DICOM object nests more than %1 sequences"_s.arg(kMaxSequenceDepth));
            continue;
        }
        if (length == kUndefined || pos + length > r.size)
            break;
        // An empty stack means the data set itself, so the pixels of an image nested in a
        // sequence, such as an icon, are not taken for the picture.
        if (group == 0x7fe0 && element == 0x0010 && stack.empty()) {
            out.pixelOffset = pos;
            out.pixelLength = length;
        }
        pos += length;
    }
    out.depth = deepest;
    return out;
}

Result<DicomPreflight::Prepared> DicomPreflight::prepare(const QByteArray &bytes, qint64 maxBytes) {
    Result<MetaHeader> meta = readMeta(bytes);
    if (!meta)
        return makeError(u"the DICOM object cannot be read (%1)"_s.arg(meta.error()));
    Prepared out;
    out.transferSyntax = meta.value().transferSyntax;
    const QString &uid = out.transferSyntax;
    if (uid == QLatin1String(kDeflated)) {
        Result<QByteArray> body =
            inflateRaw(bytes.constData() + meta.value().end, bytes.size() - meta.value().end, maxBytes);
        if (!body)
            return makeError(body.error());
        out.bytes = rebuild(meta.value(), kExplicitLittle, body.value());
        out.inflated = true;
    } else if (!syntaxName(uid).isEmpty()) {
        // Only the label changes; the data set is copied byte for byte.
        out.bytes = rebuild(meta.value(), kJpeg2000, bytes.mid(meta.value().end));
        out.rewrittenAsJ2k = true;
    } else {
        out.bytes = bytes;
    }
    // Any other syntax, even an empty one, is walked as explicit little endian, which is also what
    // the inflated and relabelled objects hold.
    const bool big = uid == QLatin1String(kExplicitBig);
    const bool implicit = uid == QLatin1String(kImplicitLittle);
    // Where the data set starts in the bytes DCMTK gets: after the meta header, whose length
    // the rebuilt one may change.
    qsizetype start = meta.value().end;
    // QByteArray copies share their buffer, so equal pointers mean the input was passed through.
    // Relabelling a deflated object shortens the UID from 22 to 20 bytes, which alone moves the
    // data set 2 bytes forward.
    if (out.bytes.constData() != bytes.constData()) {
        Result<MetaHeader> again = readMeta(out.bytes);
        start = again ? again.value().end : start;
    }
    Result<Walk> walked = walk(out.bytes, start, !implicit, big);
    if (!walked)
        return makeError(walked.error());
    out.depth = walked.value().depth;
    out.pixelOffset = walked.value().pixelOffset;
    out.pixelLength = walked.value().pixelLength;
    return out;
}

} // namespace mirelo
