// What a hostile SOAP answer costs the client in memory: the peak of the resident memory (VmHWM,
// reset through /proc/self/clear_refs before each call) beyond what the process held before it,
// for a sign-in call whose answer
//   - never ends (abandoned at the answer bound),
//   - is large and refused (under the bound, a body the decoder does not accept),
// against the bound itself (the aim is at most 1.5 times it). The two cases alternate rounds.
// The peer is a Python process of its own, so that its buffers are not counted.
#include "Measure.h"

#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/soap/PendingCall.h"
#include "services/soap/WebService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace mirelo;
using namespace bench;

namespace {

const qint64 kBound = bench::smoke() ? 8LL << 20 : WebService::kMaxAnswerBytes;
const qint64 kLarge = kBound * 108 / 128;
const int kRounds = bench::rounds(3);
constexpr double kMB = 1 << 20;

// The peer: the sign-in service's description for GET, and for POST an answer chosen by the
// path of the description's endpoint: /endless never ends, /large is kLarge bytes of a text
// element the decoder refuses.
const char *const kPeer = R"PY(
import http.server, sys
wsdl = open(sys.argv[1], 'rb').read()
large = int(sys.argv[2])
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def do_GET(self):
        base = 'http://127.0.0.1:%d/%s' % (self.server.server_port, self.path.split('/')[1])
        body = wsdl.replace(b'{{BASE}}', base.encode())
        self.send_response(200)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        head = b'<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><x>'
        tail = b'</x></s:Body></s:Envelope>'
        chunk = b'a' * 65536
        self.send_response(200)
        self.send_header('Content-Type', 'text/xml')
        try:
            if self.path.startswith('/endless'):
                self.send_header('Connection', 'close')
                self.end_headers()
                self.wfile.write(head)
                while True:
                    self.wfile.write(chunk)
            else:
                self.send_header('Content-Length', str(large))
                self.end_headers()
                left = large - len(head) - len(tail)
                self.wfile.write(head)
                while left > 0:
                    n = min(left, len(chunk))
                    self.wfile.write(chunk[:n])
                    left -= n
                self.wfile.write(tail)
        except (BrokenPipeError, ConnectionResetError):
            pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
print(s.server_port, flush=True)
s.serve_forever()
)PY";

void printResult(const char *name, double value, double baseline) {
    std::printf("RESULT %s value=%.3f MB baseline=%.3f ratio=%.3f\n", name, value, baseline,
                value / baseline);
    std::fflush(stdout);
}

qint64 statusKb(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

// One sign-in call against the peer's endpoint; returns the peak growth in bytes, or -1 when
// the call did not end in a fault.
qint64 peakOfCall(quint16 port, const char *endpoint) {
    ServiceConnexion proxy;
    proxy.setWsdl(QStringLiteral("http://127.0.0.1:%1/%2/ServiceConnexion.svc?wsdl").arg(port).arg(endpoint));
    proxy.setMaxAnswerBytes(kBound);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak starts again from what is resident now
    clear.close();
    const qint64 before = statusKb("VmRSS");
    const PendingCallPtr call =
        proxy.ConnexionPatient(QStringLiteral("PAT001"), QStringLiteral("s3cret"), false, QString());
    QElapsedTimer timer;
    timer.start();
    while (!call->isFinished() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 peak = (statusKb("VmHWM") - before) * 1024;
    if (!call->isFault()) {
        std::fprintf(stderr, "%s: the call %s\n", endpoint, call->isFinished() ? "succeeded" : "did not end");
        return -1;
    }
    std::fprintf(stderr, "  %s: peak +%.0f MB (%s)\n", endpoint, peak / kMB,
                 qPrintable(call->fault().faultString.left(90)));
    return peak;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("python3"),
               {QStringLiteral("-c"), QString::fromUtf8(kPeer),
                QStringLiteral(MIRELO_SOURCE_DIR "/tests/core/fixtures/wsdl/connexion-single.wsdl"),
                QString::number(kLarge)});
    if (!peer.waitForStarted(10000) || !peer.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_soap_bound: skipped: python3 could not serve\n");
        return 0;
    }
    const quint16 port = quint16(peer.readLine().trimmed().toUInt());
    QList<double> endless, large;
    bool ok = true;
    // A first call of each brings the code and the TLS-free network stack in.
    ok = peakOfCall(port, "endless") >= 0 && peakOfCall(port, "large") >= 0;
    for (int r = 0; r < kRounds && ok; ++r) {
        for (const bool first : {r % 2 == 0, r % 2 != 0}) {
            const qint64 peak = peakOfCall(port, first ? "endless" : "large");
            ok = ok && peak >= 0;
            (first ? endless : large) << peak / kMB;
        }
    }
    peer.kill();
    peer.waitForFinished(5000);
    if (!ok)
        return 1;
    printResult("soap_endless_answer_peak", median(endless), kBound / kMB);
    printResult("soap_large_refused_answer_peak", median(large), kBound / kMB);
    std::fprintf(
        stderr, "bound %.0f MB (aim: peak at most 1.5 times it); endless %.0f..%.0f, large %.0f..%.0f MB\n",
        kBound / kMB, *std::min_element(endless.cbegin(), endless.cend()),
        *std::max_element(endless.cbegin(), endless.cend()), *std::min_element(large.cbegin(), large.cend()),
        *std::max_element(large.cbegin(), large.cend()));
    return 0;
}
