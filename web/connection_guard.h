#pragma once
// The web wall's listening socket with its limits, on the server thread.
// Qt's HTTP server reads whatever a client sends; these limits keep one
// client from taking all memory, connections or time:
// - more open connections than allowed: 503, and the connection is closed;
// - a request past the size limit: 414 when its request line alone is,
//   else 431; closed;
// - no complete request for the idle time: closed (408 when one was begun);
// - a client outside the allowed networks: 403, closed;
// - more connections from one client address than allowed: 503, closed;
// - a new request while the previous answer has not all been taken by the
//   client: cut off without an answer. The server answers one request at a
//   time per connection and never queues answers; a browser sends its next
//   request on a connection only after the whole answer, and a client that
//   sends ahead (pipelining) must send again what a closed connection left
//   unanswered. So each connection holds at most one answer;
// - answers waiting for all clients together past the budget: a new request
//   gets 503 and the connection is closed, until the clients take what
//   waits or their connections go (idle ones within the idle time).
// An event stream (/events) is a connection like any other, counted among
// them, but it stays open without requests: at most maxStreams of them,
// and one whose client lets more than maxStreamBacklogBytes of events wait
// unread is cut off.
// A refused connection is drained for a moment after its answer, so that
// the client reads the answer instead of a reset.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <unordered_map>

class QTcpSocket;

namespace andon {

struct ConnectionLimits {
    int maxConnections = 256;
    qint64 maxRequestBytes = 8 * 1024;        // request line and headers (and any body)
    qint64 maxUnsentBytes = 64 * 1024 * 1024; // answers written to all clients but not yet taken
    int maxPerAddress = 32;                   // connections from one client address, within maxConnections
    QList<QPair<QHostAddress, int>> allow;    // client networks let in; empty: all
    int idleMs = 15000;                       // without a complete request
    int lingerMs = 2000;                      // a refused connection waits this long for the client to go
    int sweepMs = 1000;                       // how often the times are checked
    int maxStreams = 32;                      // event streams open at once, within maxConnections
    qint64 maxStreamBacklogBytes = 64 * 1024; // events written to a stream but not yet taken
    int sendBufferBytes = 0;                  // the system's send buffer of each connection; 0: the system's choice
};

// Whether a request's Host header names this server: the listen address
// itself or with the port, and "localhost" for a loopback address. A
// wildcard listen address takes any Host. What a name resolved by a
// rebinding resolver sends (a page of another site reaching the board
// through the visitor's browser) is Wrong.
enum class HostCheck { Fine, Missing, Wrong };
HostCheck checkHost(const QByteArray& host, const QHostAddress& listen, quint16 port);

class GuardedTcpServer : public QTcpServer {
public:
    enum class Refusal {
        TooMany,
        TooLarge,
        TooSlow,
        NotReading,
        TooManyStreams,
        NotAllowed,
        TooManyFromAddress,
        OverBudget,
        WrongHost,
    };
    static constexpr int kRefusals = 9;

    explicit GuardedTcpServer(ConnectionLimits limits, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    // The HTTP server has a whole request of `socket` and is about to answer
    // it: the next request is measured afresh. false when the client has
    // not taken the previous answer (the connection is dropped) or the
    // answers waiting for all clients are over the budget (503, closed):
    // answer nothing.
    bool requestComplete(QTcpSocket* socket);
    // A request to refuse after all (a Host that is not this server's):
    // `status` with a short JSON, closed.
    void refuseRequest(QTcpSocket* socket, int status, Refusal why) { refuse(socket, status, why); }
    // Bytes written to all clients that they have not taken yet.
    qint64 unsentBytes() const;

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
        QHostAddress peer;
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
    bool allowed(const QHostAddress& peer) const;
    int openFrom(const QHostAddress& peer) const;

    ConnectionLimits limits_;
    std::unordered_map<QTcpSocket*, Connection> connections_;
    std::array<uint64_t, kRefusals> refused_{};
    QTimer sweepTimer_;
};

} // namespace andon
