#include "DicomDecoder.h"

#include "DicomByteStream.h"
#include "DicomPreflight.h"
#include "Jpeg2000Frame.h"

#include <QStringDecoder>
#include <QtEndian>

// DCMTK's own headers come after its configuration header.
#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// The codecs are registered once for the process, and DCMTK's own log is silenced: its
// warnings may quote element values, which can be patient data.
void prepareDcmtk() {
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);
        DcmRLEDecoderRegistration::registerCodecs();
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
    });
}

// Elements longer than this are not read with the rest: DCMTK skips them in the DicomByteStream,
// which fails at once when a length runs past the end of the object, and loads them when used.
constexpr Uint32 kEagerBytes = 64 * 1024;

// Deflated data sets reach DCMTK inflated (DicomPreflight), as explicit little endian: their
// skipped elements would otherwise lie in inflated bytes that a reopened stream does not see.
bool supportedTransferSyntax(E_TransferSyntax xfer) {
    switch (xfer) {
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_RLELossless:
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
    case EXS_JPEG2000LosslessOnly:
    case EXS_JPEG2000:
        return true;
    default:
        return false;
    }
}

bool isJpeg2000(E_TransferSyntax xfer) {
    return xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000;
}

// The elements of one item (not those inside its sequences), walked once and ordered by tag, read
// as DCMTK's findAndGet functions of the item read them. DCMTK searches its element list from the
// start for every attribute, and a frame reads some sixty, most of them absent; here each is a
// binary search. Where a tag occurs twice the first in the item's order is the one read, as
// DCMTK's search finds it. The table holds the item's elements: it is built again after anything
// that may replace one (a conversion of the character set).
class Elements {
public:
    explicit Elements(DcmItem *item)
        : m_item(item) {
        m_elements.reserve(item->card());
        for (DcmObject *o = item->nextInContainer(nullptr); o; o = item->nextInContainer(o))
            m_elements.push_back({key(o->getTag()), static_cast<DcmElement *>(o)});
        const auto byTag = [](const Entry &a, const Entry &b) { return a.tag < b.tag; };
        if (!std::is_sorted(m_elements.begin(), m_elements.end(), byTag))
            std::stable_sort(m_elements.begin(), m_elements.end(), byTag);
    }

    DcmItem *item() const { return m_item; }

    DcmElement *find(const DcmTagKey &tag) const {
        const quint32 k = key(tag);
        const auto at = std::lower_bound(m_elements.begin(), m_elements.end(), k,
                                         [](const Entry &e, quint32 t) { return e.tag < t; });
        return at != m_elements.end() && at->tag == k ? at->element : nullptr;
    }

    bool tagExists(const DcmTagKey &tag) const { return find(tag) != nullptr; }

    OFCondition findAndGetElement(const DcmTagKey &tag, DcmElement *&element) const {
        element = find(tag);
        return element ? EC_Normal : EC_TagNotFound;
    }

    OFCondition findAndGetOFStringArray(const DcmTagKey &tag, OFString &value) const {
        DcmElement *e = find(tag);
        const OFCondition c = e ? e->getOFStringArray(value) : EC_TagNotFound;
        if (c.bad())
            value.clear();
        return c;
    }

    OFCondition findAndGetOFString(const DcmTagKey &tag, OFString &value, unsigned long pos = 0) const {
        DcmElement *e = find(tag);
        const OFCondition c = e ? e->getOFString(value, pos) : EC_TagNotFound;
        if (c.bad())
            value.clear();
        return c;
    }

    template<typename T> OFCondition findAndGet(const DcmTagKey &tag, T &value, unsigned long pos = 0) const {
        DcmElement *e = find(tag);
        OFCondition c = EC_TagNotFound;
        if (e) {
            if constexpr (std::is_same_v<T, Uint16>)
                c = e->getUint16(value, pos);
            else if constexpr (std::is_same_v<T, Sint16>)
                c = e->getSint16(value, pos);
            else if constexpr (std::is_same_v<T, Sint32>)
                c = e->getSint32(value, pos);
            else
                c = e->getFloat64(value, pos);
        }
        if (c.bad())
            value = 0;
        return c;
    }
    OFCondition findAndGetUint16(const DcmTagKey &tag, Uint16 &v, unsigned long pos = 0) const {
        return findAndGet(tag, v, pos);
    }
    OFCondition findAndGetSint16(const DcmTagKey &tag, Sint16 &v, unsigned long pos = 0) const {
        return findAndGet(tag, v, pos);
    }
    OFCondition findAndGetSint32(const DcmTagKey &tag, Sint32 &v, unsigned long pos = 0) const {
        return findAndGet(tag, v, pos);
    }
    OFCondition findAndGetFloat64(const DcmTagKey &tag, Float64 &v, unsigned long pos = 0) const {
        return findAndGet(tag, v, pos);
    }

    OFCondition findAndGetUint16Array(const DcmTagKey &tag, const Uint16 *&value,
                                      unsigned long *count) const {
        DcmElement *e = find(tag);
        Uint16 *array = nullptr;
        const OFCondition c = e ? e->getUint16Array(array) : EC_TagNotFound;
        value = c.good() ? array : nullptr;
        if (count)
            *count = c.good() ? e->getLength() / sizeof(Uint16) : 0;
        return c;
    }

    // Item itemNum of a sequence (-1: its last).
    OFCondition findAndGetSequenceItem(const DcmTagKey &tag, DcmItem *&item, long itemNum) const {
        item = nullptr;
        DcmElement *e = find(tag);
        if (!e)
            return EC_TagNotFound;
        if (e->ident() != EVR_SQ && e->ident() != EVR_pixelSQ)
            return EC_InvalidVR;
        auto *sequence = static_cast<DcmSequenceOfItems *>(e);
        const unsigned long count = sequence->card();
        if (count == 0 || itemNum < -1 || (itemNum >= 0 && static_cast<unsigned long>(itemNum) >= count))
            return EC_IllegalParameter;
        item = sequence->getItem(itemNum == -1 ? count - 1 : static_cast<unsigned long>(itemNum));
        return item ? EC_Normal : EC_IllegalCall;
    }

private:
    struct Entry {
        quint32 tag;
        DcmElement *element;
    };
    static quint32 key(const DcmTagKey &tag) { return (quint32(tag.getGroup()) << 16) | tag.getElement(); }

    DcmItem *m_item;
    std::vector<Entry> m_elements;
};

QString text(const Elements &item, const DcmTagKey &tag) {
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad())
        return {};
    return QString::fromUtf8(value.c_str(), qsizetype(value.length())).trimmed();
}

std::optional<double> number(const Elements &item, const DcmTagKey &tag, unsigned long pos = 0) {
    Float64 v = 0;
    if (item.findAndGetFloat64(tag, v, pos).bad() || !std::isfinite(v))
        return std::nullopt;
    return double(v);
}

