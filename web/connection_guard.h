#pragma once
// The web wall's listening socket with its limits, on the server thread.
// Qt's HTTP server reads whatever a client sends; these limits keep one
// client from taking all memory, connections or time:
// - more open connections than allowed: 503, and the connection is closed;
// - a request past the size limit: 414 when its request line alone is,
//   else 431; closed;
// - no complete request for the idle time: closed (408 when one was begun);
// - a client that sends requests without reading the answers: cut off.
// An event stream (/events) is a connection like any other, counted among
// them, but it stays open without requests: at most maxStreams of them,
// and one whose client lets more than maxStreamBacklogBytes of events wait
// unread is cut off.
// A refused connection is drained for a moment after its answer, so that
// the client reads the answer instead of a reset.
#include <QTcpServer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <unordered_map>

class QTcpSocket;

namespace andon {

struct ConnectionLimits {
    int maxConnections = 256;
    qint64 maxRequestBytes = 8 * 1024;       // request line and headers (and any body)
    qint64 maxUnsentBytes = 8 * 1024 * 1024; // answers written but not yet taken by the client
    int idleMs = 15000;                      // without a complete request
    int lingerMs = 2000;                     // a refused connection waits this long for the client to go
    int sweepMs = 1000;                      // how often the times are checked
    int maxStreams = 32;                     // event streams open at once, within maxConnections
    qint64 maxStreamBacklogBytes = 64 * 1024; // events written to a stream but not yet taken
};

class GuardedTcpServer : public QTcpServer {
public:
    enum class Refusal { TooMany, TooLarge, TooSlow, NotReading, TooManyStreams };
    static constexpr int kRefusals = 5;

    explicit GuardedTcpServer(ConnectionLimits limits, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    // The HTTP server has a whole request of `socket` and is about to answer
    // it: the next request is measured afresh. false when the client has
    // left too many answers unread: the connection is dropped, answer nothing.
    bool requestComplete(QTcpSocket* socket);

    // ---- event streams ---------------------------------------------------------
    // Room for one more event stream; false counts a TooManyStreams refusal
    // (the request is answered 503, the connection stays).
    bool admitStream();
    // `socket` carries an event stream from now on: no idle limit.
    void streamOpened(QTcpSocket* socket);
    // Before writing to a stream: false, and the connection is cut off, when
    // its client has left too much unread.
    bool streamKeepsUp(QTcpSocket* socket);
    int openStreams() const;

    int openConnections() const { return static_cast<int>(connections_.size()); }
    uint64_t refusals(Refusal r) const { return refused_[static_cast<size_t>(r)]; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    static constexpr int64_t kNotClosing = -1;
    // At most this many refused connections are drained at once; beyond
    // that one is dropped without its answer.
    static constexpr int kMaxClosing = 64;

    struct Connection {
        qint64 requestBytes = 0; // of the request under way
        qint64 lineBytes = 0;    // of its request line
        bool lineEnded = false;  // the request line is complete
        int64_t lastRequestMs = 0;
        int64_t closingUntilMs = kNotClosing;
        bool stream = false; // an event stream: open without requests
    };

    void measure(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, int status, Refusal why);
    void closeWithin(QTcpSocket* socket, Connection& c, int64_t now);
    void cutOff(QTcpSocket* socket);
    void sweep();
    int closingCount() const;

    ConnectionLimits limits_;
    std::unordered_map<QTcpSocket*, Connection> connections_;
    std::array<uint64_t, kRefusals> refused_{};
    QTimer sweepTimer_;
};

} // namespace andon
