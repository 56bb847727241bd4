/*
 * Decodes one JPEG 2000 codestream or JP2 file held in memory into tightly packed samples.
 * OpenJPEG pulls its input through three callbacks that share a Source cursor, while decode()
 * drives the library in its required order: codec, stream, header, then samples. Size and
 * component count are checked between the header and the decoding, the layout of the components
 * after it. OpenJPEG delivers one 32-bit plane per component, which the last loops clamp and
 * interleave into 8-bit or 16-bit samples.
 */
#include "Jpeg2000Frame.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

// The codestream as an OpenJPEG stream that reads from memory.
struct Source {
    // The bytes are borrowed from the caller's QByteArray, which must outlive the decoding. The
    // callbacks keep pos between 0 and size.
    const uchar *data;
    OPJ_SIZE_T size;
    OPJ_SIZE_T pos = 0;
};

OPJ_SIZE_T readBytes(void *buffer, OPJ_SIZE_T n, void *user) {
    auto *s = static_cast<Source *>(user);
    // OpenJPEG takes (size_t)-1 from a read callback as the end of the stream.
    if (s->pos >= s->size)
        return OPJ_SIZE_T(-1);
    n = std::min(n, s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, n);
    s->pos += n;
    return n;
}

OPJ_OFF_T skipBytes(OPJ_OFF_T n, void *user) {
    auto *s = static_cast<Source *>(user);
    // A skip past either end stops there and reports the distance really moved: with size 100 and
    // pos 90, a skip of 20 moves 10.
    const OPJ_OFF_T to = std::clamp<OPJ_OFF_T>(OPJ_OFF_T(s->pos) + n, 0, OPJ_OFF_T(s->size));
    const OPJ_OFF_T moved = to - OPJ_OFF_T(s->pos);
    s->pos = OPJ_SIZE_T(to);
    return moved;
}

OPJ_BOOL seekBytes(OPJ_OFF_T to, void *user) {
    auto *s = static_cast<Source *>(user);
    if (to < 0 || OPJ_SIZE_T(to) > s->size)
        return OPJ_FALSE;
    s->pos = OPJ_SIZE_T(to);
    return OPJ_TRUE;
}

// OpenJPEG's messages go nowhere: the refusal says what failed.
void quiet(const char *, void *) {}

} // namespace

Result<Jpeg2000Frame> Jpeg2000Frame::decode(const QByteArray &codestream, qint64 maxPixels) {
    const auto *data = reinterpret_cast<const uchar *>(codestream.constData());
    // Twelve bytes are the length of a JP2 signature box, and enough for both signature tests
    // below to stay inside the data.
    if (codestream.size() < 12)
        return makeError(u"the JPEG 2000 data is too short"_s);
    // A JP2 file opens with its signature box, a raw codestream with the SOC marker (FF4F)
    // followed by SIZ (FF51). The match chooses the codec below.
    const bool jp2 = std::memcmp(data, "\x00\x00\x00\x0cjP  ", 8) == 0;
    const bool j2k = data[0] == 0xff && data[1] == 0x4f && data[2] == 0xff && data[3] == 0x51;
    if (!jp2 && !j2k)
        return makeError(u"the JPEG 2000 data starts with no codestream"_s);

    const std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> codec(
        opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &opj_destroy_codec);
    if (!codec)
        return makeError(u"the JPEG 2000 decoder cannot start"_s);
    opj_set_error_handler(codec.get(), quiet, nullptr);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    opj_set_info_handler(codec.get(), quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return makeError(u"the JPEG 2000 decoder cannot start"_s);

    // Declared before the stream, so it is destroyed after it: the stream keeps a pointer to it.
    Source source{data, OPJ_SIZE_T(codestream.size())};
    const std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> stream(
        opj_stream_create(OPJ_SIZE_T(64 * 1024), OPJ_TRUE), &opj_stream_destroy);
    if (!stream)
        return makeError(u"the JPEG 2000 decoder cannot start"_s);
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(source.size));
    opj_stream_set_read_function(stream.get(), readBytes);
    opj_stream_set_skip_function(stream.get(), skipBytes);
    opj_stream_set_seek_function(stream.get(), seekBytes);

    opj_image_t *raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw) || !raw)
        return makeError(u"the JPEG 2000 header cannot be read"_s);
    const std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)> image(raw, &opj_image_destroy);
    // Bounded before any sample is decoded: the header's size is the attacker's word.
    const qint64 width = qint64(image->x1) - image->x0, height = qint64(image->y1) - image->y0;
    if (width <= 0 || height <= 0 || width * height > maxPixels)
        return makeError(u"the JPEG 2000 picture has no valid size (%1 x %2)"_s.arg(width).arg(height));
    if (image->numcomps != 1 && image->numcomps != 3)
        return makeError(
            u"the JPEG 2000 picture has %1 components (1 or 3 are shown)"_s.arg(image->numcomps));
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return makeError(u"the JPEG 2000 data cannot be decoded"_s);

    Jpeg2000Frame out;
    out.width = int(width);
    out.height = int(height);
    out.components = int(image->numcomps);
    out.precision = int(image->comps[0].prec);
    out.isSigned = image->comps[0].sgnd != 0;
    if (out.precision < 1 || out.precision > 16)
        return makeError(u"JPEG 2000 samples of %1 bits are not shown"_s.arg(out.precision));
    const qsizetype count = qsizetype(width) * height;
    for (int c = 0; c < out.components; ++c) {
        const opj_image_comp_t &comp = image->comps[c];
        // Subsampled components would need upsampling; DICOM writes none.
        if (!comp.data || comp.w != OPJ_UINT32(width) || comp.h != OPJ_UINT32(height) || comp.dx != 1 ||
            comp.dy != 1 || int(comp.prec) != out.precision)
            return makeError(u"the JPEG 2000 components differ in size or precision"_s);
    }
    const int bytes = out.precision > 8 ? 2 : 1;
    out.samples.resize(count * out.components * bytes);
    // The range the precision allows: 12 bits give -2048..2047 when signed, 0..4095 when not.
    const int lowest = out.isSigned ? -(1 << (out.precision - 1)) : 0;
    const int highest = out.isSigned ? (1 << (out.precision - 1)) - 1 : (1 << out.precision) - 1;
    for (int c = 0; c < out.components; ++c) {
        const OPJ_INT32 *src = image->comps[c].data;
        if (bytes == 1) {
            // Component c starts at offset c and advances by the component count: in a colour
            // picture the green of pixel 2 lands at index 2 * 3 + 1 = 7.
            auto *dst = reinterpret_cast<quint8 *>(out.samples.data()) + c;
            // Clamping comes before the narrowing cast, which would wrap: an unsigned 8-bit sample
            // of 300 becomes 255 instead of 44. Negative samples keep their two's complement bits
            // in the unsigned type.
            for (qsizetype i = 0; i < count; ++i)
                dst[i * out.components] = quint8(std::clamp(int(src[i]), lowest, highest));
        } else {
            auto *dst = reinterpret_cast<quint16 *>(out.samples.data()) + c;
            for (qsizetype i = 0; i < count; ++i)
                dst[i * out.components] = quint16(std::clamp(int(src[i]), lowest, highest));
        }
    }
    return out;
}

} // namespace mirelo