std::optional<long> integer(const Elements &item, const DcmTagKey &tag) {
    Uint16 u = 0;
    if (item.findAndGetUint16(tag, u).good())
        return long(u);
    Sint32 s = 0;
    if (item.findAndGetSint32(tag, s).good())
        return long(s);
    return std::nullopt;
}

// Fills rowSpacing and columnSpacing from a two-valued spacing attribute; false when it is
// absent or not two positive numbers.
bool readSpacing(const Elements &item, const DcmTagKey &tag, DicomSlice &slice) {
    const auto row = number(item, tag, 0);
    const auto column = number(item, tag, 1);
    // A spacing of a micrometre or of ten metres is no pixel's: read as absent.
    if (!row || !column || *row < 1e-3 || *column < 1e-3 || *row > 1e4 || *column > 1e4)
        return false;
    slice.rowSpacing = *row;
    slice.columnSpacing = *column;
    return true;
}

// Every stored value reduced to its Bits Stored bits below High Bit, sign-extended when signed,
// written as Out (one or two bytes); the range of the values is noted on the way. Without a
// branch a pixel: a CT slice is a quarter of a million of them.
// The range of the values is a reduction over 32-bit integers, which the x86-64 baseline (SSE2)
// cannot do in vector registers; an AVX2 copy of the loop is chosen at run time where the
// processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MIRELO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MIRELO_VECTOR_CLONES
#endif

template<typename Word, typename Out>
MIRELO_VECTOR_CLONES void unpackAs(const Word *__restrict words, qsizetype count, int shift, quint32 mask,
                                   quint32 signBit, Out *__restrict out, DicomSlice &slice) {
    const unsigned sh = unsigned(shift);
    int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 raw = (quint32(words[i]) >> sh) & mask;
        const int value = int(raw ^ signBit) - int(signBit); // signBit is 0 for unsigned values
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
        out[i] = Out(value);
    }
    slice.minValue = lowest;
    slice.maxValue = highest;
}

// 16-bit words to 16-bit values, in 16-bit lanes (twice the words a vector instruction takes of
// the general loop above): the value's pattern is the same in 16 bits whatever its sign, and its
// range is a reduction over signed or unsigned 16-bit integers.
// Values under a high bit other than the word's top one (rare) are shifted down first.
template<typename Value, bool Shifted>
MIRELO_VECTOR_CLONES void unpackWords(const quint16 *__restrict words, qsizetype count, int shift,
                                      quint16 mask, quint16 signBit, quint16 *__restrict out,
                                      DicomSlice &slice) {
    const unsigned sh = unsigned(shift);
    Value lowest = std::numeric_limits<Value>::max(), highest = std::numeric_limits<Value>::min();
    for (qsizetype i = 0; i < count; ++i) {
        const quint16 raw = quint16((Shifted ? quint16(words[i] >> sh) : words[i]) & mask);
        const quint16 pattern = quint16(quint16(raw ^ signBit) - signBit);
        const Value value = Value(pattern);
        lowest = value < lowest ? value : lowest;
        highest = value > highest ? value : highest;
        out[i] = pattern;
    }
    slice.minValue = lowest;
    slice.maxValue = highest;
}

template<typename Word>
void unpack(const Word *words, qsizetype count, int bitsStored, int highBit, DicomSlice &slice) {
    const int shift = highBit + 1 - bitsStored;
    const quint32 mask = (quint32(1) << bitsStored) - 1;
    const quint32 signBit = slice.isSigned ? quint32(1) << (bitsStored - 1) : 0;
    slice.storedValues.resize(count * slice.bytesPerPixel());
    if constexpr (sizeof(Word) == 2) {
        if (slice.bytesPerPixel() == 2) {
            auto *out = reinterpret_cast<quint16 *>(slice.storedValues.data());
            const auto m = quint16(mask), sign = quint16(signBit);
            if (slice.isSigned)
                (shift ? unpackWords<qint16, true> : unpackWords<qint16, false>)(words, count, shift, m, sign,
                                                                                 out, slice);
            else
                (shift ? unpackWords<quint16, true> : unpackWords<quint16, false>)(words, count, shift, m,
                                                                                   sign, out, slice);
            return;
        }
    }
    if (slice.bytesPerPixel() == 1)
        unpackAs(words, count, shift, mask, signBit, reinterpret_cast<quint8 *>(slice.storedValues.data()),
                 slice);
    else
        unpackAs(words, count, shift, mask, signBit, reinterpret_cast<quint16 *>(slice.storedValues.data()),
                 slice);
}

// Image Orientation (Patient), when it holds two unit vectors at right angles (within the
// rounding of the decimal strings they are written in).
std::optional<std::array<double, 6>> orientation(const Elements &item) {
    std::array<double, 6> v{};
    for (unsigned long i = 0; i < 6; ++i) {
        const auto c = number(item, DCM_ImageOrientationPatient, i);
        if (!c)
            return std::nullopt;
        v[i] = *c;
    }
    const double row = std::hypot(v[0], v[1], v[2]), column = std::hypot(v[3], v[4], v[5]);
    const double dot = v[0] * v[3] + v[1] * v[4] + v[2] * v[5];
    if (std::abs(row - 1) > 0.01 || std::abs(column - 1) > 0.01 || std::abs(dot) > 0.01)
        return std::nullopt;
    return v;
}

// Patient Orientation: two values of the letters L, R, A, P, H, F; anything else is dropped.
QStringList patientDirections(const Elements &item) {
    const QStringList values = text(item, DCM_PatientOrientation).toUpper().split(u'\\');
    if (values.size() != 2)
        return {};
    for (const QString &v : values) {
        if (v.isEmpty() || v.size() > 3)
            return {};
        for (QChar c : v)
            if (!u"LRAPHF"_s.contains(c))
                return {};
    }
    return values;
}

// A date (DA) as QDate::fromString reads it in the form yyyyMMdd; eight digits, the usual value,
// without its format parser, which costs as much as the rest of a header's attributes.
QDate dicomDate(const QString &value) {
    const auto digit = [&](int i) { return value.at(i).unicode() - u'0'; };
    if (value.size() != 8 ||
        !std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; }))
        return QDate::fromString(value, u"yyyyMMdd"_s);
    const int year = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    if (year == 0)
        return QDate::fromString(value, u"yyyyMMdd"_s);
    return QDate(year, digit(4) * 10 + digit(5), digit(6) * 10 + digit(7));
}

Error fail(const QString &why) {
    return makeError(why);
}

bool isJpegProcess(E_TransferSyntax xfer) {
    return xfer == EXS_JPEGProcess1 || xfer == EXS_JPEGProcess2_4 || xfer == EXS_JPEGProcess14 ||
           xfer == EXS_JPEGProcess14SV1;
}

