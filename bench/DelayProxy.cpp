/*
 * Relays loopback TCP connections to a target port, holding each received piece of data for a
 * fixed delay in each direction. The constructor binds a listener to a kernel-chosen port and
 * starts the accepting thread. Each accepted client gets its own connection to the target and two
 * pump threads, one per direction; each pump has a writer thread that sends pieces once they are
 * due. sockets_ and pumps_ grow on the accepting thread, and the destructor shuts everything down,
 * joins the threads, and only then closes the descriptors.
 */
#include "DelayProxy.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

namespace {

// Port 0 lets the kernel pick any free port; the constructor reads back the one chosen.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Disables Nagle's algorithm, so small pieces are not held back on top of the intended delay.
void noDelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

DelayProxy::DelayProxy(int targetPort, std::chrono::microseconds delay)
    : target_(targetPort), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // Any failure of socket, bind, listen or getsockname throws; the accepting thread starts only
    // after port_ is known.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot open the delaying proxy");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

DelayProxy::~DelayProxy() {
    // Shutting the listener wakes a blocked accept, which returns an error and ends acceptLoop;
    // shutting each socket wakes the pumps' recv. The acceptor is joined before pumps_ is walked,
    // since it appends to it, and descriptors are closed last so none is reused while a thread
    // still holds it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    for (int s : sockets_)
        ::shutdown(s, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : pumps_)
        t.join();
    for (int s : sockets_)
        ::close(s);
}

void DelayProxy::acceptLoop() {
    while (!stopping_) {
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(target_);
        // A failed connection to the target drops that one client, and the loop keeps accepting.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        noDelay(client);
        noDelay(server);
        sockets_.push_back(client);
        sockets_.push_back(server);
        // Client-to-server pieces count in sent_, server-to-client pieces in received_.
        pumps_.emplace_back([this, client, server] { pump(client, server, sent_); });
        pumps_.emplace_back([this, client, server] { pump(server, client, received_); });
    }
}

// One direction: what arrives is passed on `delay` after it arrived, however
// it was cut into pieces on the way, so the delay is a latency and takes
// nothing from the throughput.
void DelayProxy::pump(int from, int to, std::atomic<std::size_t>& pieces) {
    struct Piece {
        Clock::time_point due;
        std::string data;
    };
    // queue, m, arrived and ended live on this thread's stack and the writer captures them by
    // reference, so the writer must be joined before returning.
    std::deque<Piece> queue;
    std::mutex m;
    std::condition_variable arrived;
    bool ended = false;
    std::thread writer([&] {
        for (;;) {
            std::unique_lock lock(m);
            arrived.wait(lock, [&] { return ended || !queue.empty(); });
            // Waking with the queue empty means ended is set and everything has been sent, so the
            // write side is shut, passing end of stream on to the peer.
            if (queue.empty())
                break;
            Piece p = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            // Pieces are due in arrival order, so sleeping on the front one never holds a later
            // piece past its own due time: with a 1 ms delay, pieces arriving at 0 and 0.3 ms
            // leave at 1 and 1.3 ms.
            std::this_thread::sleep_until(p.due);
            // send may take only part of a piece, so the rest goes in further calls; MSG_NOSIGNAL
            // makes a closed peer an error return instead of SIGPIPE.
            for (std::size_t sent = 0; sent < p.data.size();) {
                ssize_t w = ::send(to, p.data.data() + sent, p.data.size() - sent, MSG_NOSIGNAL);
                if (w <= 0)
                    return;
                sent += std::size_t(w);
            }
        }
        ::shutdown(to, SHUT_WR);
    });
    char buf[65536];
    for (;;) {
        // pieces counts recv calls, so data read in several parts counts several times.
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        ++pieces;
        std::lock_guard lock(m);
        queue.push_back({Clock::now() + delay_, std::string(buf, std::size_t(n))});
        arrived.notify_one();
    }
    {
        std::lock_guard lock(m);
        // ended is set under the lock so the writer's wait sees it; the writer still drains the
        // queue before stopping.
        ended = true;
        arrived.notify_one();
    }
    writer.join();
}

} // namespace bench
