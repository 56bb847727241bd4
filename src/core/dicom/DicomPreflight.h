// DicomPreflight: a linear walk over the bytes of a Part 10 object before DCMTK reads it. DCMTK
// reads nested sequences by recursion, so an object of ten thousand nested sequences would
// overflow the stack: the walk counts the nesting with a stack of its own and refuses what is
// deeper than any real object. It also reads the transfer syntax from the meta header, inflates a
// deflated data set (bounded) and hands DCMTK an equivalent object it reads without streaming
// tricks. Pure: no DCMTK, any thread.
#pragma once

#include "utils/Result.h"

#include <QByteArray>
#include <QString>

namespace mirelo {

class DicomPreflight {
public:
    // Real objects nest a handful of sequences (functional groups, code sequences inside them);
    // this leaves room for any of them.
    static constexpr int kMaxSequenceDepth = 64;

    struct Prepared {
        QByteArray bytes;            // what DCMTK reads: the input, or the inflated equivalent
        QString transferSyntax;      // the UID the meta header names (before any rewriting)
        bool inflated = false;       // the data set was deflated
        bool rewrittenAsJ2k = false; // an HTJ2K syntax handed to DCMTK as JPEG 2000 (same encoding)
        int depth = 0;               // the deepest nesting of sequences met
        // Where the values of a native (not encapsulated) Pixel Data of the data set itself lie
        // in bytes, and their length; -1 when there is none.
        qsizetype pixelOffset = -1;
        qint64 pixelLength = 0;
    };

    struct Walk {
        int depth = 0;
        qsizetype pixelOffset = -1;
        qint64 pixelLength = 0;
    };

    // bytes must be a Part 10 file (preamble and DICM marker). maxBytes bounds an inflated data set.
    static Result<Prepared> prepare(const QByteArray &bytes, qint64 maxBytes);

    // The deepest nesting of sequences in a data set encoded from offset start (no meta header),
    // or an error once it passes kMaxSequenceDepth, and where its native Pixel Data lies. The walk
    // stops quietly where the encoding stops making sense: DCMTK then refuses it on its own,
    // without recursing deeper than this.
    static Result<Walk> walk(const QByteArray &bytes, qsizetype start, bool explicitVr, bool bigEndian);

    // Names of the syntaxes DCMTK does not know by name.
    static QString syntaxName(const QString &uid);
};

} // namespace mirelo