// Whether DCMTK's JPEG decoder would loop for ever on a fragment: looking for the sample
// precision, it walks the markers up to the frame header and does not move past a TEM marker
// (FF01). The walk here goes at least as far as DCMTK's: every marker segment is skipped by its
// length, the markers without one by two bytes; it ends at the frame header, at a byte that is
// no marker, or at the end.
bool jpegFragmentWouldHang(const Uint8 *data, Uint32 length) {
    Uint32 offset = 0;
    while (offset + 4 < length) {
        if (data[offset] != 0xff)
            return false;
        const Uint8 marker = data[offset + 1];
        if (marker == 0x01)
            return true;
        const bool frameHeader =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader)
            return false;
        if ((marker >= 0x02 && marker <= 0xbf) || (marker >= 0xd0 && marker <= 0xd9))
            offset += 2;
        else
            offset += 2 + ((Uint32(data[offset + 2]) << 8) | data[offset + 3]);
    }
    return false;
}

bool jpegWouldHang(DcmElement *pixels, E_TransferSyntax xfer) {
    auto *pixelData = dynamic_cast<DcmPixelData *>(pixels);
    DcmPixelSequence *sequence = nullptr;
    if (!pixelData || pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence)
        return false;
    for (unsigned long i = 1; i < sequence->card(); ++i) { // item 0 is the offset table
        DcmPixelItem *fragment = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(fragment, i).good() && fragment && fragment->getUint8Array(bytes).good() &&
            bytes && jpegFragmentWouldHang(bytes, fragment->getLength()))
            return true;
    }
    return false;
}

// The item that holds a frame's functional group (Pixel Measures, Frame VOI LUT, Pixel Value
// Transformation of an enhanced object): the frame's own item, else the shared one, else the data
// set itself, where a classic object keeps the same attributes. The table of a group's item is
// kept in storage.
const Elements &functionalGroup(const Elements &data, const DcmTagKey &group, int frame,
                                std::optional<Elements> &storage) {
    for (const auto &[sequence, item] : {std::pair{DCM_PerFrameFunctionalGroupsSequence, frame},
                                         std::pair{DCM_SharedFunctionalGroupsSequence, 0}}) {
        DcmItem *groups = nullptr, *found = nullptr;
        if (data.findAndGetSequenceItem(sequence, groups, item).good() && groups &&
            Elements(groups).findAndGetSequenceItem(group, found, 0).good() && found)
            return storage.emplace(found);
    }
    return data;
}

// The frame's fragments of encapsulated pixel data, joined: the whole sequence for one frame,
// else the fragments from the frame's start (by the offset table, or one a frame) to the next's.
Result<QByteArray> frameFragments(DcmElement *pixels, E_TransferSyntax xfer, int frame, int frames) {
    auto *pixelData = dynamic_cast<DcmPixelData *>(pixels);
    DcmPixelSequence *sequence = nullptr;
    if (!pixelData || pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence)
        return makeError(u"the compressed pixel data cannot be read"_s);
    const Uint32 items = Uint32(sequence->card());
    if (items < 2)
        return makeError(u"the compressed pixel data holds no fragment"_s);
    Uint32 first = 1, end = items;
    if (frames > 1) {
        if (items - 1 == Uint32(frames)) {
            first = Uint32(frame) + 1;
            end = first + 1;
        } else {
            if (DcmCodec::determineStartFragment(Uint32(frame), frames, sequence, first).bad())
                return makeError(u"the fragments of frame %1 cannot be found"_s.arg(frame + 1));
            Uint32 next = items;
            if (frame + 1 < frames &&
                DcmCodec::determineStartFragment(Uint32(frame + 1), frames, sequence, next).bad())
                next = items;
            end = std::max(first + 1, next);
        }
    }
    QByteArray out;
    // One fragment (the usual case) is read where DCMTK holds it: the object outlives the frame.
    if (end == first + 1 && first < items) {
        DcmPixelItem *fragment = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(fragment, first).bad() || !fragment || fragment->getUint8Array(bytes).bad())
            return makeError(u"a fragment of the compressed pixel data cannot be read"_s);
        return bytes ? QByteArray::fromRawData(reinterpret_cast<const char *>(bytes),
                                               qsizetype(fragment->getLength()))
                     : QByteArray();
    }
    for (Uint32 i = first; i < end && i < items; ++i) {
        DcmPixelItem *fragment = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(fragment, i).bad() || !fragment || fragment->getUint8Array(bytes).bad())
            return makeError(u"a fragment of the compressed pixel data cannot be read"_s);
        if (bytes)
            out.append(reinterpret_cast<const char *>(bytes), qsizetype(fragment->getLength()));
    }
    return out;
}

// Whether an RLE frame's header would send DCMTK's decoder out of the frame: it follows the
// segment offsets without checking them against the data. A header holds 1 to 15 segments, one
// for each byte of each sample; the first starts after the 64 bytes of the header, and each
// starts inside the frame, after the one before.
bool rleFrameMalformed(const QByteArray &frame, int segments) {
    if (frame.size() < 64)
        return true;
    const auto word = [&](int i) {
        quint32 v;
        std::memcpy(&v, frame.constData() + 4 * i, 4);
        return qFromLittleEndian(v);
    };
    if (word(0) != quint32(segments) || segments < 1 || segments > 15 || word(1) != 64)
        return true;
    for (int i = 1; i <= segments; ++i)
        if (word(i) >= quint32(frame.size()) || (i > 1 && word(i) <= word(i - 1)))
            return true;
    return false;
}

// An RLE frame decoded: each segment (one byte of one sample, most significant first) through
// PackBits into its place, samples by plane in the host's byte order. The header is checked
// first; a segment that ends before it has filled its plane fails the frame.
Result<QByteArray> decodeRle(const QByteArray &frame, qsizetype pixels, int samples, int bytesPerSample) {
    const int segments = samples * bytesPerSample;
    if (rleFrameMalformed(frame, segments))
        return makeError(u"the RLE data is malformed (its segments)"_s);
    const auto *data = reinterpret_cast<const uchar *>(frame.constData());
    const auto offset = [&](int i) {
        quint32 v;
        std::memcpy(&v, data + 4 * (i + 1), 4);
        return qsizetype(qFromLittleEndian(v));
    };
    QByteArray out(pixels * segments, Qt::Uninitialized);
    auto *dst = reinterpret_cast<uchar *>(out.data());
    for (int s = 0; s < segments; ++s) {
        const int sample = s / bytesPerSample, significance = s % bytesPerSample; // 0: the most significant
        const int byte =
            QSysInfo::ByteOrder == QSysInfo::LittleEndian ? bytesPerSample - 1 - significance : significance;
        uchar *plane = dst + qsizetype(sample) * pixels * bytesPerSample + byte;
        qsizetype in = offset(s);
        const qsizetype end = s + 1 < segments ? offset(s + 1) : frame.size();
        qsizetype written = 0;
        while (written < pixels && in < end) {
            // The header byte is a two's complement count: 0..127 literal, -1..-127 a run.
            const int header = static_cast<uchar>(data[in++]);
            const int n = header < 128 ? header : header - 256;
            if (n >= 0) { // n + 1 bytes as they are
                const qsizetype take = std::min<qsizetype>({n + 1, pixels - written, end - in});
                for (qsizetype k = 0; k < take; ++k)
                    plane[(written + k) * bytesPerSample] = data[in + k];
                written += take;
                in += n + 1;
            } else if (n != -128 && in < end) { // the next byte 1 - n times
                const qsizetype take = std::min<qsizetype>(1 - n, pixels - written);
                const uchar v = data[in++];
                for (qsizetype k = 0; k < take; ++k)
                    plane[(written + k) * bytesPerSample] = v;
                written += take;
            }
        }
        if (written < pixels)
            return makeError(u"the RLE data is shorter than its frame (segment %1)"_s.arg(s + 1));
    }
    return out;
}

uchar clampByte(double v) {
    return uchar(std::clamp(int(std::lround(v)), 0, 255));
}

void ybrToRgb(int y, int cb, int cr, bool partial, uchar *rgb) {
    if (partial) {
        const double yy = 1.1644 * (y - 16);
        rgb[0] = clampByte(yy + 1.5960 * (cr - 128));
        rgb[1] = clampByte(yy - 0.3918 * (cb - 128) - 0.8130 * (cr - 128));
        rgb[2] = clampByte(yy + 2.0172 * (cb - 128));
    } else {
        rgb[0] = clampByte(y + 1.402 * (cr - 128));
        rgb[1] = clampByte(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128));
        rgb[2] = clampByte(y + 1.772 * (cb - 128));
    }
}

// An 8-bit three-sample frame in model (RGB, YBR_FULL, YBR_FULL_422, YBR_PARTIAL_422), by pixel
// or by plane, as RGB.
Result<QImage> colourFrame(const uchar *src, qsizetype size, int width, int height, const QString &model,
                           bool byPlane) {
    QImage out(width, height, QImage::Format_RGB888);
    if (out.isNull())
        return makeError(u"no memory for a %1 x %2 colour picture"_s.arg(width).arg(height));
    const qsizetype count = qsizetype(width) * height;
    const bool subsampled = model.endsWith(u"_422"_s);
    if (size < (subsampled ? count * 2 : count * 3))
        return makeError(u"the pixel data is shorter than %1 x %2 pixels"_s.arg(width).arg(height));
    const bool partial = model.startsWith(u"YBR_PARTIAL"_s);
    const bool ybr = model.startsWith(u"YBR"_s);
    for (int y = 0; y < height; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const qsizetype i = qsizetype(y) * width + x;
            int a, b, c;
            if (subsampled) {
                // Two pixels in four bytes: Y Y Cb Cr.
                const uchar *pair = src + (i / 2) * 4;
                a = pair[i % 2];
                b = pair[2];
                c = pair[3];
            } else if (byPlane) {
                a = src[i];
                b = src[count + i];
                c = src[2 * count + i];
            } else {
                a = src[i * 3];
                b = src[i * 3 + 1];
                c = src[i * 3 + 2];
            }
            uchar *rgb = line + x * 3;
            if (ybr) {
                ybrToRgb(a, b, c, partial, rgb);
            } else {
                rgb[0] = uchar(a);
                rgb[1] = uchar(b);
                rgb[2] = uchar(c);
            }
        }
    }
    return out;
}

// One palette's table: its descriptor (entries, 0 meaning 65536; first value mapped; bits of
// an entry) and its data, as 8-bit levels.
struct Palette {
    QList<uchar> levels;
    int first = 0;
};

Result<Palette> readPalette(const Elements &data, const DcmTagKey &descriptor, const DcmTagKey &table,
                            const char *colour) {
    Uint16 entries = 0, bits = 0;
    Uint16 firstRaw = 0;
    if (data.findAndGetUint16(descriptor, entries, 0).bad() ||
        data.findAndGetUint16(descriptor, firstRaw, 1).bad() ||
        data.findAndGetUint16(descriptor, bits, 2).bad())
        return makeError(u"the %1 palette has no descriptor (segmented palettes are not shown)"_s.arg(
            QLatin1String(colour)));
    const int count = entries == 0 ? 65536 : entries;
    const Uint16 *words = nullptr;
    unsigned long length = 0;
    if (data.findAndGetUint16Array(table, words, &length).bad() || !words)
        return makeError(
            u"the %1 palette has no table (segmented palettes are not shown)"_s.arg(QLatin1String(colour)));
    Palette p;
    p.first = int(firstRaw);
    p.levels.resize(count);
    const bool packed = bits <= 8 && length * 2 >= static_cast<unsigned long>(count) &&
                        length < static_cast<unsigned long>(count);
    for (int i = 0; i < count; ++i) {
        int v;
        if (packed) // 8-bit entries, two to a word
            v = (words[i / 2] >> ((i % 2) * 8)) & 0xff;
        else if (static_cast<unsigned long>(i) < length)
            v = bits <= 8 ? words[i] & 0xff : words[i] >> 8;
        else
            v = 0;
        p.levels[i] = uchar(v);
    }
    return p;
}

// A frame of magnitude values through the palette colour tables as RGB.
Result<QImage> paletteFrame(const Elements &data, const DicomSlice &grey) {
    const auto red = readPalette(data, DCM_RedPaletteColorLookupTableDescriptor,
                                 DCM_RedPaletteColorLookupTableData, "red");
    const auto green = readPalette(data, DCM_GreenPaletteColorLookupTableDescriptor,
                                   DCM_GreenPaletteColorLookupTableData, "green");
    const auto blue = readPalette(data, DCM_BluePaletteColorLookupTableDescriptor,
                                  DCM_BluePaletteColorLookupTableData, "blue");
    for (const auto *p : {&red, &green, &blue})
        if (!*p)
            return makeError(p->error());
    QImage out(grey.width, grey.height, QImage::Format_RGB888);
    if (out.isNull())
        return makeError(u"no memory for a %1 x %2 colour picture"_s.arg(grey.width).arg(grey.height));
    const auto level = [](const Palette &p, int v) {
        return p.levels.at(std::clamp(v - p.first, 0, int(p.levels.size()) - 1));
    };
    for (int y = 0; y < grey.height; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < grey.width; ++x) {
            const int v = grey.storedValue(x, y);
            line[x * 3] = level(red.value(), v);
            line[x * 3 + 1] = level(green.value(), v);
            line[x * 3 + 2] = level(blue.value(), v);
        }
    }
    return out;
}

// Modality values larger than this are no measurement: an object whose rescale gives them is refused.
constexpr double kMaxModalityMagnitude = 1e9;

// The rescale, the Modality LUT Sequence and the units of a grey frame.
Result<void> readModality(const Elements &data, const Elements &transform, DicomSlice &slice) {
    slice.rescaleSlope = number(transform, DCM_RescaleSlope).value_or(1.0);
    if (slice.rescaleSlope == 0.0)
        slice.rescaleSlope = 1.0; // a zero slope would flatten the picture: read as absent
    slice.rescaleIntercept = number(transform, DCM_RescaleIntercept).value_or(0.0);
    const double extreme =
        std::max(std::abs(double(slice.lowestStorable())), std::abs(double(slice.highestStorable())));
    if (std::abs(slice.rescaleSlope) * extreme + std::abs(slice.rescaleIntercept) > kMaxModalityMagnitude)
        return makeError(
            u"the rescale (slope %1, intercept %2) gives values out of range"_s.arg(slice.rescaleSlope)
                .arg(slice.rescaleIntercept));
    QString type = text(transform, DCM_RescaleType);
    DcmItem *lut = nullptr;
    if (!data.tagExists(DCM_RescaleSlope) &&
        data.findAndGetSequenceItem(DCM_ModalityLUTSequence, lut, 0).good() && lut) {
        const Elements lutElements(lut);
        Uint16 entries = 0, bits = 16, firstWord = 0;
        const Uint16 *words = nullptr;
        unsigned long length = 0;
        Sint16 firstSigned = 0;
        const bool haveFirst = lutElements.findAndGetUint16(DCM_LUTDescriptor, firstWord, 1).good() ||
                               (lutElements.findAndGetSint16(DCM_LUTDescriptor, firstSigned, 1).good() &&
                                ((firstWord = Uint16(firstSigned)), true));
        if (lutElements.findAndGetUint16(DCM_LUTDescriptor, entries, 0).good() && haveFirst &&
            lutElements.findAndGetUint16Array(DCM_LUTData, words, &length).good() && words) {
            lutElements.findAndGetUint16(DCM_LUTDescriptor, bits, 2);
            const int count = entries == 0 ? 65536 : entries;
            // The first value mapped is read as the stored values are: signed when they are.
            slice.modalityLutFirst = slice.isSigned ? int(Sint16(firstWord)) : int(firstWord);
            slice.modalityLut.resize(count);
            const quint32 mask = bits >= 16 ? 0xffffu : (1u << bits) - 1;
            for (int i = 0; i < count; ++i)
                slice.modalityLut[i] = static_cast<unsigned long>(i) < length ? double(words[i] & mask) : 0.0;
            type = text(lutElements, DCM_ModalityLUTType);
        }
    }
    if (slice.modality.compare(u"CT"_s, Qt::CaseInsensitive) == 0 && (type.isEmpty() || type == u"HU"_s))
        slice.units = u"HU"_s;
    else if (type == u"US"_s) // "unspecified": the values are the stored ones, rescaled
        slice.units.clear();
    else
        slice.units = type;
    return {};
}

WindowLevel::Function voiFunction(const Elements &item) {
    const QString f = text(item, DCM_VOILUTFunction).toUpper();
    if (f == u"LINEAR_EXACT"_s)
        return WindowLevel::Function::LinearExact;
    if (f == u"SIGMOID"_s)
        return WindowLevel::Function::Sigmoid;
    return WindowLevel::Function::Linear;
}

void readWindows(const Elements &item, DicomSlice &slice) {
    DcmElement *e = nullptr;
    const unsigned long count = item.findAndGetElement(DCM_WindowCenter, e).good() && e ? e->getVM() : 0ul;
    const WindowLevel::Function function = voiFunction(item);
    for (unsigned long i = 0; i < std::min(count, 16ul); ++i) {
        const auto centre = number(item, DCM_WindowCenter, i);
        const auto width = number(item, DCM_WindowWidth, i);
        // A window that would turn into inf or NaN on the way is none.
        const double minimum = function == WindowLevel::Function::Linear ? 1.0 : 1e-6;
        if (!centre || !width || *width < minimum || *width > 1e12 || std::abs(*centre) > 1e12)
            continue;
        OFString explanation;
        item.findAndGetOFString(DCM_WindowCenterWidthExplanation, explanation, i);
        slice.windows.append({*centre, *width, QString::fromUtf8(explanation.c_str()).trimmed(), function});
    }
}

// The tables of the VOI LUT Sequence, after the windows: offered as presets of their own.
void readVoiLuts(const Elements &item, DicomSlice &slice) {
    for (unsigned long i = 0; i < 4; ++i) {
        DcmItem *lut = nullptr;
        if (item.findAndGetSequenceItem(DCM_VOILUTSequence, lut, long(i)).bad() || !lut)
            return;
        const Elements lutElements(lut);
        Uint16 entries = 0, firstWord = 0, bits = 16;
        Sint16 firstSigned = 0;
        const Uint16 *words = nullptr;
        unsigned long length = 0;
        const bool haveFirst = lutElements.findAndGetUint16(DCM_LUTDescriptor, firstWord, 1).good() ||
                               (lutElements.findAndGetSint16(DCM_LUTDescriptor, firstSigned, 1).good() &&
                                ((firstWord = Uint16(firstSigned)), true));
        if (lutElements.findAndGetUint16(DCM_LUTDescriptor, entries, 0).bad() || !haveFirst ||
            lutElements.findAndGetUint16Array(DCM_LUTData, words, &length).bad() || !words || length == 0)
            continue;
        lutElements.findAndGetUint16(DCM_LUTDescriptor, bits, 2);
        const int count = std::min<int>(entries == 0 ? 65536 : entries, int(length));
        auto table = std::make_shared<QList<quint16>>(words, words + count);
        WindowLevel w;
        // The first input value is a modality value: signed when the stored values are.
        w.lutFirst = slice.isSigned ? int(Sint16(firstWord)) : int(firstWord);
        w.lutBits = std::clamp(int(bits), 1, 16);
        w.lut = std::move(table);
        w.width = std::max(1, count);
        w.centre = w.lutFirst + count / 2.0;
        OFString explanation;
        lutElements.findAndGetOFString(DCM_LUTExplanation, explanation);
        w.name = QString::fromUtf8(explanation.c_str()).trimmed();
        slice.windows.append(w);
    }
}

QString syntaxName(E_TransferSyntax xfer, const QString &uid) {
    const QString ours = DicomPreflight::syntaxName(uid);
    if (!ours.isEmpty())
        return ours;
    if (xfer == EXS_Unknown)
        return uid.isEmpty() ? u"unknown"_s : uid;
    return QString::fromLatin1(DcmXfer(xfer).getXferName());
}

} // namespace

bool DicomDecoder::looksLikeDicom(const QByteArray &bytes) {
    return bytes.size() >= 132 && bytes.mid(128, 4) == "DICM";
}

struct DicomDecoder::Object {
    DcmFileFormat file;
    DicomPreflight::Prepared prepared;
    E_TransferSyntax xfer = EXS_Unknown;
    DicomSlice header; // the attributes every frame shares, without values
    long highBit = 0;
    // One frame at a time: DCMTK loads the pixel data it skipped, and its codecs keep state.
    mutable std::mutex decoding;
};

Result<std::shared_ptr<DicomDecoder::Object>> DicomDecoder::open(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return fail(u"the DICOM object is empty"_s);
    if (bytes.size() > kMaxInputBytes)
        return fail(u"the DICOM object is larger than %1 MiB"_s.arg(kMaxInputBytes / (1024 * 1024)));
    // Only Part 10 files, as WADO servers send them: DCMTK reads a bare data set without checking
    // its element lengths against the bytes at hand, so a hostile one could make it allocate
    // gigabytes.
    if (!looksLikeDicom(bytes))
        return fail(u"this is not a DICOM file (no DICM marker after the preamble)"_s);
    // Before DCMTK reads: its reader recurses into nested sequences.
    Result<DicomPreflight::Prepared> prepared = DicomPreflight::prepare(bytes, kMaxInputBytes);
    if (!prepared)
        return fail(prepared.error());
    prepareDcmtk();
    // A syntax we do not decode is refused by its name before DCMTK tries to read it.
    {
        const QString &uid = prepared.value().transferSyntax;
        const DcmXfer named(uid.toLatin1().constData());
        if (!uid.isEmpty() && named.getXfer() != EXS_Unknown &&
            named.getXfer() != EXS_DeflatedLittleEndianExplicit && !supportedTransferSyntax(named.getXfer()))
            return fail(
                u"the transfer syntax %1 is not supported"_s.arg(QString::fromLatin1(named.getXferName())));
    }

    auto object = std::make_shared<Object>();
    object->prepared = std::move(prepared).value();
    DicomByteStream stream(object->prepared.bytes);
    DcmFileFormat &file = object->file;
    file.transferInit();
    const OFCondition read = file.read(stream, EXS_Unknown, EGL_noChange, kEagerBytes);
    file.transferEnd();
    if (read.bad())
        return fail(u"the DICOM object cannot be read (%1)"_s.arg(QString::fromLatin1(read.text())));
    DcmDataset *data = file.getDataset();
    if (!data || data->card() == 0)
        return fail(u"the DICOM object holds no data set"_s);

    const E_TransferSyntax xfer = data->getOriginalXfer();
    object->xfer = xfer;
    DicomSlice &slice = object->header;
    slice.transferSyntaxUid = object->prepared.transferSyntax;
    slice.transferSyntax = object->prepared.inflated
                               ? QString::fromLatin1(DcmXfer(EXS_DeflatedLittleEndianExplicit).getXferName())
                               : syntaxName(object->prepared.rewrittenAsJ2k ? EXS_Unknown : xfer,
                                            object->prepared.transferSyntax);
    if (!supportedTransferSyntax(xfer))
        return fail(xfer == EXS_Unknown && slice.transferSyntaxUid.isEmpty()
                        ? u"the transfer syntax of the object is unknown"_s
                        : u"the transfer syntax %1 is not supported"_s.arg(slice.transferSyntax));

    Elements elements(data);
    // The header first: nothing is unpacked before it describes a picture we show.
    if (!elements.tagExists(DCM_PixelData)) {
        if (elements.tagExists(DCM_FloatPixelData) || elements.tagExists(DCM_DoubleFloatPixelData))
            return fail(u"floating-point pixel data (a dose grid or a parametric map) is not shown"_s);
        return fail(u"there is no image in this object"_s);
    }
    const auto samples = integer(elements, DCM_SamplesPerPixel);
    const QString photometric = text(elements, DCM_PhotometricInterpretation).toUpper();
    slice.photometric = photometric;
    slice.samplesPerPixel = int(samples.value_or(1));
    const bool grey = photometric == u"MONOCHROME1"_s || photometric == u"MONOCHROME2"_s;
    const bool palette = photometric == u"PALETTE COLOR"_s;
    static const QStringList colours{u"RGB"_s,     u"YBR_FULL"_s, u"YBR_FULL_422"_s, u"YBR_PARTIAL_422"_s,
                                     u"YBR_RCT"_s, u"YBR_ICT"_s};
    const bool colour = colours.contains(photometric);
    if (!((grey || palette) && slice.samplesPerPixel == 1) && !(colour && slice.samplesPerPixel == 3))
        return fail(u"the photometric interpretation %1 with %2 samples a pixel is not shown"_s
                        .arg(photometric.isEmpty() ? u"(none)"_s : photometric)
                        .arg(slice.samplesPerPixel));
    if ((photometric == u"YBR_RCT"_s || photometric == u"YBR_ICT"_s) && !isJpeg2000(xfer))
        return fail(u"%1 is only valid inside JPEG 2000"_s.arg(photometric));
    const auto rows = integer(elements, DCM_Rows);
    const auto columns = integer(elements, DCM_Columns);
    if (!rows || !columns || *rows <= 0 || *columns <= 0)
        return fail(u"the picture has no size (rows and columns)"_s);
    const auto bitsAllocated = integer(elements, DCM_BitsAllocated);
    const auto bitsStored = integer(elements, DCM_BitsStored);
    if (bitsAllocated == 1)
        return fail(u"1-bit pixels (a segmentation or an overlay) are not shown"_s);
    if (!bitsAllocated || (*bitsAllocated != 8 && *bitsAllocated != 16))
        return fail(
            u"%1 bits allocated a pixel are not supported (8 or 16)"_s.arg(bitsAllocated.value_or(0)));
    if (colour && *bitsAllocated != 8)
        return fail(u"colour pictures of %1 bits a sample are not shown (8)"_s.arg(*bitsAllocated));
    const qint64 frameBytes = qint64(*rows) * *columns * (colour ? 3 : qint64(*bitsAllocated / 8));
    if (*rows > kMaxSide || *columns > kMaxSide || qint64(*rows) * *columns > kMaxPixels ||
        frameBytes > kMaxFrameBytes)
        return fail(
            u"the picture is too large: %1 x %2 pixels (at most %3 a side, %4 pixels and %5 MiB a frame)"_s
                .arg(*columns)
                .arg(*rows)
                .arg(kMaxSide)
                .arg(kMaxPixels)
                .arg(kMaxFrameBytes / (1024 * 1024)));
    const auto frames = integer(elements, DCM_NumberOfFrames);
    if (frames && (*frames < 1 || *frames > kMaxFrames))
        return fail(u"the object says it holds %1 frames (1 to %2)"_s.arg(*frames).arg(kMaxFrames));
    if (!bitsStored || *bitsStored < 1 || *bitsStored > *bitsAllocated)
        return fail(
            u"%1 bits stored in %2 allocated is not a valid pixel format"_s.arg(bitsStored.value_or(0))
                .arg(*bitsAllocated));
    const long highBit = integer(elements, DCM_HighBit).value_or(*bitsStored - 1);
    if (highBit < *bitsStored - 1 || highBit >= *bitsAllocated)
        return fail(u"high bit %1 does not fit %2 bits stored in %3 allocated"_s.arg(highBit)
                        .arg(*bitsStored)
                        .arg(*bitsAllocated));
    object->highBit = highBit;
    slice.width = int(*columns);
    slice.height = int(*rows);
    slice.bitsStored = int(*bitsStored);
    slice.bitsAllocated = int(*bitsAllocated);
    slice.frameCount = int(frames.value_or(1));
    slice.isSigned = integer(elements, DCM_PixelRepresentation).value_or(0) == 1 && !palette && !colour;
    // MONOCHROME1 shows its lowest value white; so does a presentation LUT of shape INVERSE, and
    // both together cancel.
    slice.monochrome1 = (photometric == u"MONOCHROME1"_s) !=
                        (text(elements, DCM_PresentationLUTShape).toUpper() == u"INVERSE"_s);

    if (isJpegProcess(xfer)) {
        DcmElement *encapsulated = nullptr;
        if (elements.findAndGetElement(DCM_PixelData, encapsulated).good() &&
            jpegWouldHang(encapsulated, xfer))
            return fail(u"the JPEG data is malformed (a TEM marker before its frame header)"_s);
    }
    DcmElement *pixels = nullptr;
    if (elements.findAndGetElement(DCM_PixelData, pixels).bad() || !pixels)
        return fail(u"the object holds no pixel data"_s);
    if (!DcmXfer(xfer).isEncapsulated()) {
        // Native values: all frames must be there, in the bytes the transfer brought.
        const qint64 expected = photometric.endsWith(u"_422"_s)
                                    ? qint64(slice.width) * slice.height * 2 * slice.frameCount
                                    : frameBytes * slice.frameCount;
        if (qint64(pixels->getLength()) < expected)
            return fail(u"the pixel data is shorter than %1 x %2 pixels%3"_s.arg(slice.width)
                            .arg(slice.height)
                            .arg(slice.frameCount > 1 ? u" x %1 frames"_s.arg(slice.frameCount) : QString()));
    }

    // Names and descriptions: Latin-1 when the object says so, UTF-8 when it says so or says
    // nothing (then Latin-1 when the bytes are no UTF-8), any other character set converted by
    // DCMTK first.
    const QString charset = text(elements, DCM_SpecificCharacterSet).toUpper();
    const bool convert = !charset.isEmpty() && charset != u"ISO_IR 100"_s && charset != u"ISO_IR 192"_s;
    const bool latin1 = charset == u"ISO_IR 100"_s || (convert && data->convertToUTF8().bad());
    if (convert) // DCMTK may have replaced elements
        elements = Elements(data);
    const auto described = [&](const DcmTagKey &tag) {
        OFString value;
        if (elements.findAndGetOFStringArray(tag, value).bad())
            return QString();
        const QByteArray raw(value.c_str(), qsizetype(value.length()));
        if (latin1)
            return QString::fromLatin1(raw).trimmed();
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8(raw);
        return (utf8.hasError() ? QString::fromLatin1(raw) : decoded).trimmed();
    };
    slice.modality = text(elements, DCM_Modality);
    // The alphabetic group of the name ("FAMILY^GIVEN=ideographic=phonetic"), its components
    // separated by spaces.
    slice.patientName = described(DCM_PatientName)
                            .section(u'=', 0, 0)
                            .split(u'^', Qt::SkipEmptyParts)
                            .join(u' ')
                            .simplified();
    slice.seriesDescription = described(DCM_SeriesDescription);
    slice.studyDate = dicomDate(text(elements, DCM_StudyDate));
    slice.sliceLocation = number(elements, DCM_SliceLocation);
    if (slice.sliceLocation && std::abs(*slice.sliceLocation) > 1e6)
        slice.sliceLocation.reset();
    slice.imageOrientation = orientation(elements);
    slice.patientOrientation = patientDirections(elements);
    // An integer string: read as one.
    if (const auto rate = integer(elements, DCM_RecommendedDisplayFrameRate);
        rate && *rate > 0 && *rate <= 1000)
        slice.frameRate = double(*rate);
    else if (const auto ms = number(elements, DCM_FrameTime); ms && *ms >= 1 && *ms <= 60000)
        slice.frameRate = 1000.0 / *ms;
    return object;
}

Result<DicomSlice> DicomDecoder::frame(const Object &object, int index) {
    DicomSlice slice = object.header;
    if (index < 0 || index >= slice.frameCount)
        return fail(u"the object has no frame %1 (it holds %2)"_s.arg(index + 1).arg(slice.frameCount));
    slice.frameIndex = index;
    const std::lock_guard lock(object.decoding);
    DcmDataset *data = const_cast<DcmFileFormat &>(object.file).getDataset();
    Elements elements(data);
    DcmElement *pixels = nullptr;
    if (elements.findAndGetElement(DCM_PixelData, pixels).bad() || !pixels)
        return fail(u"the object holds no pixel data"_s);
    const bool colour = slice.samplesPerPixel == 3;
    const int bytesPerSample = slice.bitsAllocated / 8;
    const qsizetype count = qsizetype(slice.width) * slice.height;

    // The frame's samples, in the host's byte order, and the colour model they are in. Native
    // little-endian values are read where they lie in the object's bytes; the others are
    // decoded into buffer.
    QByteArray buffer;
    const uchar *samples = nullptr;
    qsizetype sampleBytes = 0;
    QString model = slice.photometric;
    bool byPlane = integer(elements, DCM_PlanarConfiguration).value_or(0) == 1;
    if (isJpeg2000(object.xfer)) {
        Result<QByteArray> codestream = frameFragments(pixels, object.xfer, index, slice.frameCount);
        if (!codestream)
            return fail(codestream.error());
        Result<Jpeg2000Frame> decoded = Jpeg2000Frame::decode(codestream.value(), kMaxPixels);
        if (!decoded)
            return fail(decoded.error());
        const Jpeg2000Frame &f = decoded.value();
        if (f.width != slice.width || f.height != slice.height || f.components != slice.samplesPerPixel)
            return fail(u"the JPEG 2000 picture (%1 x %2, %3 components) differs from the object's header"_s
                            .arg(f.width)
                            .arg(f.height)
                            .arg(f.components));
        if ((f.precision > 8) != (bytesPerSample == 2))
            return fail(u"JPEG 2000 samples of %1 bits in %2 bits allocated"_s.arg(f.precision)
                            .arg(slice.bitsAllocated));
        buffer = f.samples;
        byPlane = false;
        // The codestream's colour transform is undone by the decoder.
        if (model == u"YBR_RCT"_s || model == u"YBR_ICT"_s)
            model = u"RGB"_s;
    } else if (object.xfer == EXS_RLELossless) {
        // Our own decoder: DCMTK's follows the segment offsets without checking them, and takes
        // twice as long.
        Result<QByteArray> encoded = frameFragments(pixels, object.xfer, index, slice.frameCount);
        if (!encoded)
            return fail(encoded.error());
        Result<QByteArray> decoded = decodeRle(encoded.value(), count, slice.samplesPerPixel, bytesPerSample);
        if (!decoded)
            return fail(u"frame %1: %2"_s.arg(index + 1).arg(decoded.error()));
        buffer = std::move(decoded).value();
        byPlane = true;
    } else if (const qint64 frameBytes = slice.photometric.endsWith(u"_422"_s)
                                             ? qint64(count) * 2
                                             : qint64(count) * slice.samplesPerPixel * bytesPerSample;
               object.prepared.pixelOffset >= 0 && !DcmXfer(object.xfer).isEncapsulated() &&
               object.xfer != EXS_BigEndianExplicit && QSysInfo::ByteOrder == QSysInfo::LittleEndian &&
               qint64(index + 1) * frameBytes <= object.prepared.pixelLength &&
               object.prepared.pixelOffset + qint64(index + 1) * frameBytes <= object.prepared.bytes.size()) {
        samples = reinterpret_cast<const uchar *>(object.prepared.bytes.constData()) +
                  object.prepared.pixelOffset + qint64(index) * frameBytes;
        sampleBytes = qsizetype(frameBytes);
    } else {
        Uint32 size = 0;
        if (pixels->getUncompressedFrameSize(data, size).bad())
            return fail(u"the size of a frame cannot be told"_s);
        const qint64 full = qint64(count) * slice.samplesPerPixel * bytesPerSample;
        const qint64 wanted = std::max<qint64>(full, size) + 1;
        if (wanted > kMaxFrameBytes + 2)
            return fail(u"a frame is larger than %1 MiB"_s.arg(kMaxFrameBytes / (1024 * 1024)));
        buffer.resize(wanted & ~qint64(1));
        Uint32 startFragment = 0;
        OFString decompressed;
        const OFCondition c = pixels->getUncompressedFrame(data, Uint32(index), startFragment, buffer.data(),
                                                           Uint32(buffer.size()), decompressed);
        if (c.bad())
            return fail(u"the pixel data cannot be %1 (%2)"_s.arg(
                DcmXfer(object.xfer).isEncapsulated() ? u"decompressed"_s : u"read"_s,
                QString::fromLatin1(c.text())));
        elements = Elements(data); // in case the codec changed the data set
        if (!decompressed.empty())
            model = QString::fromLatin1(decompressed.c_str()).toUpper();
        // The JPEG codecs hand their frames back by pixel; native data keeps the object's planar
        // configuration.
        if (DcmXfer(object.xfer).isEncapsulated())
            byPlane = false;
    }

    if (!samples) {
        samples = reinterpret_cast<const uchar *>(buffer.constData());
        sampleBytes = buffer.size();
    }
    if (colour) {
        Result<QImage> rgb = colourFrame(samples, sampleBytes, slice.width, slice.height, model, byPlane);
        if (!rgb)
            return fail(rgb.error());
        slice.colour = std::move(rgb).value();
        slice.bitsStored = 8;
        return slice;
    }
    if (sampleBytes < count * bytesPerSample)
        return fail(u"the pixel data is shorter than %1 x %2 pixels"_s.arg(slice.width).arg(slice.height));
    if (bytesPerSample == 2)
        unpack(reinterpret_cast<const Uint16 *>(samples), count, slice.bitsStored, int(object.highBit),
               slice);
    else
        unpack(samples, count, slice.bitsStored, int(object.highBit), slice);

    if (slice.photometric == u"PALETTE COLOR"_s) {
        Result<QImage> rgb = paletteFrame(elements, slice);
        if (!rgb)
            return fail(rgb.error());
        slice.colour = std::move(rgb).value();
        slice.storedValues.clear();
        return slice;
    }

    // Pixel padding (the air around a CT's field of view) stays out of the range that an
    // automatic window spans.
    if (const auto padding = integer(elements, DCM_PixelPaddingValue)) {
        long low = *padding, high = integer(elements, DCM_PixelPaddingRangeLimit).value_or(*padding);
        if (slice.isSigned) {
            low = long(Sint16(quint16(low)));
            high = long(Sint16(quint16(high)));
        }
        if (low > high)
            std::swap(low, high);
        int lowest = std::numeric_limits<int>::max(), highest = std::numeric_limits<int>::min();
        for (int y = 0; y < slice.height; ++y)
            for (int x = 0; x < slice.width; ++x) {
                const int v = slice.storedValue(x, y);
                if (v < low || v > high) {
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                }
            }
        if (lowest <= highest) {
            slice.minValue = lowest;
            slice.maxValue = highest;
        }
    }

    std::optional<Elements> transform, voi, pixelMeasures, planePosition;
    if (Result<void> m = readModality(
            elements, functionalGroup(elements, DCM_PixelValueTransformationSequence, index, transform),
            slice);
        !m)
        return fail(m.error());
    readWindows(functionalGroup(elements, DCM_FrameVOILUTSequence, index, voi), slice);
    readVoiLuts(elements, slice);
    const Elements &measures = functionalGroup(elements, DCM_PixelMeasuresSequence, index, pixelMeasures);
    if (readSpacing(measures, DCM_PixelSpacing, slice)) {
        slice.spacingSource = DicomSlice::SpacingSource::PixelSpacing;
    } else if (readSpacing(elements, DCM_ImagerPixelSpacing, slice)) {
        slice.spacingSource = DicomSlice::SpacingSource::ImagerPixelSpacing;
        const auto factor = number(elements, DCM_EstimatedRadiographicMagnificationFactor);
        if (factor && *factor >= 1.0 && *factor <= 10.0) {
            slice.rowSpacing /= *factor;
            slice.columnSpacing /= *factor;
            slice.magnificationCorrected = true;
        }
    }
    if (!slice.sliceLocation) {
        const Elements &plane = functionalGroup(elements, DCM_PlanePositionSequence, index, planePosition);
        if (&plane != &elements)
            if (const auto z = number(plane, DCM_ImagePositionPatient, 2); z && std::abs(*z) <= 1e6)
                slice.sliceLocation = z;
    }
    return slice;
}

Result<DicomSlice> DicomDecoder::decode(const QByteArray &bytes, int frameIndex) {
    Result<std::shared_ptr<Object>> object = open(bytes);
    if (!object)
        return fail(object.error());
    return frame(*object.value(), frameIndex);
}

int DicomDecoder::frameCount(const Object &object) {
    return object.header.frameCount;
}

qint64 DicomDecoder::objectBytes(const Object &object) {
    return object.prepared.bytes.size();
}

} // namespace mirelo
